/*
 * Rewrites formulas, inline code and code blocks into the form the preset asks for. The single
 * entry point picks a route by class or element name, and each route returns a RewriteStep that
 * keeps the element or replaces it with new nodes. Drawing a picture depends on a renderer and may
 * give nothing; formulas then fall back to TeX text and code blocks to monospaced lines. A loss is
 * noted where the final form is settled, so a failed drawing is counted under its fallback alone.
 */
#include "publish/paste/code_elements.h"

#include "publish/dom_helpers.h"

namespace kavelu::publish::paste {

namespace {

// A string rather than a char, because U+00A0 takes two bytes in UTF-8.
constexpr std::string_view NoBreakSpace = "\u00a0";

// KaTeX wraps a display formula's "katex" element in a "katex-display" one. Going top down, the
// outer element is met first, which is how transform_formula can tell the two apart.
bool is_formula(const DomElement& element)
{
    return has_class(element, "katex") || has_class(element, "katex-display");
}

// The TeX a formula's MathML carries: the first annotation below it with any text.
std::string formula_tex(const DomElement& formula)
{
    std::string tex;
    // visit_elements hands out mutable elements while the formula is const, so the walk runs over
    // a copy.
    std::vector<DomNode> children = formula.children;
    visit_elements(children, [&](DomElement& element) {
        if (!tex.empty() || element.name != "annotation")
            return;
        tex = text_content(element.children);
    });
    return tex;
}

// The node is moved in; a braced list would copy it with its whole subtree.
std::vector<DomNode> one_node(DomNode node)
{
    std::vector<DomNode> nodes;
    nodes.push_back(std::move(node));
    return nodes;
}

// Puts the TeX between the usual dollar marks: "x^2" becomes "$x^2$" inline and "$$x^2$$" as
// display.
std::vector<DomNode> formula_as_text(const std::string& tex, bool display, PublishLosses& losses)
{
    note_loss(losses, LossKind::MathText);
    std::string_view mark = display ? "$$" : "$";
    return one_node(DomNode(std::string(mark) + tex + std::string(mark)));
}

RewriteStep transform_formula(DomElement formula, const Preset& preset, PublishLosses& losses,
                              const PasteContext& context)
{
    bool display = has_class(formula, "katex-display");
    std::string tex = formula_tex(formula);
    switch (preset.math) {
    case MathForm::Mathml: {
        note_loss(losses, LossKind::MathMathml);
        // Just the MathML is taken and the HTML that KaTeX puts beside it is left behind. The
        // display wrapper goes too, so its meaning moves to the `display` attribute. Without a
        // `math` element the bare TeX stands in.
        if (const DomElement* math = find_element(formula.children, "math")) {
            DomElement copy = *math;
            if (display)
                set_attribute(copy, "display", "block");
            return RewriteStep::replace(one_node(std::move(copy)));
        }
        return RewriteStep::replace(one_node(DomNode(std::move(tex))));
    }
    case MathForm::Svg:
    case MathForm::Image:
        if (context.renderer) {
            // The loss waits for a finished picture; with no renderer or no picture,
            // formula_as_text below notes its own.
            if (auto picture = context.renderer->draw(formula, tex, display)) {
                note_loss(losses, LossKind::MathImage);
                return RewriteStep::replace(one_node(std::move(*picture)));
            }
        }
        return RewriteStep::replace(formula_as_text(tex, display, losses));
    case MathForm::Text:
        break;
    }
    return RewriteStep::replace(formula_as_text(tex, display, losses));
}

// Styled, Text and a drawn Image return from the switch; Mono and an Image that could not be drawn
// leave it and share the monospaced form at the end.
RewriteStep transform_code_block(DomElement pre, const Preset& preset, PublishLosses& losses,
                                 const PasteContext& context)
{
    switch (preset.code.block) {
    case CodeBlock::Styled:
        // Stops the lines from wrapping and lets the block scroll sideways instead.
        if (preset.code.wrap == CodeWrap::WebkitBox) {
            set_style_property(pre, "white-space", "pre");
            set_style_property(pre, "overflow-x", "auto");
        }
        return RewriteStep::replace(one_node(std::move(pre)));
    case CodeBlock::Mono:
        break;
    case CodeBlock::Image:
        if (context.renderer) {
            if (auto picture = context.renderer->draw(pre, text_content(pre.children), true)) {
                note_loss(losses, LossKind::CodeImage);
                return RewriteStep::replace(one_node(std::move(*picture)));
            }
        }
        break;
    case CodeBlock::Text: {
        note_loss(losses, LossKind::CodeText);
        DomElement paragraph = with_children(new_element("p"), code_lines_with_breaks(text_content(pre.children)));
        return RewriteStep::replace(one_node(std::move(paragraph)));
    }
    }
    return RewriteStep::replace(style_code_block(pre.children, context.palette, losses));
}

// A line's spaces for a paste: the leading run and every space before another space
// held by no-break spaces, the last of an inner run an ordinary one, the end dropped.
std::string code_line_spaces(std::string_view line)
{
    std::string widened;
    // Tabs are widened before runs are measured, so a tab next to spaces counts as part of the
    // same run. A tab is four spaces whatever its column.
    for (char c : line) {
        if (c == '\t')
            widened += "    ";
        else
            widened += c;
    }
    std::string out;
    std::size_t i = 0;
    while (i < widened.size() && widened[i] == ' ') {
        out += NoBreakSpace;
        ++i;
    }
    // A line of nothing but spaces keeps them as no-break spaces; just the spaces after other text
    // are dropped at a line's end.
    if (i == widened.size())
        return out;
    while (i < widened.size()) {
        if (widened[i] != ' ') {
            out += widened[i++];
            continue;
        }
        // A run of three, as in "a   b", becomes two no-break spaces and one ordinary space, which
        // keeps the width and still leaves a place to wrap.
        std::size_t run = 0;
        while (i < widened.size() && widened[i] == ' ') {
            ++run;
            ++i;
        }
        if (i == widened.size())
            break;
        for (std::size_t k = 1; k < run; ++k)
            out += NoBreakSpace;
        out += ' ';
    }
    return out;
}

}

// The fallback serves a missing name; a name present with an empty value gives that empty value.
std::string palette_value(const std::map<std::string, std::string>& palette, std::string_view name,
                          std::string_view fallback)
{
    auto found = palette.find(std::string(name));
    return found != palette.end() ? found->second : std::string(fallback);
}

RewriteStep transform_code_elements(DomElement element, const Preset& preset, PublishLosses& losses,
                                    const PasteContext& context)
{
    // Tested before the names, because a formula is known by its class and may be any kind of
    // element.
    if (is_formula(element))
        return transform_formula(std::move(element), preset, losses, context);
    if (element.name == "code") {
        if (preset.code.inline_code == CodeInline::Text) {
            note_loss(losses, LossKind::InlineCodeText);
            // The children take the element's place, so the text and any markup inside it stay.
            return RewriteStep::replace(std::move(element.children));
        }
        return RewriteStep::keep(std::move(element));
    }
    if (element.name == "pre")
        return transform_code_block(std::move(element), preset, losses, context);
    return RewriteStep::keep(std::move(element));
}

std::vector<DomNode> style_code_block(const std::vector<DomNode>& children,
                                      const std::map<std::string, std::string>& palette, PublishLosses& losses)
{
    // Noted here and not by the caller, so transform_code_block must not count it again.
    note_loss(losses, LossKind::CodeMono);
    std::string background = palette_value(palette, "--code-bg", "#f3f5f3");
    std::string ink = palette_value(palette, "--ink", "#202421");
    DomElement paragraph = new_element("p");
    // The colours are written out as values in the element's own style, so the paragraph depends
    // on neither a stylesheet nor the palette's variables.
    set_attribute(paragraph, "style",
                  "font-family:Menlo,Consolas,monospace;font-size:10pt;line-height:1.5;background:" + background
                      + ";color:" + ink + ";padding:8pt 10pt;margin:9.6pt 0");
    paragraph.children = code_lines_with_breaks(text_content(children));
    set_attribute(paragraph, "dir", "ltr");
    return one_node(std::move(paragraph));
}

std::vector<DomNode> code_lines_with_breaks(std::string_view code)
{
    // Just the line feeds at the end go; blank lines at the start or inside the code are kept.
    while (!code.empty() && code.back() == '\n')
        code.remove_suffix(1);
    std::vector<DomNode> out;
    if (code.empty())
        return out;
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        std::size_t end = code.find('\n', start);
        std::string_view line = code.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Breaks go between lines, not after the last one. An empty line adds no text but still
        // gets its break, so "a\n\nb" gives "a", two breaks and "b".
        if (!first)
            out.push_back(DomNode(new_element("br")));
        first = false;
        std::string text = code_line_spaces(line);
        if (!text.empty())
            out.push_back(DomNode(std::move(text)));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return out;
}

}
