/*
 * Puts together the standalone HTML page of an export: head, content policy, one inline style
 * sheet and the body. The style sheet is joined from the colours, the spacing variables, the base
 * sheet, the language sheet and the caller's style text, in that order. Colours and spacing are
 * handed over as custom properties on :root.
 */
#include "conversion/html/page.h"

#include <array>

#include "conversion/html/direction.h"
#include "conversion/html/page_languages.h"
#include "conversion/html/spacing_steps.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

struct PaletteToken {
    std::string_view name;
    std::string_view fallback;
};

// Each name becomes a custom property, "ink" giving --ink, and the order here is the order in the
// sheet. The array size has to be changed along with the list.
constexpr std::array<PaletteToken, 25> PaletteTokens { {
    { "ink", "#202421" },
    { "ink-faint", "#8a9280" },
    { "surface", "#ffffff" },
    { "prose-heading", "#111111" },
    { "prose-heading-rule", "#eeeeee" },
    { "prose-h6", "#777777" },
    { "prose-link", "#275e4e" },
    { "prose-quote-line", "#b8c5be" },
    { "prose-line", "#d9d9d9" },
    { "code-bg", "#f3f5f3" },
    { "table-head", "#e9efeb" },
    { "code-comment", "#656f5c" },
    { "code-keyword", "#7d4a6a" },
    { "code-string", "#5f6f3a" },
    { "code-number", "#8a5530" },
    { "code-name", "#46707a" },
    { "code-type", "#77683c" },
    { "code-punctuation", "#636c5c" },
    { "code-invalid", "#a8412f" },
    { "mark", "#fff3a3" },
    { "alert-note", "#0969da" },
    { "alert-tip", "#1a7f37" },
    { "alert-important", "#8250df" },
    { "alert-warning", "#9a6700" },
    { "alert-caution", "#cf222e" },
} };

}

std::string palette_root_css(const std::map<std::string, std::string>& palette)
{
    std::string css = ":root{";
    // Walking the built-in list, not the palette, gives every page the full set of properties in a
    // fixed order.
    for (const auto& token : PaletteTokens) {
        css += "--";
        css += token.name;
        css += ':';
        auto given = palette.find(std::string(token.name));
        // The value goes into the style sheet as it stands, so text that is no colour is replaced
        // by the fallback.
        if (given != palette.end() && is_css_color(given->second))
            css += given->second;
        else
            css += token.fallback;
        css += ';';
    }
    css += '}';
    return css;
}

std::string export_page_css(const std::map<std::string, std::string>& palette, std::uint8_t spacing,
                            std::string_view style_text)
{
    std::string css = palette_root_css(palette);
    css += spacing_css(spacing);
    css += base_style_sheet();
    css += page_language_sheet();
    // The caller's text comes last, so at equal specificity its rules win over the sheets above.
    css += style_text;
    return css;
}

std::string render_html_document(const ConversionModel& model, const std::map<std::string, std::string>& palette,
                                 std::uint8_t spacing, bool heading_rules, std::string_view style_text,
                                 std::string_view lang, std::string_view title)
{
    // A style text that could close the style element is not used at all.
    if (style_text.find("</") != std::string_view::npos)
        style_text = {};
    std::string page = "<!doctype html><html lang=\"";
    escape_html(lang, page);
    page += '"';
    if (auto digits = page_language_digits(lang)) {
        // The attribute that the [data-digits=...] list rules of the language sheet select on. It
        // is left out when the language has no digits of its own to name.
        page += " data-digits=\"";
        page += *digits;
        page += '"';
    }
    // The content attribute is left open here so that a font source can still be added to the
    // policy.
    page += "><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: file:; "
            "style-src 'unsafe-inline';";
    // This has to follow the check for "</": a style text dropped there brings no font source
    // either.
    if (!style_text.empty())
        page += " font-src data:;";
    page += "\"><title>";
    escape_html(title.empty() ? std::string_view("Kavelu") : title, page);
    page += "</title><style>";
    page += export_page_css(palette, spacing, style_text);
    page += "</style><body>";
    page += heading_rules ? "<article>" : "<article data-heading-rules=\"off\">";
    page += add_direction_attributes(model);
    page += "</article></body></html>";
    return page;
}

std::string render_html_without_palette(const ConversionModel& model, std::uint8_t spacing, bool heading_rules,
                                        std::string_view style_text, std::string_view lang)
{
    // With an empty palette every colour takes its fallback, and with no title given the page is
    // called "Kavelu".
    return render_html_document(model, {}, spacing, heading_rules, style_text, lang);
}

}
