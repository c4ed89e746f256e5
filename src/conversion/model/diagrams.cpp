/*
 * Swaps fenced Mermaid blocks for their pictures in place. The walk descends through elements
 * until it meets a code block, compares the block's text with each diagram's source, and hands the
 * first match to the picture step, which tries the SVG before the PNG. The warning flag lives as
 * long as one substitution call, so several cleaned drawings in a document still give one message.
 */
#include "conversion/model/diagrams.h"

#include "base/utf8.h"
#include "conversion/model/walkers.h"
#include "html/sanitize.h"

namespace kavelu::conversion {

namespace {

// Both sides of the comparison pass through here, so the source "graph TD" matches the block text
// "graph TD\n". Other trailing white space still counts as a difference.
std::string_view without_final_line_feeds(std::string_view s)
{
    while (!s.empty() && s.back() == '\n')
        s.remove_suffix(1);
    return s;
}

struct Substitution {
    const std::vector<Diagram>& diagrams;
    std::vector<LocalizedMessage>& warnings;
    bool warned = false;

    // The picture of a diagram block, or none when it stays code.
    std::optional<ModelNode> picture(const Diagram& d)
    {
        std::string_view svg = skip_unicode_space(d.svg);
        if (svg.size() > 3 && svg.starts_with("<svg")) {
            auto checked = html::sanitize_svg(d.svg);
            if (checked && !checked->svg.empty()) {
                if (checked->removed)
                    warn();
                std::string html = "<figure class=\"diagram\">";
                // Text kept byte for byte keeps the white space before the drawing.
                html += checked->svg;
                html += "</figure>\n";
                return ModelNode::leaf(EventKind::Html, std::move(html));
            }
            // Reached when sanitising gave no result or an empty drawing. The PNG below is still
            // tried.
            warn();
        }
        std::string_view png = d.png;
        if (png.size() >= 22 && png.starts_with("data:image/png;base64,")) {
            ModelTag tag;
            tag.kind = TagKind::Image;
            tag.dest_url = d.png;
            std::vector<ModelNode> alt;
            alt.push_back(ModelNode::text_leaf("mermaid"));
            std::vector<ModelNode> image;
            image.push_back(ModelNode::make(std::move(tag), std::move(alt)));
            return ModelNode::make(TagKind::Paragraph, std::move(image));
        }
        return std::nullopt;
    }

    void warn()
    {
        if (warned)
            return;
        warned = true;
        warnings.push_back(LocalizedMessage("backend.htmlSanitized"));
    }

    void walk(std::vector<ModelNode>& nodes)
    {
        for (auto& n : nodes) {
            if (!n.element)
                continue;
            if (n.tag->kind != TagKind::CodeBlock) {
                walk(n.children);
                continue;
            }
            if (!n.tag->fenced || !is_mermaid_info(n.tag->info))
                continue;
            // This is a copy of the block's text, so the view taken from it stays valid when n is
            // overwritten below.
            std::string text = markdown_inline_text(n.children);
            std::string_view block = without_final_line_feeds(text);
            for (const auto& d : diagrams) {
                if (without_final_line_feeds(d.source) != block)
                    continue;
                if (auto replacement = picture(d))
                    n = std::move(*replacement);
                // The first diagram with this source decides, even when it has no usable picture.
                break;
            }
        }
    }
};

}

bool is_mermaid_info(std::string_view info)
{
    std::string_view rest = skip_unicode_space(info);
    size_t end = 0;
    while (end < rest.size()) {
        // Whole characters are decoded so that a space of several bytes also ends the word.
        auto d = text::decode_utf8_at(rest, end);
        if (is_unicode_space(d.scalar))
            break;
        end += d.length;
    }
    std::string_view word = rest.substr(0, end);
    // Only the first word counts: "Mermaid dark" gives "Mermaid", 7 bytes, and passes, while
    // "mermaidjs" has 9 and fails.
    if (word.size() != 7)
        return false;
    std::string lower(word);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower == "mermaid";
}

void substitute_diagrams(std::vector<ModelNode>& nodes, const std::vector<Diagram>& diagrams,
                         std::vector<LocalizedMessage>& warnings)
{
    if (diagrams.empty())
        return;
    Substitution s { diagrams, warnings };
    s.walk(nodes);
}

}
