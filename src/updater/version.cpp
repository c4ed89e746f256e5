/*
 * Reads version strings into `SemanticVersion`, puts them in order and writes them back as text.
 * Parsing peels the string from its outer ends: a leading "v", then the build after the first "+",
 * then the pre-release after the first "-", and what is left must be three numbers. The comparison
 * leans on the parser having refused leading zeros. Nothing here keeps state, and a refused text
 * gives no version rather than a partly filled one.
 */
#include "updater/version.h"

#include <charconv>
#include <tuple>

namespace kavelu::updater {

namespace {

bool is_digits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool is_identifier(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && c != '-')
            return false;
    }
    return true;
}

// A version number: digits without a leading zero (0 alone is fine), within 64 bits.
std::optional<std::uint64_t> version_number(std::string_view text)
{
    // "0" passes and "07" does not. The digit check comes first, so `front()` is never asked of an
    // empty text.
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // 18446744073709551615 is the largest value that fits; one more sets the error, and the text
    // is refused instead of wrapping round.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Empty parts are kept so that callers can refuse them: "rc..1" gives "rc", "" and "1", and an
// empty text gives one empty part.
std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

// Compares numbers without converting them, so identifiers too long for 64 bits still order
// rightly. "9" comes before "10" because it is shorter, where a plain text comparison would put
// "10" first.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b)
{
    bool a_number = is_digits(a);
    bool b_number = is_digits(b);
    if (a_number && b_number) {
        // Numeric identifiers have no leading zeros, so the longer is the larger.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return a <=> b;
    }
    // Exactly one side is a number here, and it goes first: "1" before "alpha".
    if (a_number != b_number)
        return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return a <=> b;
}

}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const
{
    if (auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); order != 0)
        return order;
    // With at least one list empty, equal sizes mean that both are releases. Otherwise the release
    // is the greater: 1.0.0 after 1.0.0-rc.
    if (prerelease.empty() || other.prerelease.empty())
        return other.prerelease.size() == prerelease.size() ? std::strong_ordering::equal
            : prerelease.empty()                            ? std::strong_ordering::greater
                                                            : std::strong_ordering::less;
    for (std::size_t i = 0; i < prerelease.size() && i < other.prerelease.size(); ++i) {
        if (auto order = compare_identifiers(prerelease[i], other.prerelease[i]); order != 0)
            return order;
    }
    // All shared identifiers were equal, so the length decides: "rc" before "rc.1".
    return prerelease.size() <=> other.prerelease.size();
}

std::string SemanticVersion::text() const
{
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < prerelease.size(); ++i)
        out += (i == 0 ? "-" : ".") + prerelease[i];
    if (!build.empty())
        out += "+" + build;
    return out;
}

std::optional<SemanticVersion> parse_version(std::string_view text)
{
    if (text.starts_with('v'))
        text.remove_prefix(1);
    SemanticVersion version;
    // The build is cut off before the search for a dash, since it may hold one itself: "1.2.3+a-b"
    // has no pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        std::string_view build = text.substr(plus + 1);
        for (auto part : split_dots(build))
            if (!is_identifier(part))
                return std::nullopt;
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    // Only the first dash separates; later ones belong to an identifier, so "1.2.3-x-y" has the
    // single identifier "x-y".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split_dots(text.substr(dash + 1))) {
            // "rc.01" is refused here, though "01" is fine in a build. `compare_identifiers` needs
            // this, as it takes a longer number for a larger one.
            if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part.front() == '0'))
                return std::nullopt;
            version.prerelease.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto numbers = split_dots(text);
    if (numbers.size() != 3)
        return std::nullopt;
    auto major = version_number(numbers[0]);
    auto minor = version_number(numbers[1]);
    auto patch = version_number(numbers[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

}
