/*
 * Finds "==" delimiters in the text leaves of one sibling list, pairs them, and rebuilds the list
 * with mark tags in their place. Each delimiter is judged by the characters on both sides, looking
 * into the neighbouring sibling when it stands at the edge of its leaf. Children are converted
 * before their parent's list, and a list without a pair is left as it was.
 */
#include "conversion/model/highlight_marks.h"

#include "base/utf8.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

// One "==" run: the index of its sibling, the byte offset of its first "=", and the roles its
// surroundings allow.
struct Candidate {
    size_t child;
    size_t offset;
    bool opens;
    bool closes;
};

// Needs end > 0. Steps back over UTF-8 continuation bytes to the start of the character that ends
// there.
char32_t last_char(std::string_view s, size_t end)
{
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    return text::decode_utf8_at(s, start).scalar;
}

// Whether what stands before (or after) a delimiter counts as white space.
bool space_before(const std::vector<ModelNode>& nodes, size_t i, size_t offset)
{
    const std::string& t = nodes[i].text;
    if (offset > 0)
        return is_unicode_space(last_char(t, offset));
    // The start of the list counts as white space, so a delimiter there cannot close. A neighbour
    // that is not a text leaf counts as a solid character.
    if (i == 0)
        return true;
    const ModelNode& prev = nodes[i - 1];
    if (!prev.is_leaf(EventKind::Text))
        return false;
    return prev.text.empty() || is_unicode_space(last_char(prev.text, prev.text.size()));
}

bool space_after(const std::vector<ModelNode>& nodes, size_t i, size_t offset)
{
    const std::string& t = nodes[i].text;
    if (offset < t.size())
        return is_unicode_space(text::decode_utf8_at(t, offset).scalar);
    if (i + 1 == nodes.size())
        return true;
    const ModelNode& next = nodes[i + 1];
    if (!next.is_leaf(EventKind::Text))
        return false;
    return next.text.empty() || is_unicode_space(text::decode_utf8_at(next.text, 0).scalar);
}

}

void convert_highlight_marks(std::vector<ModelNode>& nodes)
{
    for (auto& n : nodes)
        if (n.element && n.tag->kind != TagKind::CodeBlock)
            convert_highlight_marks(n.children);

    std::vector<Candidate> candidates;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].is_leaf(EventKind::Text))
            continue;
        const std::string& t = nodes[i].text;
        size_t p = 0;
        while ((p = t.find('=', p)) != std::string::npos) {
            size_t q = t.find_first_not_of('=', p);
            if (q == std::string::npos)
                q = t.size();
            // Runs of any other length stay text as a whole. In "a == b" the run can neither open
            // nor close.
            if (q - p == 2) {
                bool opens = !space_after(nodes, i, q);
                bool closes = !space_before(nodes, i, p);
                if (opens || closes)
                    candidates.push_back({ i, p, opens, closes });
            }
            p = q;
        }
    }
    // Pairs: (index of opener, index of closer) in `candidates`.
    std::vector<std::pair<size_t, bool>> recorded; // candidate index, opening
    bool pending = false;
    size_t opener = 0;
    // An opener takes the next run that can close; openers in between are ignored. In "==a==b=="
    // the first two runs pair and the third, which can only close, stays text.
    for (size_t k = 0; k < candidates.size(); ++k) {
        if (!pending) {
            if (candidates[k].opens) {
                pending = true;
                opener = k;
            }
        } else if (candidates[k].closes) {
            recorded.push_back({ opener, true });
            recorded.push_back({ k, false });
            pending = false;
        }
    }
    if (recorded.empty())
        return;

    std::vector<ModelNode> out;
    out.reserve(nodes.size() + recorded.size() * 2);
    // The recorded entries ascend by sibling and offset, so one cursor serves the whole rebuild.
    size_t r = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (r >= recorded.size() || candidates[recorded[r].first].child != i) {
            out.push_back(std::move(nodes[i]));
            continue;
        }
        const std::string& t = nodes[i].text;
        size_t from = 0;
        // For "a ==b== c" the offsets are 2 and 5, which gives "a ", the opening tag, "b", the
        // closing tag and " c".
        while (r < recorded.size() && candidates[recorded[r].first].child == i) {
            size_t at = candidates[recorded[r].first].offset;
            if (at > from)
                out.push_back(ModelNode::text_leaf(t.substr(from, at - from)));
            out.push_back(ModelNode::leaf(EventKind::InlineHtml, recorded[r].second ? "<mark>" : "</mark>"));
            from = at + 2;
            ++r;
        }
        if (from < t.size())
            out.push_back(ModelNode::text_leaf(t.substr(from)));
    }
    nodes = std::move(out);
}

}
