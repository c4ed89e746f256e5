/*
 * Loads the built-in language table, checks its shape and keeps it for the whole process. The
 * first call of `language_table` parses the data, and later calls return the same object. Any
 * fault in the data ends the process, so code that uses the table can rely on the checks made
 * here.
 */
#include "conversion/languages/language_table.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "text/builtin_data.h"

namespace kavelu::conversion {

// `defaults` and `languages` return references into this object, so it has to live as long as the
// table does.
struct LanguageTable::Objects {
    nlohmann::json defaults;
    nlohmann::json languages;
};

namespace {

constexpr const char* TableFault = "the language table is ours";

LanguageTable parse_language_table()
{
    auto text = builtin_data("languages.json");
    if (!text)
        stop_for_builtin_data(TableFault);
    auto root = json::parse_value(*text);
    if (!root || !root->is_object())
        stop_for_builtin_data(TableFault);
    // Hands back a reference into `root`, which ends with this function; the two objects kept for
    // later are therefore copied just below.
    auto member = [&](const char* key) -> const nlohmann::json& {
        auto found = root->find(key);
        if (found == root->end() || !found->is_object())
            stop_for_builtin_data(TableFault);
        return *found;
    };
    auto* objects = new LanguageTable::Objects { member("default"), member("languages") };
    // Thanks to this check `language_rules` can search an entry without testing its type. Nested
    // "scripts" and "regions" are not checked here, so their readers test them.
    for (const auto& [key, entry] : objects->languages.items()) {
        if (!entry.is_object())
            stop_for_builtin_data(TableFault);
    }
    LanguageTable table;
    for (const auto& [name, list] : member("emphasisMarks").items()) {
        if (!list.is_array())
            stop_for_builtin_data(TableFault);
        auto& texts = table.emphasis_marks[name];
        for (const auto& declaration : list) {
            if (!declaration.is_string())
                stop_for_builtin_data(TableFault);
            texts.push_back(declaration.get<std::string>());
        }
    }
    // Kept for the life of the process, like the table itself.
    table.objects = objects;
    return table;
}

// Lists each base language, followed by its scripts: an entry "zh" with a script "Hant" gives "zh"
// and "zh-Hant".
std::vector<std::string> build_language_scripts()
{
    std::vector<std::string> tags;
    for (const auto& [key, entry] : language_table().languages().items()) {
        tags.push_back(key);
        auto scripts = entry.find("scripts");
        if (scripts == entry.end() || !scripts->is_object())
            continue;
        for (const auto& [script, rules] : scripts->items())
            tags.push_back(key + "-" + script);
    }
    return tags;
}

}

const nlohmann::json& LanguageTable::defaults() const { return objects->defaults; }
const nlohmann::json& LanguageTable::languages() const { return objects->languages; }

// Does not return, which is why callers go on to use the checked value without another branch.
void stop_for_builtin_data(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

const LanguageTable& language_table()
{
    // A local static is initialised once, even when several threads make the first call together.
    static const LanguageTable table = parse_language_table();
    return table;
}

const std::vector<std::string>& language_scripts()
{
    static const std::vector<std::string> tags = build_language_scripts();
    return tags;
}

}
