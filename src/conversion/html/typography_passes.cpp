/*
 * Applies language-dependent changes to a conversion model. Typesetting, ruby and the vertical
 * check first look up the tag's rules and do nothing, or answer no, without them; hyphenation and
 * Thai breaks pass the model straight to their modules. Only the digit split does its work here:
 * it rebuilds each node list, because one text leaf can turn into several nodes. The passes share
 * no state beyond the model handed to them.
 */
#include "conversion/html/typography_passes.h"

#include <utility>

#include "conversion/html/typeset.h"
#include "conversion/hyphenation/hyphenation.h"
#include "conversion/languages/language_rules.h"
#include "conversion/ruby/ruby.h"
#include "conversion/thai/thai_pass.h"

namespace kavelu::conversion {

void hyphenate_model(ConversionModel& model, std::string_view lang)
{
    apply_hyphenation(model, lang);
}

void typeset_model(ConversionModel& model, std::string_view lang, bool inverted_marks)
{
    auto rules = typeset_rules(lang);
    if (!rules)
        return;
    // The AND can only switch marks off: a language without them stays without, whatever the
    // export asks. The closure below refers to this local, so it must live until the walk returns.
    rules->inverted_marks = rules->inverted_marks && inverted_marks;
    map_text_nodes(model, punctuation_closure(*rules), [](const ModelTag&) { return true; });
}

ConversionModel apply_language_ruby(ConversionModel model, std::string_view lang, bool html)
{
    auto rules = language_rules(lang);
    if (rules && rules->ruby)
        apply_ruby(model, html);
    return model;
}

void break_thai_words(ConversionModel& model)
{
    apply_thai_breaks(model);
}

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Kinds whose content is shown as written, or is no running text: figures inside
// them keep their line direction.
bool keeps_digits(const ModelNode& node)
{
    return node.is(TagKind::CodeBlock) || node.is(TagKind::HtmlBlock) || node.is(TagKind::Table) ||
           node.is(TagKind::Image) || node.is(TagKind::MetadataBlock);
}

// A text leaf as the leaves it becomes: runs of one or two ASCII digits as upright
// spans, the rest (longer runs whole) as text. Digits are ASCII, so bytes serve.
void split_text_leaf(ModelNode& leaf, ConversionModel& out)
{
    // A reference into the leaf, so the leaf may be moved away only after the scan has finished
    // reading it.
    const std::string& text = leaf.text;
    std::string pending;
    size_t i = 0;
    bool split = false;
    while (i < text.size()) {
        if (!is_ascii_digit(text[i])) {
            pending += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && is_ascii_digit(text[end]))
            ++end;
        std::string_view run(text.data() + i, end - i);
        // "第12回2024" gives the text "第", a span around 12, then the text "回2024", since a run of
        // four digits rejoins the pending text.
        if (run.size() <= 2) {
            // Text gathered so far goes out before the span to keep reading order; the exchange
            // leaves `pending` empty for what follows.
            if (!pending.empty())
                out.push_back(ModelNode::text_leaf(std::exchange(pending, {})));
            std::string html = "<span class=\"tcy\">";
            html += run;
            html += "</span>";
            out.push_back(ModelNode::leaf(EventKind::InlineHtml, std::move(html)));
            split = true;
        } else {
            pending += run;
        }
        i = end;
    }
    // Without a span the original node moves on whole; a leaf with empty text is dropped.
    if (!split) {
        if (!text.empty())
            out.push_back(std::move(leaf));
        return;
    }
    if (!pending.empty())
        out.push_back(ModelNode::text_leaf(std::move(pending)));
}

}

ConversionModel split_digit_runs(ConversionModel model)
{
    ConversionModel out;
    out.reserve(model.size());
    for (auto& node : model) {
        if (node.is_leaf(EventKind::Text)) {
            split_text_leaf(node, out);
            continue;
        }
        // Kinds that keep their digits are moved over with their subtree unvisited, so text nested
        // deep inside a table is left alone too.
        if (node.element && !keeps_digits(node))
            node.children = split_digit_runs(std::move(node.children));
        out.push_back(std::move(node));
    }
    return out;
}

bool language_allows_vertical(std::string_view lang)
{
    auto rules = language_rules(lang);
    return rules && rules->vertical;
}

}
