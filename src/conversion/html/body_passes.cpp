/*
 * Changes a document's model in place before it is rendered, replacing nodes by leaves of finished
 * HTML or adding such leaves. The passes share one tree walk, and a replaced node is not entered
 * again by the pass that made it. Highlighted code and formulas are found by their text, not by
 * position, so the caller's lists need not follow the document's order. Footnotes come last,
 * because their section is rendered to a string inside the pass.
 */
#include "conversion/html/body_passes.h"

#include <optional>
#include <set>
#include <unordered_map>

#include "conversion/html/alert_icons.h"
#include "conversion/html/direction.h"
#include "conversion/model/footnotes.h"
#include "conversion/model/walkers.h"
#include "html/dom.h"
#include "html/sanitize.h"

namespace kavelu::conversion {

namespace {

constexpr std::size_t ClassLimit = 120;

// Admits only characters that cannot end an attribute value; the space allows several class names
// at once.
bool is_plain_class(std::string_view text)
{
    if (text.empty() || text.size() > ClassLimit)
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-'
              || c == '_'))
            return false;
    return true;
}

std::string highlighted_html(const ModelTag& tag, const records::Highlighted& block)
{
    std::string html = "<pre><code";
    if (tag.fenced && is_plain_class(tag.info)) {
        html += " class=\"language-";
        escape_html(tag.info, html);
        html += '"';
    }
    html += '>';
    for (const auto& [klass, text] : block.parts) {
        if (is_plain_class(klass)) {
            html += "<span class=\"";
            escape_html(klass, html);
            html += "\">";
            escape_html(text, html);
            html += "</span>";
        } else {
            // A part with an unusable class loses only its span, so the code text stays complete.
            escape_html(text, html);
        }
    }
    html += "\n</code></pre>\n";
    return html;
}

// The visitor returns true when it has dealt with a node, which keeps the walk out of its
// children, and false to go deeper. It may replace the node it is given but must not add or remove
// siblings, as the loop is iterating over that vector.
template<typename Visit>
void walk_nodes(std::vector<ModelNode>& nodes, const Visit& visit)
{
    for (auto& n : nodes) {
        if (visit(n))
            continue;
        if (n.element)
            walk_nodes(n.children, visit);
    }
}

std::string trimmed_tex(std::string_view tex)
{
    return std::string(trim_unicode_space(tex));
}

// A formula drawn by the front end as a page may carry it: the boxes, styles and
// MathML the drawing is made of, nothing that loads or runs anything. None for a
// drawing nested past what the reader takes: the formula then stays TeX.
std::optional<std::string> sanitized_formula(const std::string& html)
{
    auto parsed = html::parse_html(html);
    if (!parsed)
        return std::nullopt;
    html::sanitize(parsed->body, html::Profile::Math);
    return html::serialize(parsed->body);
}

// The view points into the static icon table, so it may outlive this call; a kind without an icon
// gives an empty one.
std::string_view icon_path(AlertKind kind)
{
    const auto& icons = callout_icons();
    auto found = icons.find(std::string(alert_kind_name(kind)));
    return found == icons.end() ? std::string_view() : std::string_view(found->second);
}

// The leaf's text serves as the note number, so number_footnotes must have run. `linked` is
// carried from call to call to keep ids unique: of two references to note 2, the first gets
// id="fnref-2" and the second only its link.
void link_references(std::vector<ModelNode>& nodes, std::set<std::string>& linked)
{
    walk_nodes(nodes, [&](ModelNode& n) {
        if (!n.is_leaf(EventKind::FootnoteReference))
            return false;
        const std::string number = n.text;
        std::string html = "<sup class=\"footnote-ref\"><a href=\"#fn-" + number + "\"";
        if (linked.insert(number).second)
            html += " id=\"fnref-" + number + "\"";
        html += ">" + number + "</a></sup>";
        n = ModelNode::leaf(EventKind::InlineHtml, std::move(html));
        return true;
    });
}

// Collects the scheme in lower case up to the first colon: "Java\tScript:x" gives "javascript" and
// is refused. A character that no scheme may hold ends the test, so "/a:b" counts as a relative
// address, as does a text without a colon.
bool is_unsafe_scheme(std::string_view url)
{
    std::string scheme;
    for (char c : url) {
        if (c == ':')
            return scheme == "javascript" || scheme == "vbscript" || scheme == "data";
        // Browsers skip tabs and line breaks inside a scheme and ignore leading spaces.
        if (c == '\t' || c == '\n' || c == '\r' || (c == ' ' && scheme.empty()))
            continue;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
              || c == '.'))
            return false;
        scheme += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return false;
}

}

void apply_code_highlights(ConversionModel& model, const std::vector<records::Highlighted>& highlighted)
{
    if (highlighted.empty())
        return;
    // Keyed by the joined text of all parts. The pointers refer into `highlighted`, which must
    // stay unchanged during the walk.
    std::unordered_map<std::string, const records::Highlighted*> lookup;
    for (const auto& block : highlighted) {
        std::string code;
        for (const auto& part : block.parts)
            code += part.second;
        lookup[std::move(code)] = &block;
    }
    walk_nodes(model, [&](ModelNode& n) {
        if (!n.is(TagKind::CodeBlock))
            return false;
        std::string code = markdown_inline_text(n.children);
        auto found = lookup.find(code);
        // The exact text is tried first, then the text without its final line breaks: "x = 1\n"
        // also finds a block whose code is "x = 1".
        if (found == lookup.end()) {
            while (!code.empty() && code.back() == '\n')
                code.pop_back();
            found = lookup.find(code);
        }
        if (found != lookup.end())
            n = ModelNode::leaf(EventKind::Html, highlighted_html(*n.tag, *found->second));
        return true;
    });
}

