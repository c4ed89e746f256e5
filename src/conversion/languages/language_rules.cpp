/*
 * Works out the typography rules of a language tag by laying JSON objects over each other and
 * reading the result into a `Language`. The `RecordTraits` at the top tie JSON keys to fields, for
 * reading and for writing. `split_tag` cuts the tag into the parts that choose layers,
 * `language_rules` looks these up in the shared language table, and `lay_over` merges them. Only
 * the merged object is read as a record, so a single layer may be incomplete.
 */
#include "conversion/languages/language_rules.h"

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/record.h"
#include "conversion/languages/language_table.h"

namespace kavelu::records {

// Passed to `omitted_when`, so that an empty optional leaves its key out of the written JSON
// instead of appearing as a null.
template<typename T>
bool is_none(const std::optional<T>& value) { return !value; }

using conversion::Abbreviations;
using conversion::Autospace;
using conversion::Binding;
using conversion::Dashes;
using conversion::Language;
using conversion::Quotes;
using conversion::Superscripts;

// The JSON keys and the field names differ where the key, such as "double", is a reserved word in
// C++.
template<> struct RecordTraits<Quotes> {
    static constexpr std::string_view name = "Quotes";
    static constexpr auto fields = std::make_tuple(required("double", &Quotes::double_marks),
                                                   required("single", &Quotes::single_marks),
                                                   required("inside", &Quotes::inside));
};

template<> struct RecordTraits<Dashes> {
    static constexpr std::string_view name = "Dashes";
    static constexpr auto fields = std::make_tuple(
        required("double", &Dashes::double_dash), required("triple", &Dashes::triple_dash),
        optional("spaced", &Dashes::spaced).omitted_when(is_none), optional("range", &Dashes::range).omitted_when(is_none),
        optional("beforeEm", &Dashes::before_em).omitted_when(is_none),
        optional("spacedRun", &Dashes::spaced_run).omitted_when(is_none),
        optional("dialogue", &Dashes::dialogue).omitted_when(is_none));
};

template<> struct RecordTraits<Abbreviations> {
    static constexpr std::string_view name = "Abbreviations";
    static constexpr auto fields = std::make_tuple(required("space", &Abbreviations::space),
                                                   required("words", &Abbreviations::words));
};

template<> struct RecordTraits<Binding> {
    static constexpr std::string_view name = "Binding";
    static constexpr auto fields = std::make_tuple(required("space", &Binding::space), required("after", &Binding::after),
                                                   required("before", &Binding::before), required("units", &Binding::units),
                                                   required("thousands", &Binding::thousands));
};

template<> struct RecordTraits<Superscripts> {
    static constexpr std::string_view name = "Superscripts";
    static constexpr auto fields = std::make_tuple(
        required("suffixes", &Superscripts::suffixes), required("first", &Superscripts::first),
        required("second", &Superscripts::second), required("abbreviations", &Superscripts::abbreviations),
        required("numero", &Superscripts::numero));
};

template<> struct RecordTraits<Autospace> {
    static constexpr std::string_view name = "Autospace";
    static constexpr auto fields = std::make_tuple(required("width", &Autospace::width),
                                                   optional("space", &Autospace::space).omitted_when(is_none));
};

// The order of this tuple is the order of the keys in `language_json`. The required keys have to
// be present once all layers are merged, whichever layer they come from.
template<> struct RecordTraits<Language> {
    static constexpr std::string_view name = "Language";
    static constexpr auto fields = std::make_tuple(
        optional("quotes", &Language::quotes).omitted_when(is_none),
        required("apostrophe", &Language::apostrophe),
        optional("gershayim", &Language::gershayim).omitted_when(is_none),
        required("dashes", &Language::dashes),
        required("ellipsis", &Language::ellipsis),
        optional("abbreviations", &Language::abbreviations).omitted_when(is_none),
        optional("binding", &Language::binding).omitted_when(is_none),
        defaulted("invertedMarks", &Language::inverted_marks),
        optional("punctuation", &Language::punctuation).omitted_when(is_none),
        required("emphasis", &Language::emphasis),
        required("lineBreak", &Language::line_break),
        required("wordBreak", &Language::word_break),
        required("ligatures", &Language::ligatures),
        required("breakAnywhere", &Language::break_anywhere),
        required("hyphens", &Language::hyphens),
        optional("hyphenation", &Language::hyphenation).omitted_when(is_none),
        optional("superscripts", &Language::superscripts).omitted_when(is_none),
        required("prettyWrap", &Language::pretty_wrap),
        required("leading", &Language::leading),
        optional("headingLeading", &Language::heading_leading).omitted_when(is_none),
        optional("autospace", &Language::autospace).omitted_when(is_none),
        defaulted("ruby", &Language::ruby),
        defaulted("vertical", &Language::vertical),
        defaulted("dayFirst", &Language::day_first),
        required("justify", &Language::justify),
        required("digits", &Language::digits),
        required("calendar", &Language::calendar));
};

}

