/*
 * Loads the default Word template from the program's built-in data and keeps one copy; a missing
 * or unreadable table stops the program, so callers need no error path.
 */
#include "conversion/template/word_defaults.h"

#include "text/builtin_data.h"

namespace kavelu::conversion {

namespace {

constexpr std::string_view DefaultsStop = "the defaults are ours";

WordDefaults read_builtin_defaults()
{
    auto text = builtin_data("word-defaults.json");
    if (!text)
        stop_on_builtin_table(DefaultsStop, "word-defaults.json is missing");
    auto read = read_word_defaults(*text);
    if (!read)
        stop_on_builtin_table(DefaultsStop, read.error().text());
    // The resolution leans on the base entry under every language.
    if (!read->languages.contains("default"))
        stop_on_builtin_table("no entry found for key", "default");
    return std::move(*read);
}

}

json::Expected<WordDefaults> read_word_defaults(std::string_view text)
{
    return records::read_text<WordDefaults>(text);
}

const WordDefaults& default_word_template()
{
    // A local static is initialised once, even when several threads make the first call together.
    static const WordDefaults table = read_builtin_defaults();
    return table;
}

}
