/*
 * Turns a language tag, an optional template and an optional date into one flat page layout. The
 * tag is split into parts and reduced to a key that finds the language's entry in the default Word
 * table. Most settings then take the first source that has one: the template, the language entry,
 * and last the base entry or a constant. Fonts must be resolved before the font table is filled
 * from them, and the body size before an indent counted in characters. The default table is shared
 * and only read, so calls leave nothing behind for each other.
 */
#include "conversion/template/resolve_template.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "conversion/languages/language_rules.h"
#include "conversion/template/word_defaults.h"

namespace kavelu::conversion {

namespace {

// Page sizes are in twips, 1440 to the inch: Letter is 8.5 by 11 inches, and A4's 210 mm come to
// 11905.5, rounded up.
constexpr std::int32_t LetterWidth = 12240, LetterHeight = 15840;
constexpr std::int32_t A4Width = 11906, A4Height = 16838;
constexpr std::int32_t DefaultMargin = 1080;
constexpr double TwipsPerPoint = 20;
constexpr double TwipsPerMillimetre = 1440 / 25.4;

template<typename T>
T saturating_round(double value)
{
    // The range checks below are false for NaN, so without this test it would reach the cast,
    // which is undefined for it.
    if (std::isnan(value))
        return 0;
    double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    // The largest 64-bit value has no exact double and becomes 2^64 here; testing with >= keeps
    // that very value away from the cast too.
    if (rounded >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(rounded);
}

char tag_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char tag_upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string tag_lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), tag_lower_char);
    return out;
}

// Splits at hyphens and underscores alike. The result has at least one element, an empty one for
// an empty tag, which is why read_tag may take front() unchecked.
std::vector<std::string_view> tag_subtags(std::string_view tag)
{
    std::vector<std::string_view> out;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = tag.find_first_of("-_", from);
        out.push_back(tag.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            return out;
        from = at + 1;
    }
}

// The parts of a language tag the resolution reads.
struct TagParts {
    std::string language;
    std::optional<std::string> region;
    std::optional<std::string> script;
};

// Language and script come out in lower case and the region in upper case, so later comparisons
// can be exact. "zh_hant-tw" gives "zh", "hant" and "TW".
TagParts read_tag(std::string_view tag)
{
    auto subtags = tag_subtags(tag);
    TagParts parts { tag_lowered(subtags.front()), {}, {} };
    for (std::size_t i = 1; i < subtags.size(); ++i) {
        auto subtag = subtags[i];
        // A one-character subtag opens an extension, whose parts are not regions or scripts. In
        // "ar-u-nu-latn" the scan stops at "u"; otherwise "nu" would be read as a region and
        // "latn" as a script.
        if (subtag.size() == 1)
            break;
        if (subtag.size() == 2 || subtag.size() == 3) {
            if (!parts.region) {
                std::string region(subtag);
                std::transform(region.begin(), region.end(), region.begin(), tag_upper_char);
                parts.region = std::move(region);
            }
        } else if (subtag.size() == 4) {
            parts.script = tag_lowered(subtag);
        }
    }
    return parts;
}

std::string language_key(const TagParts& parts)
{
    // Only Chinese is keyed by script. A written script beats the region, so "zh-Hans-TW" stays
    // "zh-Hans", while "zh-TW" without one becomes "zh-Hant".
    if (parts.language != "zh")
        return parts.language;
    if (parts.script == "hant")
        return "zh-Hant";
    if (!parts.script && (parts.region == "TW" || parts.region == "HK" || parts.region == "MO"))
        return "zh-Hant";
    return "zh-Hans";
}

bool names_arabic_script(std::string_view tag)
{
    for (auto subtag : tag_subtags(tag))
        if (subtag.size() == 4 && tag_lowered(subtag) == "arab")
            return true;
    return false;
}

// Earlier sources win, separately for each script group: what has been gathered so far is laid
// over the next source.
Fonts merge_font_sources(std::initializer_list<const Fonts*> sources)
{
    Fonts out;
    for (const Fonts* source : sources)
        out = merge_font_sets(out, *source);
    return out;
}

