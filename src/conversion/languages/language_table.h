#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavelu::conversion {

/// The built-in language table, parsed once: the default rules, the emphasis-mark
/// declarations and each language's entry, all still JSON objects until a tag is
/// resolved. Shared read-only by every thread.
struct LanguageTable {
    /// Every key a resolved record holds, before any language is laid over it.
    const nlohmann::json& defaults() const;
    /// Base-language subtag (lower case) to its entry, in byte order of the keys.
    const nlohmann::json& languages() const;
    /// Mark style name ("every", "sesame", "dot", "dotAbove") to its CSS declarations.
    std::map<std::string, std::vector<std::string>> emphasis_marks;

    struct Objects;
    const Objects* objects = nullptr;
};

/// The shared table, parsed on the first call; a table that does not parse stops the
/// program with "the language table is ours".
const LanguageTable& language_table();

/// Every language key in byte order, each followed by key-script for each of its
/// scripts ("ms", "ms-Arab"), built once.
const std::vector<std::string>& language_scripts();

/// Stops the program because built-in data is broken; `message` is the data's fixed
/// text.
[[noreturn]] void stop_for_builtin_data(const char* message);

}
