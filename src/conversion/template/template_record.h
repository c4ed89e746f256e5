/*
 * Declares the records of an export template and, beside them, the tables that tie their members
 * to JSON keys. A reader call such as read_export_template picks the codec of the requested type,
 * and the codecs of nested records and enumerations serve the members inside it. Optional members
 * keep "not given" apart from a given value, and the resolution relies on that to fall back to the
 * language's defaults. A change to a struct therefore has to be carried into its field table, and
 * a changed default into both places that state it.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/enumeration.h"
#include "base/json_failure.h"
#include "base/record.h"

namespace kavelu::conversion {

/// A paragraph alignment of a template: body, title, headings, page numbers, date.
enum class Align { Start, Center, End, Justify, Outside };

// When a template names no paper, the resolution chooses between these two by the tag's region or
// language.
enum class Paper { A4, Letter };
enum class PageEdge { Top, Bottom };
enum class Era { Gregorian, Buddhist, Roc };

/// Font family names by script group; an empty name is a name like any other.
struct Fonts {
    // An absent name leaves just this script group to the next source in a merge; the other two
    // groups are decided on their own.
    std::optional<std::string> latin;
    std::optional<std::string> east_asia;
    std::optional<std::string> complex;
    bool operator==(const Fonts&) const = default;
};

/// One `Fonts` per text role.
struct FontSet {
    // Reaches beyond the body text: it stands in for heading fonts the template leaves out, and
    // its East Asian and complex names can end up in code.
    Fonts body;
    Fonts heading;
    // Where this has no name, the title takes the resolved heading font.
    Fonts title;
    Fonts code;
    bool operator==(const FontSet&) const = default;
};

/// The look of the title or of one heading level.
struct HeadingStyle {
    // Absent leaves the size to default_heading_half_points, which scales the body size by level.
    std::optional<double> size;
    bool bold = true;
    bool italic = false;
    bool caps = false;
    Align align = Align::Start;
    Fonts font;
    bool operator==(const HeadingStyle&) const = default;
};

// A template without this record resolves to an absent page number format, while the edge,
// alignment and first page keep their defaults.
struct PageNumbers {
    PageEdge at = PageEdge::Bottom;
    Align align = Align::Center;
    // Not optional, so a record that leaves the format out still has one.
    std::string format = "{page}";
    /// The first page that shows its number; 2 or more leaves only the first page bare.
    std::uint32_t from = 1;
    bool operator==(const PageNumbers&) const = default;
};

struct DateStyle {
    // Has no default text, unlike the page number format: it stays empty when the data leaves it
    // out.
    std::string format;
    std::optional<std::string> day_first;
    std::vector<std::string> months;
    Era era = Era::Gregorian;
    Align align = Align::Start;
    bool italic = false;
    bool operator==(const DateStyle&) const = default;
};

/// An export template: the page and type settings of one document standard. Lengths
/// are as written in the data (millimetres, centimetres, points); the resolution
/// turns them into twips and half-points.
struct Template {
    // These four strings are what the template list request sends for each template.
    std::string id;
    std::string lang;
    std::string name;
    std::string standard;
    std::vector<std::string> notes;
    std::optional<Paper> paper;
    // Top, right, bottom and left in millimetres. Absent means 1080 twips, three quarters of an
    // inch, on each side.
    std::optional<std::array<double, 4>> margins;
    FontSet fonts;
    // In points. Absent takes the size of the language's default entry, or 12 where that has none.
    std::optional<double> size;
    // A multiple of single spacing, read only when no pitch is given.
    std::optional<double> line;
    // An exact line distance in points, which takes precedence over the multiple above.
    std::optional<double> pitch;
    // In points; absent gives 160 twips, which is 8 points.
    std::optional<double> after;
    std::optional<Align> align;
    // In centimetres, and used only when the indent in characters is absent.
    std::optional<double> indent;
    // Counted in widths of the body size, so the same value gives a wider indent in larger type.
    std::optional<double> indent_chars;
    std::optional<std::array<double, 2>> heading_space;
    std::optional<HeadingStyle> title;
    std::vector<HeadingStyle> headings;
    // Read by position: the first pair belongs to the first numbered heading level, and levels
    // past the end get no number.
    std::vector<std::pair<std::string, std::string>> numbering;
    std::optional<PageNumbers> page_numbers;
    std::optional<DateStyle> date;
    // Has three states: true and false both override the language, and absent lets the tag's
    // script and the language entry decide.
    std::optional<bool> rtl;
};

/// Reads one template from a JSON text holding one object (or the array of its values
/// in declared order): unknown and repeated keys are refused, as is anything but
/// white space after the value.
json::Expected<Template> read_export_template(std::string_view text);

/// The same readers for the inner records, over a whole text each.
json::Expected<HeadingStyle> read_template_text_style(std::string_view text);
json::Expected<Fonts> read_fonts(std::string_view text);
json::Expected<FontSet> read_font_set(std::string_view text);
json::Expected<Align> read_align(std::string_view text);
json::Expected<PageNumbers> read_page_numbers(std::string_view text);
json::Expected<DateStyle> read_date_style(std::string_view text);

/// Stops the program: a built-in table did not read. `message` is the table's fixed
/// text, `detail` what the reader said.
[[noreturn]] void stop_on_builtin_table(std::string_view message, std::string_view detail);

}

namespace kavelu::records {

// The names stand in the order of the enumerators and must be kept so. The array's length is
// written by hand, and one set too large would compile and leave empty names at the end.
template<> struct EnumTraits<conversion::Align> {
    static constexpr std::array<std::string_view, 5> names { "start", "center", "end", "justify", "outside" };
};
template<> struct EnumTraits<conversion::Paper> {
    static constexpr std::array<std::string_view, 2> names { "a4", "letter" };
};
template<> struct EnumTraits<conversion::PageEdge> {
    static constexpr std::array<std::string_view, 2> names { "top", "bottom" };
};
template<> struct EnumTraits<conversion::Era> {
    static constexpr std::array<std::string_view, 3> names { "gregorian", "buddhist", "roc" };
};
// These specialisations have to precede the first use that would instantiate the general template
// for the same type, so they stand ahead of the records that contain the enumerations.
template<> struct CodecFor<conversion::Align> { using type = Enum<conversion::Align>; };
template<> struct CodecFor<conversion::Paper> { using type = Enum<conversion::Paper>; };
template<> struct CodecFor<conversion::PageEdge> { using type = Enum<conversion::PageEdge>; };
template<> struct CodecFor<conversion::Era> { using type = Enum<conversion::Era>; };

// Each key is marked as defaulted, so a font set may name a single script group. The key
// "eastAsia" is spelled differently from its member.
template<> struct RecordTraits<conversion::Fonts> {
    using R = conversion::Fonts;
    static constexpr std::string_view name = "Fonts";
    // A misspelt key is reported as an error instead of quietly leaving a setting at its default.
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    static constexpr auto fields = std::make_tuple(
        defaulted("latin", &R::latin),
        defaulted("eastAsia", &R::east_asia),
        defaulted("complex", &R::complex));
};
template<> struct CodecFor<conversion::Fonts> { using type = Record<conversion::Fonts>; };

template<> struct RecordTraits<conversion::FontSet> {
    using R = conversion::FontSet;
    static constexpr std::string_view name = "FontSet";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    static constexpr auto fields = std::make_tuple(
        defaulted("body", &R::body),
        defaulted("heading", &R::heading),
        defaulted("title", &R::title),
        defaulted("code", &R::code));
};
template<> struct CodecFor<conversion::FontSet> { using type = Record<conversion::FontSet>; };

namespace template_defaults {
// These repeat the member initialisers of HeadingStyle and PageNumbers, so that a record read
// without a key equals one built in code. Change both together.
inline bool always_true() { return true; }
inline std::string page_placeholder() { return "{page}"; }
inline std::uint32_t first_page() { return 1; }
inline conversion::PageEdge bottom_edge() { return conversion::PageEdge::Bottom; }
inline conversion::Align centered() { return conversion::Align::Center; }
}

template<> struct RecordTraits<conversion::HeadingStyle> {
    using R = conversion::HeadingStyle;
    // The record's name here differs from the C++ type's name.
    static constexpr std::string_view name = "TemplateTextStyle";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    // Only "bold" needs a default function; the other members start as false, absent, empty or the
    // first enumerator, which are the plain initial values of their types.
    static constexpr auto fields = std::make_tuple(
        defaulted("size", &R::size),
        defaulted("bold", &R::bold, template_defaults::always_true),
        defaulted("italic", &R::italic),
        defaulted("caps", &R::caps),
        defaulted("align", &R::align),
        defaulted("font", &R::font));
};
template<> struct CodecFor<conversion::HeadingStyle> { using type = Record<conversion::HeadingStyle>; };

template<> struct RecordTraits<conversion::PageNumbers> {
    using R = conversion::PageNumbers;
    static constexpr std::string_view name = "PageNumbers";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    // All four defaults differ from the plain initial value of their type (Top, Start, empty text,
    // 0), so each is given by a function.
    static constexpr auto fields = std::make_tuple(
        defaulted("at", &R::at, template_defaults::bottom_edge),
        defaulted("align", &R::align, template_defaults::centered),
        defaulted("format", &R::format, template_defaults::page_placeholder),
        defaulted("from", &R::from, template_defaults::first_page));
};
template<> struct CodecFor<conversion::PageNumbers> { using type = Record<conversion::PageNumbers>; };

template<> struct RecordTraits<conversion::DateStyle> {
    using R = conversion::DateStyle;
    static constexpr std::string_view name = "DateStyle";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    static constexpr auto fields = std::make_tuple(
        defaulted("format", &R::format),
        defaulted("dayFirst", &R::day_first),
        defaulted("months", &R::months),
        defaulted("era", &R::era),
        defaulted("align", &R::align),
        defaulted("italic", &R::italic));
};
template<> struct CodecFor<conversion::DateStyle> { using type = Record<conversion::DateStyle>; };

template<> struct RecordTraits<conversion::Template> {
    using R = conversion::Template;
    static constexpr std::string_view name = "Template";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    // The order matters as well as the names, because a template may also be written as an array
    // of values in declared order. A field put in the middle would shift the meaning of the values
    // after it.
    static constexpr auto fields = std::make_tuple(
        defaulted("id", &R::id),
        defaulted("lang", &R::lang),
        defaulted("name", &R::name),
        defaulted("standard", &R::standard),
        defaulted("notes", &R::notes),
        defaulted("paper", &R::paper),
        defaulted("margins", &R::margins),
        defaulted("fonts", &R::fonts),
        defaulted("size", &R::size),
        defaulted("line", &R::line),
        defaulted("pitch", &R::pitch),
        defaulted("after", &R::after),
        defaulted("align", &R::align),
        defaulted("indent", &R::indent),
        defaulted("indentChars", &R::indent_chars),
        defaulted("headingSpace", &R::heading_space),
        defaulted("title", &R::title),
        defaulted("headings", &R::headings),
        defaulted("numbering", &R::numbering),
        defaulted("pageNumbers", &R::page_numbers),
        defaulted("date", &R::date),
        defaulted("rtl", &R::rtl));
};
template<> struct CodecFor<conversion::Template> { using type = Record<conversion::Template>; };

}