void add_fonts_to_table(ResolvedTemplate& resolved, const Fonts& fonts, const WordDefaults& defaults)
{
    for (const auto* name : { &fonts.latin, &fonts.east_asia, &fonts.complex }) {
        if (!*name)
            continue;
        // A name already listed is skipped, so the table keeps the order of first use and repeated
        // calls add no duplicates.
        bool known = std::any_of(resolved.font_table.begin(), resolved.font_table.end(),
                                 [&](const auto& entry) { return entry.first == **name; });
        if (known)
            continue;
        auto alternate = defaults.alternates.find(**name);
        resolved.font_table.emplace_back(**name, alternate == defaults.alternates.end() ? std::string() : alternate->second);
    }
}

void resolve_fonts(ResolvedTemplate& resolved, const FontSet& chosen, const FontSet& entry, const FontSet& base)
{
    resolved.body_fonts = merge_font_sources({ &chosen.body, &entry.body, &base.body });
    // The template's body fonts come before the defaults' heading fonts, so a template that sets
    // only a body face gets it in its headings as well.
    resolved.heading_fonts = merge_font_sources({ &chosen.heading, &chosen.body, &entry.heading, &base.heading, &entry.body, &base.body });
    // Builds on the heading result of the line above, so the two must stay in this order.
    resolved.title_fonts = merge_font_sets(chosen.title, resolved.heading_fonts);
    // A Latin code face never comes from the body: code keeps a monospaced Latin face.
    Fonts from_body { std::nullopt, resolved.body_fonts.east_asia, resolved.body_fonts.complex };
    resolved.code_fonts = merge_font_sources({ &chosen.code, &entry.code, &base.code, &from_body });
}

void resolve_word_languages(ResolvedTemplate& resolved, const WordLanguage* entry, const std::string& key, const TagParts& parts)
{
    // Without an entry or a tag the three language attributes stay absent.
    if (!entry || !entry->tag)
        return;
    std::string tag = *entry->tag;
    bool chinese = key == "zh-Hans" || key == "zh-Hant";
    // The user's region replaces the one in the table: for "pt-br" the key "pt" and the region
    // give "pt-BR". Chinese keeps the table's tag, because its key already carries a script.
    if (parts.region && !chinese)
        tag = key + "-" + *parts.region;
    if (entry->script == "eastAsia") {
        resolved.word_languages.latin = "en-US";
        resolved.word_languages.east_asia = std::move(tag);
    } else if (entry->script == "complex") {
        resolved.word_languages.latin = "en-US";
        resolved.word_languages.complex = std::move(tag);
    } else {
        resolved.word_languages.latin = std::move(tag);
    }
}

bool uses_letter(const TagParts& parts, const WordDefaults& defaults)
{
    // A region alone decides when there is one; only a bare "en" falls back to Letter.
    if (parts.region)
        return std::find(defaults.letter.begin(), defaults.letter.end(), *parts.region) != defaults.letter.end();
    return parts.language == "en";
}

}

std::int32_t rounded_i32(double value) { return saturating_round<std::int32_t>(value); }
std::uint32_t rounded_u32(double value) { return saturating_round<std::uint32_t>(value); }
std::uint64_t rounded_u64(double value) { return saturating_round<std::uint64_t>(value); }

Fonts merge_font_sets(const Fonts& over, const Fonts& under)
{
    return { over.latin ? over.latin : under.latin, over.east_asia ? over.east_asia : under.east_asia,
             over.complex ? over.complex : under.complex };
}

DateRules language_date_rules(std::string_view lang)
{
    auto rules = language_rules(lang);
    if (!rules)
        return {};
    return { rules->digits, rules->calendar, rules->day_first };
}

ResolvedTemplate resolve_export_template(std::string_view lang, const Template* chosen, std::optional<std::string_view> date)
{
    return resolve_export_template(lang, chosen, date, language_date_rules(lang));
}

