/*
 * Marks Thai word boundaries with zero-width spaces, giving a word processor places to break
 * lines.
 */
#include "conversion/thai/thai_pass.h"

#include <algorithm>

#include "text/thai_breaks.h"

namespace kavelu::conversion {

namespace {

constexpr char32_t ZeroWidthSpace = 0x200B;

bool thai_admits(const ModelTag&) { return true; }

}

std::vector<TextEdit> thai_closure(const std::u32string& run)
{
    std::vector<TextEdit> edits;
    if (std::none_of(run.begin(), run.end(), text::is_thai_letter))
        return edits;
    // Each edit replaces the character at a boundary with a zero-width space and that same
    // character, so no text is lost.
    for (size_t at : text::thai_word_breaks(run, false))
        edits.push_back({ at, at + 1, std::u32string { ZeroWidthSpace, run[at] } });
    return edits;
}

void apply_thai_breaks(std::vector<ModelNode>& nodes)
{
    map_text_nodes(nodes, thai_closure, thai_admits);
}

}
