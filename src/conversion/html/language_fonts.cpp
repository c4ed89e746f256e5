/*
 * Builds the style sheet text that gives each language its fonts, from a JSON table built into the
 * program. The table is read once, strictly, and a missing or faulty one stops the program.
 * language_font_rules turns each tag's faces into CSS rules through join_font_lists, and
 * language_fonts joins these with the leading rules and the remaining language CSS. Both the table
 * and the finished sheet are kept in function statics, so later calls only hand out what the first
 * one made.
 */
#include "conversion/html/language_fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/record.h"
#include "conversion/html/language_style_sheet.h"
#include "conversion/languages/language_table.h"
#include "text/builtin_data.h"

namespace kavelu::records {

template<> struct RecordTraits<conversion::TextFaces> {
    using R = conversion::TextFaces;
    static constexpr std::string_view name = "Text";
    static constexpr auto fields = std::make_tuple(required("windows", &R::windows));
};

template<> struct RecordTraits<conversion::Faces> {
    using R = conversion::Faces;
    static constexpr std::string_view name = "Faces";
    // The key "linux" fills `linux_faces`; GCC's GNU mode on Linux predefines `linux` as a macro,
    // so a member of that name would not compile there.
    static constexpr auto fields = std::make_tuple(
        optional("bundled", &R::bundled),
        required("macOS", &R::macOS),
        required("windows", &R::windows),
        optional("text", &R::text),
        defaulted("linux", &R::linux_faces));
};

}

namespace kavelu::conversion {

namespace {

using Table = std::map<std::string, Faces>;

/// The table's top level: like the plain map, but a tag given twice is a fault of the
/// table rather than a later value winning.
struct UniqueTags {
    using Value = Table;
    static records::Expected<Value> read(json::Reader& reader)
    {
        auto c = reader.peek();
        if (!c || *c != '{')
            return std::unexpected(reader.peek_failure("expected a map of tags"));
        TRY(reader.open_container());
        Value map;
        bool first = true;
        std::string scratch;
        while (TRY(reader.next_key(first))) {
            std::string key(TRY(reader.read_string(scratch)));
            TRY(reader.read_colon());
            auto faces = TRY(records::Record<Faces>::read(reader));
            // emplace keeps the first entry and reports false for a tag already present, which is
            // turned into a failure here.
            if (!map.emplace(std::move(key), std::move(faces)).second)
                return std::unexpected(reader.failure("a tag given twice"));
        }
        TRY(reader.finish_object());
        return map;
    }
};

void quote_into(std::string_view name, std::string& out)
{
    if (!out.empty())
        out += ',';
    out += '"';
    out += name;
    out += '"';
}

}

// A fault anywhere in the text gives nullopt, never a partly filled table; the reason is not
// passed on.
std::optional<Table> read_language_fonts_table(std::string_view text)
{
    auto read = records::read_text<Table, UniqueTags>(text);
    if (!read)
        return std::nullopt;
    return std::move(*read);
}

const Table& language_fonts_table()
{
    static const Table table = [] {
        auto text = builtin_data("language-fonts.json");
        auto read = text ? read_language_fonts_table(*text) : std::nullopt;
        if (!read) {
            std::fprintf(stderr, "the language fonts are ours\n");
            std::abort();
        }
        return std::move(*read);
    }();
    return table;
}

std::string join_font_lists(const std::optional<std::string>& own, const std::vector<std::string>& first,
                            const std::vector<std::string>& second, const std::vector<std::string>& extra)
{
    // Views into the caller's lists, used only during this call. Only `extra` is checked for
    // repeats: first {"B"}, second {"C"} and extra {"B","D"} give B, C, D.
    std::vector<std::string_view> names;
    for (const auto& name : first)
        names.push_back(name);
    for (const auto& name : second)
        names.push_back(name);
    for (const auto& name : extra)
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);

    std::string out;
    if (own)
        quote_into(*own, out);
    // With no macOS faces the system font stands in for them, after the bundled face and ahead of
    // the rest. Its two names are keywords and so go unquoted. When all three lists are empty
    // nothing is added.
    if (first.empty() && !names.empty()) {
        if (!out.empty())
            out += ',';
        out += "-apple-system,BlinkMacSystemFont";
    }
    for (auto name : names)
        quote_into(name, out);
    return out;
}

std::string language_font_rules(const Table& table)
{
    std::string out;
    for (const auto& [tag, faces] : table) {
        std::string plain = join_font_lists(faces.bundled, faces.macOS, faces.windows, faces.linux_faces);
        // Body text may have its own Windows faces; the other lists are shared with the headings.
        std::string text = faces.text ? join_font_lists(faces.bundled, faces.macOS, faces.text->windows, faces.linux_faces) : plain;
        // An empty list would leave the declaration starting with a comma, so the tag gets no
        // rule.
        if (text.empty())
            continue;
        out += "article:lang(" + tag + "){font-family:" + text + "," + std::string(FallbackStack) + "}";
        // Headings inherit the article's fonts, so they need a rule only where the body text
        // differs from the plain list.
        if (text != plain)
            out += "article:lang(" + tag + ") :is(h1,h2,h3,h4,h5,h6){font-family:" + plain + "," + std::string(FallbackStack) + "}";
    }
    return out;
}

std::string_view language_fonts()
{
    static const std::string sheet = [] {
        const auto& table = language_fonts_table();
        // Every tag of the table must also be known to language_rules; this is checked once, while
        // the sheet is first built.
        for (const auto& [tag, faces] : table)
            if (!language_rules(tag))
                stop_for_builtin_data("named in the table");
        // Keep the order of the three parts: in CSS a later rule wins over an earlier one of equal
        // specificity.
        std::string out = language_font_rules(table);
        for (const auto& [tag, leading] : language_leading_rules())
            out += leading_rule(tag, leading);
        out += language_css();
        return out;
    }();
    return sheet;
}

}