ResolvedTemplate resolve_export_template(std::string_view lang, const Template* chosen, std::optional<std::string_view> date,
                                         const DateRules& rules)
{
    static const Template none {};
    const Template& t = chosen ? *chosen : none;
    const WordDefaults& defaults = default_word_template();
    // at() cannot fail on the built-in table, whose loader stops the program when "default" is
    // absent.
    const WordLanguage& base = defaults.languages.at("default");
    TagParts parts = read_tag(lang);
    std::string key = language_key(parts);
    auto found = defaults.languages.find(key);
    const WordLanguage* entry = found == defaults.languages.end() ? nullptr : &found->second;
    static const FontSet no_fonts {};

    ResolvedTemplate r;
    resolve_fonts(r, t.fonts, entry ? entry->fonts : no_fonts, base.fonts);
    resolve_word_languages(r, entry, key, parts);

    bool letter = t.paper ? *t.paper == Paper::Letter : uses_letter(parts, defaults);
    r.page_width = letter ? LetterWidth : A4Width;
    r.page_height = letter ? LetterHeight : A4Height;
    // The four margins are top, right, bottom and left in millimetres; 20 mm becomes 1133.86 and
    // is rounded to 1134 twips.
    if (t.margins) {
        r.margin_top = rounded_i32((*t.margins)[0] * TwipsPerMillimetre);
        r.margin_right = rounded_i32((*t.margins)[1] * TwipsPerMillimetre);
        r.margin_bottom = rounded_i32((*t.margins)[2] * TwipsPerMillimetre);
        r.margin_left = rounded_i32((*t.margins)[3] * TwipsPerMillimetre);
    } else {
        r.margin_top = r.margin_right = r.margin_bottom = r.margin_left = DefaultMargin;
    }

    // Kept unrounded in points because the character indent below needs it; 10.5 points are stored
    // as 21 half-points.
    double size = t.size ? *t.size : entry && entry->size ? *entry->size : 12.0;
    r.size_half_points = rounded_u64(size * 2);
    r.exact_line = t.pitch.has_value();
    // An exact pitch beats a line multiple when the template gives both; exact_line tells readers
    // which of the two this number is.
    r.line_spacing = t.pitch ? *t.pitch : t.line ? *t.line : 17.0 / 12.0;
    r.space_after = t.after ? rounded_u32(*t.after * TwipsPerPoint) : 160;
    r.align = t.align.value_or(Align::Start);
    // Two characters at 12 points make 2 * 12 * 20 = 480 twips. The unsigned rounding turns a
    // negative value into 0, and the minimum keeps a huge one inside the signed field. An indent
    // in characters beats one in centimetres.
    if (t.indent_chars)
        r.first_line_indent = static_cast<std::int32_t>(std::min<std::uint32_t>(rounded_u32(*t.indent_chars * size * TwipsPerPoint),
                                                                                std::numeric_limits<std::int32_t>::max()));
    else if (t.indent)
        r.first_line_indent = rounded_i32(*t.indent * 10 * TwipsPerMillimetre);
    if (t.heading_space)
        r.heading_space = std::pair { rounded_u32((*t.heading_space)[0] * TwipsPerPoint), rounded_u32((*t.heading_space)[1] * TwipsPerPoint) };
    // A template's explicit false also wins, even over an Arabic script subtag.
    r.rtl = t.rtl ? *t.rtl : names_arabic_script(lang) || (entry && entry->rtl);

    // Runs after the font sets are final; fonts named by single heading levels follow them in the
    // table.
    for (const Fonts* set : { &r.body_fonts, &r.heading_fonts, &r.title_fonts, &r.code_fonts })
        add_fonts_to_table(r, *set, defaults);
    for (const auto& heading : t.headings)
        add_fonts_to_table(r, heading.font, defaults);

    r.digits = rules.digits;
    // The date line needs both a style and a date, whereas its alignment and slant are copied
    // below from the style alone.
    if (t.date && date)
        r.date_text = format_date_line(*t.date, *date, rules);

    r.title = t.title;
    r.headings = t.headings;
    r.numbering = t.numbering;
    if (t.page_numbers) {
        r.page_number_format = t.page_numbers->format;
        r.page_number_from = t.page_numbers->from;
        r.page_number_at = t.page_numbers->at;
        r.page_number_align = t.page_numbers->align;
    }
    if (t.date) {
        r.date_align = t.date->align;
        r.date_italic = t.date->italic;
    }
    return r;
}

std::uint64_t default_heading_half_points(const ResolvedTemplate& resolved, unsigned level)
{
    // In 24ths of the body size: level 1 (and the title) twice the body, level 6 the
    // body itself.
    constexpr std::array<std::uint64_t, 6> HeadingFactors { 48, 40, 32, 28, 26, 24 };
    // Clamping comes before the subtraction, so level 0 is taken as 1 instead of wrapping round.
    unsigned const index = std::clamp(level, 1u, 6u) - 1;
    // The product is formed in 128 bits so that it cannot overflow before the division, which
    // drops fractions: 21 half-points at level 4 give 21 * 28 / 24 = 24.
    auto const scaled = static_cast<unsigned __int128>(resolved.size_half_points) * HeadingFactors[index] / 24;
    return scaled > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                              : static_cast<std::uint64_t>(scaled);
}

}
