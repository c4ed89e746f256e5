// Two texts, cut at the first NUL byte, compared block by block: whatever the
// Markdown, every block of both texts lies in exactly one entry, in order, the
// removed characters stay inside their block, and every restore change lies
// inside the new text; the reply written as text is the reply value written out.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "history/block_compare.h"

using namespace kavelu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view const input(reinterpret_cast<const char*>(data), size);
    auto const cut = input.find('\0');
    // The engine's texts are UTF-8; anything else is mended first, as reading does.
    auto const old_text = text::utf8_lossy(input.substr(0, cut));
    auto const new_text = text::utf8_lossy(cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1));

    auto const comparison = history::compare_texts(old_text, new_text);
    auto const old_blocks = history::split_blocks(old_text);
    auto const new_blocks = history::split_blocks(new_text);
    std::size_t old_seen = 0, new_seen = 0;
    for (auto const& block : comparison.blocks) {
        if (block.old_range && (old_seen >= old_blocks.size() || !(*block.old_range == old_blocks[old_seen++].units)))
            std::abort();
        if (block.new_range && (new_seen >= new_blocks.size() || !(*block.new_range == new_blocks[new_seen++].units)))
            std::abort();
        std::size_t last = 0;
        for (auto const& range : block.removed_chars) {
            if (range.from < last || range.to <= range.from || range.to > text::utf16_length(block.text))
                std::abort();
            last = range.to + 1;
        }
    }
    if (old_seen != old_blocks.size() || new_seen != new_blocks.size())
        std::abort();

    if (history::write_comparison_text(comparison) != history::write_comparison(comparison).dump())
        std::abort();

    auto const new_length = text::utf16_length(new_text);
    for (std::size_t i = 0; i <= comparison.blocks.size(); ++i) {
        auto const change = history::block_restore_change(comparison.blocks, old_text, i);
        if (change && (change->from > change->to || change->to > new_length))
            std::abort();
    }
    return 0;
}