namespace kavelu::conversion {

namespace {

// These helpers look at ASCII alone and ignore the process locale, so a tag is split the same way
// everywhere.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string tag_lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        c = ascii_lower(c);
    return out;
}

// True for empty text, so callers check the length first.
bool all_of(std::string_view text, bool (*test)(char))
{
    for (char c : text)
        if (!test(c))
            return false;
    return true;
}

/// The parts of a tag that choose layers.
struct TagParts {
    // Each part is kept in the spelling used for the table lookup: the base in lower case, the
    // script as in "Hant", the region in upper case.
    std::string base;
    std::optional<std::string> script;
    std::optional<std::string> region;
    std::optional<std::string> digits;
};

// Splits at hyphens, then reads the extension and the subtags before it separately.
// "ZH-hant-tw-u-nu-latn" gives base "zh", script "Hant", region "TW" and digits "latn".
TagParts split_tag(std::string_view tag)
{
    std::vector<std::string_view> subtags;
    size_t from = 0;
    // The loop stores a subtag before it tests for the end, so even an empty tag yields one, and
    // `subtags[0]` below exists.
    while (true) {
        size_t dash = tag.find('-', from);
        subtags.push_back(tag.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from));
        if (dash == std::string_view::npos)
            break;
        from = dash + 1;
    }
    // The first subtag of one character, other than the leading one, opens the extension part.
    // Without one the index stays at the end, and the loop over scripts and regions covers all the
    // remaining subtags.
    size_t extension = subtags.size();
    for (size_t i = 1; i < subtags.size(); ++i) {
        if (subtags[i].size() == 1) {
            extension = i;
            break;
        }
    }

    TagParts parts;
    parts.base = tag_lower(subtags[0]);
    // Digits are read only when that first single character is "u", in either case.
    if (extension < subtags.size() && tag_lower(subtags[extension]) == "u") {
        for (size_t i = extension; i < subtags.size(); ++i) {
            if (tag_lower(subtags[i]) != "nu")
                continue;
            // The first "nu" settles the matter. If its value is missing or not one of these four,
            // `digits` stays empty and the layers of the table decide.
            if (i + 1 < subtags.size()) {
                std::string value = tag_lower(subtags[i + 1]);
                if (value == "latn" || value == "arab" || value == "thai" || value == "arabext")
                    parts.digits = value;
            }
            break;
        }
    }
    // Stopping before the extension matters: in "ar-u-nu-latn" the subtag "nu" would otherwise
    // pass for a region and "latn" for a script.
    for (size_t i = 1; i < extension; ++i) {
        std::string_view subtag = subtags[i];
        // A region is two letters or three digits, as in "es-419". The first match wins, and
        // subtags that fit neither form are ignored.
        if (!parts.region && ((subtag.size() == 2 && all_of(subtag, ascii_letter)) ||
                              (subtag.size() == 3 && all_of(subtag, ascii_digit)))) {
            std::string region(subtag);
            for (auto& c : region)
                c = ascii_upper(c);
            parts.region = region;
        } else if (!parts.script && subtag.size() == 4 && all_of(subtag, ascii_letter)) {
            std::string script = tag_lower(subtag);
            script[0] = ascii_upper(script[0]);
            parts.script = script;
        }
    }
    return parts;
}

// Replaces whole values and does not merge inside them. A layer that brings its own "dashes" must
// therefore repeat every dash it wants to keep from the layer below. Keys that the layer lacks
// stay as they were.
void lay_over(nlohmann::json& merged, const nlohmann::json& layer, bool skip_nested)
{
    for (const auto& [key, value] : layer.items()) {
        // In a base entry these two keys hold further layers, not rules, so they stay out of the
        // merged object.
        if (skip_nested && (key == "regions" || key == "scripts"))
            continue;
        merged[key] = value;
    }
}

}

std::optional<Language> language_rules(std::string_view tag)
{
    TagParts parts = split_tag(tag);
    const auto& table = language_table();
    auto entry = table.languages().find(parts.base);
    // An unknown base language gives no rules at all; the table's defaults are not used in its
    // place.
    if (entry == table.languages().end())
        return std::nullopt;

    // This is a copy, because the table is shared by the whole process and must not change. The
    // order from here on sets the precedence: defaults, base, script, region, digits.
    nlohmann::json merged = table.defaults();
    lay_over(merged, *entry, true);
    // A script without an entry adds nothing and is no error; the layers already merged still
    // count.
    if (parts.script) {
        auto scripts = entry->find("scripts");
        if (scripts != entry->end() && scripts->is_object()) {
            auto script = scripts->find(*parts.script);
            if (script != scripts->end() && script->is_object())
                lay_over(merged, *script, false);
        }
    }
    if (parts.region) {
        auto regions = entry->find("regions");
        if (regions != entry->end() && regions->is_object()) {
            auto region = regions->find(*parts.region);
            // A region may be a string that names another region whose rules it shares. The name
            // is followed once: if it leads to another string or to no entry, the region adds
            // nothing.
            if (region != regions->end() && region->is_string())
                region = regions->find(region->get<std::string>());
            if (region != regions->end() && region->is_object())
                lay_over(merged, *region, false);
        }
    }
    // Set last, so that digits asked for in the tag win over those of every layer.
    if (parts.digits)
        merged["digits"] = *parts.digits;

    // A failed read means that the built-in table is broken, not that the caller's tag is wrong,
    // so the process stops instead of returning none. Since that call aborts, the value taken
    // below is present.
    auto rules = records::read_value<Language>(merged);
    if (!rules)
        stop_for_builtin_data("the language table is ours");
    return std::move(*rules);
}

std::string language_json(const Language& rules)
{
    // If writing fails, the caller still gets valid JSON, the text "null".
    auto written = records::write_text(rules);
    return written ? std::move(*written) : std::string("null");
}

}
