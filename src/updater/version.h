#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavelu::updater {

/// A semantic version: three numbers, an optional pre-release of dot-separated
/// identifiers and build metadata, which orders nothing. A leading "v" is allowed,
/// since release services often write one.
struct SemanticVersion {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::vector<std::string> prerelease;
    std::string build;

    /// Precedence: numbers first, a pre-release before its release, pre-release
    /// identifiers one by one (numeric ones by value and before alphanumeric ones,
    /// a shorter list before a longer one it begins); the build is ignored.
    std::strong_ordering operator<=>(const SemanticVersion& other) const;
    bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }

    std::string text() const;
};

/// Reads "1.2.3", "v1.2.3-rc.1+build.5"; none for anything else (leading zeros,
/// empty identifiers, numbers past 64 bits, missing parts).
std::optional<SemanticVersion> parse_version(std::string_view text);

}