void substitute_math(ConversionModel& model, const std::vector<records::Formula>& formulas)
{
    if (formulas.empty())
        return;
    // The flag is part of the key, so the same TeX used inline and as display finds two different
    // renderings. Of two equal entries the later one stays.
    std::map<std::pair<bool, std::string>, const records::Formula*> lookup;
    for (const auto& f : formulas)
        lookup[{ f.display, trimmed_tex(f.tex) }] = &f;
    // Each formula is sanitised at first use and the outcome kept, a failure included, so repeated
    // formulas are not parsed again.
    std::map<const records::Formula*, std::optional<std::string>> sanitized;
    walk_nodes(model, [&](ModelNode& n) {
        bool inline_math = n.is_leaf(EventKind::InlineMath);
        if (!inline_math && !n.is_leaf(EventKind::DisplayMath))
            return false;
        auto found = lookup.find({ !inline_math, trimmed_tex(n.text) });
        if (found == lookup.end())
            return true;
        auto [at, made] = sanitized.try_emplace(found->second);
        if (made)
            at->second = sanitized_formula(found->second->html);
        // Without a usable drawing the node keeps its TeX.
        if (at->second)
            n = ModelNode::leaf(EventKind::InlineHtml, *at->second);
        return true;
    });
}

void render_alerts(std::vector<ModelNode>& nodes, const std::map<std::string, std::string>& titles)
{
    for (auto& n : nodes) {
        if (!n.element)
            continue;
        // Children are finished before the title is inserted, so nested alerts get theirs and the
        // new leaf is not visited.
        render_alerts(n.children, titles);
        if (!n.is(TagKind::BlockQuote) || n.tag->alert == AlertKind::None)
            continue;
        std::string html = "<p class=\"markdown-alert-title\"><svg viewBox=\"0 0 16 16\" width=\"16\" height=\"16\" "
                           "aria-hidden=\"true\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"1.5\" "
                           "stroke-linecap=\"round\" stroke-linejoin=\"round\"><path d=\"";
        escape_html(icon_path(n.tag->alert), html);
        html += "\"/></svg>";
        escape_html(alert_title(n.tag->alert, titles), html);
        html += "</p>\n";
        n.children.insert(n.children.begin(), ModelNode::leaf(EventKind::Html, std::move(html)));
    }
}

void render_footnotes(ConversionModel& model, const std::string& notes_title)
{
    auto notes = number_footnotes(model);
    std::set<std::string> linked;
    link_references(model, linked);
    // Every note is linked before any is rendered, since a note may be referred to only from
    // inside another one. The body goes first, so its references claim the ids ahead of those in
    // notes.
    for (auto& note : notes)
        link_references(note.content, linked);
    if (notes.empty())
        return;
    std::string section = "<section class=\"footnotes\" aria-label=\"";
    escape_html(notes_title, section);
    section += "\"><ol>\n";
    for (const auto& note : notes) {
        const std::string number = std::to_string(note.number);
        std::string content = render_events_html(note.content);
        // A back link needs an fnref id to lead to, which exists only for a number that was
        // linked.
        if (linked.contains(number)) {
            std::string back = " <a href=\"#fnref-" + number + "\" class=\"footnote-back\">\u21a9</a>";
            auto end = content.find_last_not_of(" \t\n\r\f\v");
            std::string_view trimmed(content.data(), end == std::string::npos ? 0 : end + 1);
            if (trimmed.ends_with("</p>")) {
                trimmed.remove_suffix(4);
                content = std::string(trimmed) + back + "</p>\n";
            } else {
                content += back;
            }
        }
        section += "<li id=\"fn-" + number + "\">" + content + "</li>\n";
    }
    section += "</ol></section>\n";
    model.push_back(ModelNode::leaf(EventKind::Html, std::move(section)));
}

void drop_unsafe_links(std::vector<ModelNode>& nodes)
{
    walk_nodes(nodes, [&](ModelNode& n) {
        if (n.is(TagKind::Link) && is_unsafe_scheme(n.tag->dest_url))
            n.tag->dest_url.clear();
        // Returning false also for links keeps the walk going into their children. Only the
        // address is emptied; the link and its text remain.
        return false;
    });
}

void apply_body_passes(ConversionModel& model, const std::vector<records::Highlighted>& highlighted,
                       const std::vector<records::Formula>& formulas, const std::map<std::string, std::string>& alerts,
                       const std::string& notes_title)
{
    // The footnote pass has only the model to build the notes from, so links, code, formulas and
    // alerts inside notes must be settled before it runs.
    drop_unsafe_links(model);
    apply_code_highlights(model, highlighted);
    substitute_math(model, formulas);
    render_alerts(model, alerts);
    render_footnotes(model, notes_title);
}

}
