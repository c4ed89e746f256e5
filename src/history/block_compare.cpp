#include "history/block_compare.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <span>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/utf8.h"
#include "text/white_space.h"
#include "diff/characters.h"
#include "diff/myers.h"
#include "history/parallel_parts.h"

namespace kavelu::history {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t ParallelSplitBytes = 256 * 1024;
// From this size on, a text is cut into blocks in two halves side by side.
constexpr std::size_t ParallelHalvesBytes = 512 * 1024;
// Below this many changed pairs, their character passes are not worth a thread.
constexpr std::size_t ParallelPairs = 512;
constexpr unsigned MostPairThreads = 4;
// Below this many bytes of block texts, a reply is written on one thread.
constexpr std::size_t ParallelWriteBytes = 512 * 1024;

// How many bytes of a word have their top bit set, the word holding no other bits;
// without a population count instruction in the target's base set.
constexpr std::size_t marked_bytes(std::uint64_t high_bits)
{
    return static_cast<std::size_t>(((high_bits >> 7) * 0x0101010101010101ull) >> 56);
}

// The UTF-16 units of well-formed UTF-8, sixteen or eight bytes at a time: every
// byte but a continuation byte is one unit, a four-byte lead one more.
std::size_t fast_utf16_length(std::string_view text)
{
    constexpr std::uint64_t High = 0x8080808080808080ull;
    std::size_t units = 0, i = 0;
#if defined(__SSE2__)
    // As signed bytes, a lead or ASCII byte is above 0xBF and a four-byte lead
    // above 0xEF and below zero; each lane counts its own, at most two a step, so
    // 127 steps fit in a byte before the lanes are summed.
    __m128i const after_continuation = _mm_set1_epi8(static_cast<char>(0xBF));
    __m128i const after_three = _mm_set1_epi8(static_cast<char>(0xEF));
    __m128i const zero = _mm_setzero_si128();
    __m128i sums = zero;
    while (i + 16 <= text.size()) {
        __m128i counts = zero;
        for (int step = 0; step < 127 && i + 16 <= text.size(); ++step, i += 16) {
            __m128i const bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            __m128i const unit = _mm_cmpgt_epi8(bytes, after_continuation);
            __m128i const four = _mm_and_si128(_mm_cmpgt_epi8(bytes, after_three), _mm_cmplt_epi8(bytes, zero));
            counts = _mm_sub_epi8(_mm_sub_epi8(counts, unit), four);
        }
        sums = _mm_add_epi64(sums, _mm_sad_epu8(counts, zero));
    }
    units = static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) + static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        std::uint64_t const continuation = word & ~(word << 1) & High;
        std::uint64_t const four = word & (word << 1) & (word << 2) & (word << 3) & High;
        units += 8 - marked_bytes(continuation) + marked_bytes(four);
    }
    return units + text::utf16_length(text.substr(i));
}

// A 64-bit hash of a block's text, eight bytes a step. Equal hashes only say that
// two texts may be equal; the texts are compared before they are taken as one.
std::uint64_t block_hash(std::string_view text)
{
    constexpr std::uint64_t Multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = text.size() * Multiplier;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        hash = (std::rotl(hash, 23) ^ word) * Multiplier;
    }
    if (i < text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, text.size() - i);
        hash = (std::rotl(hash, 23) ^ word) * Multiplier;
    }
    return hash ^ (hash >> 29);
}

// The length of the sequence at `at`; a byte that starts none counts alone, as
// the character comparison counts it.
std::size_t sequence_length(std::string_view text, std::size_t at)
{
    if (static_cast<unsigned char>(text[at]) < 0x80)
        return 1;
    return std::max<std::size_t>(1, text::utf8_sequence_length(text, at));
}

bool all_white_space(std::string_view text)
{
    return text::trim_start_white_space(text).empty();
}

std::size_t leading_indent(std::string_view line)
{
    std::size_t indent = 0;
    while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t'))
        ++indent;
    return indent;
}

std::size_t run_of(std::string_view text, char c)
{
    std::size_t run = 0;
    while (run < text.size() && text[run] == c)
        ++run;
    return run;
}

bool starts_ordered_marker(std::string_view rest)
{
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    if (digits < 1 || digits > 9 || digits + 1 >= rest.size())
        return false;
    return (rest[digits] == '.' || rest[digits] == ')') && rest[digits + 1] == ' ';
}

// A line closes a fence of `run` markers when, after any indent, it holds at
// least as many markers and nothing but white space after them.
bool closes_fence(std::string_view line, char marker, std::size_t run)
{
    auto const rest = line.substr(leading_indent(line));
    auto const closing = run_of(rest, marker);
    return closing >= run && all_white_space(rest.substr(closing));
}

// The UTF-16 offset of each character boundary met while walking a text forward.
class UnitWalk {
public:
    explicit UnitWalk(std::string_view text)
        : m_text(text)
    {
    }

    std::size_t units_at_char(std::size_t index)
    {
        while (m_chars < index && m_byte < m_text.size()) {
            auto const length = sequence_length(m_text, m_byte);
            m_units += length == 4 ? 2 : 1;
            m_byte += length;
            ++m_chars;
        }
        return m_units;
    }

private:
    std::string_view m_text;
    std::size_t m_byte = 0;
    std::size_t m_chars = 0;
    std::size_t m_units = 0;
};

std::vector<UnitRange> removed_characters(std::string_view old_block, std::string_view new_block, bool old_well_formed, diff::Deadline deadline)
{
    // Most edits of a paragraph only insert or only delete in one place: once the
    // common ends are trimmed, one side is empty and what was removed is the other,
    // with no search. Counting units on bytes holds for well-formed text only.
    auto const [head, tail] = diff::common_ends(old_block, new_block);
    if (old_well_formed && (old_block.size() == head + tail || new_block.size() == head + tail)) {
        if (old_block.size() == head + tail)
            return {};
        auto const from = fast_utf16_length(old_block.substr(0, head));
        return { { from, from + fast_utf16_length(old_block.substr(head, old_block.size() - head - tail)) } };
    }
    auto const script = diff::diff_characters(old_block, new_block, deadline);
    std::vector<UnitRange> ranges;
    UnitWalk walk(old_block);
    for (auto const& operation : script) {
        if (operation.kind != diff::OperationKind::Delete && operation.kind != diff::OperationKind::Replace)
            continue;
        if (operation.old_length == 0)
            continue;
        auto const from = walk.units_at_char(operation.old_index);
        auto const to = walk.units_at_char(operation.old_index + operation.old_length);
        if (!ranges.empty() && ranges.back().to == from)
            ranges.back().to = to;
        else
            ranges.push_back({ from, to });
    }
    return ranges;
}

// Block texts as small numbers, equal texts equal numbers, so the block pass
// compares integers instead of whole paragraphs. Blocks meet by their hashes in
// an open table; two blocks get one number only when their texts are equal too,
// so a collision of hashes never pairs different blocks.
class BlockNumbers {
public:
    explicit BlockNumbers(std::size_t blocks)
        : m_slots(std::bit_ceil(std::max<std::size_t>(16, blocks * 2)))
    {
    }

    std::vector<std::uint32_t> tokens(const HashedBlocks& hashed)
    {
        std::vector<std::uint32_t> tokens;
        tokens.reserve(hashed.blocks.size());
        for (std::size_t i = 0; i < hashed.blocks.size(); ++i)
            tokens.push_back(number(hashed.hashes[i], hashed.blocks[i].text));
        return tokens;
    }

    std::size_t size() const { return m_count; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::string_view text;
        std::uint32_t number = 0;
        bool used = false;
    };

    std::uint32_t number(std::uint64_t hash, std::string_view text)
    {
        std::size_t const mask = m_slots.size() - 1;
        for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
            auto& slot = m_slots[at];
            if (!slot.used) {
                slot = { hash, text, static_cast<std::uint32_t>(m_count++), true };
                return slot.number;
            }
            if (slot.hash == hash && slot.text == text)
                return slot.number;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};

// The block script. A block that only one text has can never be part of a
// common run, so such blocks are set aside before the search and the longest
// common runs stay what they were: a text whose paragraphs all changed costs
// one pass instead of the search's worst case.
std::vector<diff::Operation> block_script(const std::vector<std::uint32_t>& old_tokens, const std::vector<std::uint32_t>& new_tokens,
                                          std::size_t kinds, diff::Deadline deadline)
{
    std::vector<std::uint8_t> in_old(kinds, 0), in_new(kinds, 0);
    for (auto token : old_tokens)
        in_old[token] = 1;
    for (auto token : new_tokens)
        in_new[token] = 1;
    std::vector<std::uint32_t> old_kept, new_kept;
    std::vector<std::size_t> old_at, new_at;
    for (std::size_t i = 0; i < old_tokens.size(); ++i) {
        if (in_new[old_tokens[i]]) {
            old_kept.push_back(old_tokens[i]);
            old_at.push_back(i);
        }
    }
    for (std::size_t j = 0; j < new_tokens.size(); ++j) {
        if (in_old[new_tokens[j]]) {
            new_kept.push_back(new_tokens[j]);
            new_at.push_back(j);
        }
    }
    auto const kept = diff::diff<std::uint32_t>(std::span<const std::uint32_t>(old_kept), std::span<const std::uint32_t>(new_kept), deadline);

    diff::detail::ScriptBuilder builder;
    std::size_t old_next = 0, new_next = 0;
    for (auto const& operation : kept) {
        if (operation.kind != diff::OperationKind::Equal)
            continue;
        for (std::size_t k = 0; k < operation.old_length; ++k) {
            auto const i = old_at[operation.old_index + k], j = new_at[operation.new_index + k];
            builder.remove(old_next, i - old_next);
            builder.insert(new_next, j - new_next);
            builder.equal(i, j, 1);
            old_next = i + 1;
            new_next = j + 1;
        }
    }
    builder.remove(old_next, old_tokens.size() - old_next);
    builder.insert(new_next, new_tokens.size() - new_next);
    return builder.finish();
}

// The byte offset reached by walking whole characters until `units` are
// covered; an offset past the end is the end.
std::size_t byte_at_units(std::string_view text, std::size_t units)
{
    std::size_t byte = 0, walked = 0;
    while (walked < units && byte < text.size()) {
        auto const length = sequence_length(text, byte);
        walked += length == 4 ? 2 : 1;
        byte += length;
    }
    return byte;
}

// The old text's white space between two blocks when it holds a line break,
// else one blank line.
std::string old_gap(std::string_view old_text, std::size_t from, std::size_t to)
{
    auto const a = byte_at_units(old_text, from);
    auto const b = byte_at_units(old_text, to);
    if (b >= a) {
        auto const stretch = old_text.substr(a, b - a);
        if (stretch.find('\n') != std::string_view::npos && all_white_space(stretch))
            return std::string(stretch);
    }
    return "\n\n";
}

void append_number(std::string& out, std::uint64_t value)
{
    char digits[24];
    auto const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void append_range(std::string& out, const std::optional<UnitRange>& range)
{
    if (!range) {
        out += "null";
        return;
    }
    out += '[';
    append_number(out, range->from);
    out += ',';
    append_number(out, range->to);
    out += ']';
}

nlohmann::json range_json(const std::optional<UnitRange>& range)
{
    if (!range)
        return nullptr;
    return nlohmann::json::array({ range->from, range->to });
}

}

LineKind block_line_kind(std::string_view line)
{
    using Tag = LineKind::Tag;
    if (line.empty())
        return { Tag::Blank };
    auto const indent = leading_indent(line);
    auto const rest = line.substr(indent);
    if (all_white_space(rest))
        return { Tag::Blank };
    if (indent < 4) {
        for (char marker : { '`', '~' }) {
            auto const run = run_of(rest, marker);
            if (run >= 3)
                return { Tag::Fence, marker, run };
        }
    }
    if (rest.front() == '|')
        return { Tag::TableRow };
    if (indent < 4) {
        auto const run = run_of(rest, '#');
        if (run >= 1 && run <= 6 && (run == rest.size() || rest[run] == ' ' || rest[run] == '\t'))
            return { Tag::Heading };
    }
    if (rest.size() >= 2 && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+') && rest[1] == ' ')
        return { Tag::ListItem, 0, 0, indent };
    if (starts_ordered_marker(rest))
        return { Tag::ListItem, 0, 0, indent };
    return { Tag::Text };
}

std::vector<TextLine> split_lines(std::string_view text)
{
    std::vector<TextLine> lines;
    std::size_t start = 0, units = 0;
    while (true) {
        auto const end = std::min(text.find('\n', start), text.size());
        auto const line = text.substr(start, end - start);
        auto const length = fast_utf16_length(line);
        lines.push_back({ line, start, { units, units + length } });
        if (end == text.size())
            break;
        units += length + 1;
        start = end + 1;
    }
    return lines;
}

std::vector<TextBlock> split_blocks(std::string_view text)
{
    using Tag = LineKind::Tag;
    std::size_t const size = text.size();
    // Lines are read one at a time with one line's look ahead, and the UTF-16
    // units counted in whole stretches at block edges: no table of every line.
    auto line_end = [&](std::size_t start) {
        auto const* found = static_cast<const char*>(std::memchr(text.data() + start, '\n', size - start));
        return found ? static_cast<std::size_t>(found - text.data()) : size;
    };
    auto line_at = [&](std::size_t start, std::size_t end) { return text.substr(start, end - start); };
    std::size_t counted = 0, units = 0;
    auto units_at = [&](std::size_t byte) {
        units += fast_utf16_length(text.substr(counted, byte - counted));
        counted = byte;
        return units;
    };

    std::vector<TextBlock> blocks;
    std::size_t start = 0;
    while (true) {
        auto const end = line_end(start);
        auto const kind = block_line_kind(line_at(start, end));
        // The block's last line ends at `last`; the line after it, if any, starts at `last + 1`.
        std::size_t last = end;
        auto extend = [&](auto&& belongs) {
            while (last < size) {
                auto const next = last + 1;
                auto const next_end = line_end(next);
                if (!belongs(line_at(next, next_end)))
                    break;
                last = next_end;
            }
        };
        switch (kind.tag) {
        case Tag::Blank:
            break;
        case Tag::Fence:
            while (last < size) {
                auto const next = last + 1;
                last = line_end(next);
                if (closes_fence(line_at(next, last), kind.marker, kind.run))
                    break;
            }
            break;
        case Tag::TableRow:
            extend([](std::string_view line) { return block_line_kind(line).tag == Tag::TableRow; });
            break;
        case Tag::Heading:
            break;
        case Tag::ListItem:
            extend([&](std::string_view line) {
                auto const next = block_line_kind(line).tag;
                return next == Tag::Text || (next != Tag::Blank && leading_indent(line) > kind.indent);
            });
            break;
        case Tag::Text:
            extend([](std::string_view line) { return block_line_kind(line).tag == Tag::Text; });
            break;
        }
        if (kind.tag != Tag::Blank) {
            auto const from = units_at(start);
            blocks.push_back({ line_at(start, last), start, { from, units_at(last) } });
        }
        if (last >= size)
            break;
        start = last + 1;
    }
    return blocks;
}

namespace {

HashedBlocks hash_blocks_in_order(std::string_view text)
{
    HashedBlocks hashed { split_blocks(text), {} };
    hashed.hashes.reserve(hashed.blocks.size());
    for (auto const& block : hashed.blocks)
        hashed.hashes.push_back(block_hash(block.text));
    return hashed;
}

// Whether the block is a fence that its own lines never close, so that it ran on
// to the end of the text it was cut from.
bool open_fence(const TextBlock& block)
{
    auto const first_end = std::min(block.text.find('\n'), block.text.size());
    auto const kind = block_line_kind(block.text.substr(0, first_end));
    if (kind.tag != LineKind::Tag::Fence)
        return false;
    if (first_end == block.text.size())
        return true;
    auto const last_start = block.text.rfind('\n') + 1;
    return last_start <= first_end || !closes_fence(block.text.substr(last_start), kind.marker, kind.run);
}

}

HashedBlocks hash_blocks(std::string_view text)
{
    // A long text is cut in two after a blank line near its middle and each half is
    // cut into blocks on its own thread. A blank line ends every block but a fence,
    // so the halves' blocks are the whole text's unless the first half ends inside
    // a fence, which the first half's last block shows; then it is cut in one go.
    if (text.size() < ParallelHalvesBytes)
        return hash_blocks_in_order(text);
    auto const blank = text.find("\n\n", text.size() / 2);
    if (blank == std::string_view::npos)
        return hash_blocks_in_order(text);
    std::size_t const second_start = blank + 2;
    HashedBlocks first, second;
    run_parts(2, [&](unsigned part) {
        if (part == 0)
            first = hash_blocks_in_order(text.substr(0, blank + 1));
        else
            second = hash_blocks_in_order(text.substr(second_start));
    });
    if (!first.blocks.empty() && open_fence(first.blocks.back()))
        return hash_blocks_in_order(text);
    std::size_t const counted = first.blocks.empty() ? 0 : first.blocks.back().byte_start + first.blocks.back().text.size();
    std::size_t const units = (first.blocks.empty() ? 0 : first.blocks.back().units.to) + fast_utf16_length(text.substr(counted, second_start - counted));
    first.blocks.reserve(first.blocks.size() + second.blocks.size());
    for (auto block : second.blocks) {
        block.byte_start += second_start;
        block.units.from += units;
        block.units.to += units;
        first.blocks.push_back(block);
    }
    first.hashes.insert(first.hashes.end(), second.hashes.begin(), second.hashes.end());
    return first;
}

Comparison compare_texts(std::string_view old_text, std::string_view new_text, const CompareBudget& budget)
{
    // Two long texts are cut and hashed side by side; a short one is not worth a thread.
    HashedBlocks old_hashed, new_hashed;
    if (std::min(old_text.size(), new_text.size()) >= ParallelSplitBytes) {
        run_parts(2, [&](unsigned part) {
            if (part == 0)
                new_hashed = hash_blocks(new_text);
            else
                old_hashed = hash_blocks(old_text);
        });
    } else {
        old_hashed = hash_blocks(old_text);
        new_hashed = hash_blocks(new_text);
    }
    // One pass over the whole old text instead of one check per removed or changed block.
    old_hashed.well_formed = text::is_valid_utf8(old_text);
    return compare_blocks(old_hashed, new_hashed, budget);
}

Comparison compare_blocks(const HashedBlocks& old_hashed, const HashedBlocks& new_hashed, const CompareBudget& budget)
{
    auto const start = Clock::now();
    auto const overall_end = start + budget.overall;

    auto const& old_blocks = old_hashed.blocks;
    auto const& new_blocks = new_hashed.blocks;
    BlockNumbers numbers(old_blocks.size() + new_blocks.size());
    auto const old_tokens = numbers.tokens(old_hashed);
    auto const new_tokens = numbers.tokens(new_hashed);
    auto const script = block_script(old_tokens, new_tokens, numbers.size(), diff::Deadline(std::min(start + budget.blocks, overall_end)));

    Comparison comparison;
    comparison.old_well_formed = old_hashed.well_formed;
    auto& blocks = comparison.blocks;
    blocks.reserve(std::max(old_blocks.size(), new_blocks.size()));
    auto same = [&](const TextBlock& a, const TextBlock& b) {
        blocks.push_back({ BlockStatus::Same, a.units, b.units, {}, {} });
    };
    auto removed = [&](const TextBlock& a) {
        blocks.push_back({ BlockStatus::Removed, a.units, std::nullopt, std::string(a.text), {} });
    };
    auto added = [&](const TextBlock& b) {
        blocks.push_back({ BlockStatus::Added, std::nullopt, b.units, std::string(b.text), {} });
    };
    // A changed pair's characters are compared once every entry is in place, so
    // that many pairs can be compared on several threads.
    struct Pair {
        std::size_t entry;
        const TextBlock* old_block;
        const TextBlock* new_block;
    };
    std::vector<Pair> pairs;
    auto changed = [&](const TextBlock& a, const TextBlock& b) {
        pairs.push_back({ blocks.size(), &a, &b });
        blocks.push_back({ BlockStatus::Changed, a.units, b.units, {}, {} });
    };

    for (auto const& operation : script) {
        auto const old_at = operation.old_index, new_at = operation.new_index;
        switch (operation.kind) {
        case diff::OperationKind::Equal:
            for (std::size_t k = 0; k < operation.old_length; ++k)
                same(old_blocks[old_at + k], new_blocks[new_at + k]);
            break;
        case diff::OperationKind::Delete:
            for (std::size_t k = 0; k < operation.old_length; ++k)
                removed(old_blocks[old_at + k]);
            break;
        case diff::OperationKind::Insert:
            for (std::size_t k = 0; k < operation.new_length; ++k)
                added(new_blocks[new_at + k]);
            break;
        case diff::OperationKind::Replace:
            if (operation.old_length == operation.new_length) {
                for (std::size_t k = 0; k < operation.old_length; ++k)
                    changed(old_blocks[old_at + k], new_blocks[new_at + k]);
            } else {
                for (std::size_t k = 0; k < operation.old_length; ++k)
                    removed(old_blocks[old_at + k]);
                for (std::size_t k = 0; k < operation.new_length; ++k)
                    added(new_blocks[new_at + k]);
            }
            break;
        }
    }

    // Each pair has its own budget within the overall one; once the overall one is
    // spent, a pair not yet looked at counts its whole old text as removed.
    auto refine = [&](std::size_t from, std::size_t to) {
        for (std::size_t p = from; p < to; ++p) {
            auto const& pair = pairs[p];
            blocks[pair.entry].text = std::string(pair.old_block->text);
            auto& gone = blocks[pair.entry].removed_chars;
            auto const now = Clock::now();
            if (now >= overall_end) {
                gone.push_back({ 0, pair.old_block->units.to - pair.old_block->units.from });
            } else {
                auto const pair_end = std::min(now + budget.pair, overall_end);
                gone = removed_characters(pair.old_block->text, pair.new_block->text, old_hashed.well_formed, diff::Deadline(pair_end));
            }
        }
    };
    unsigned const threads = pairs.size() < ParallelPairs ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, MostPairThreads);
    if (threads == 1) {
        refine(0, pairs.size());
    } else {
        std::size_t const share = (pairs.size() + threads - 1) / threads;
        run_parts(threads, [&](unsigned t) { refine(std::min(pairs.size(), t * share), std::min(pairs.size(), (t + 1) * share)); });
    }

    for (auto const& block : blocks) {
        switch (block.status) {
        case BlockStatus::Same: ++comparison.summary.same; break;
        case BlockStatus::Removed: ++comparison.summary.removed; break;
        case BlockStatus::Changed: ++comparison.summary.changed; break;
        case BlockStatus::Added: ++comparison.summary.added; break;
        }
    }
    return comparison;
}

std::optional<records::Change> block_restore_change(const std::vector<ComparisonBlock>& blocks, std::string_view old_text, std::size_t index)
{
    if (index >= blocks.size())
        return std::nullopt;
    auto const& entry = blocks[index];
    switch (entry.status) {
    case BlockStatus::Same:
    case BlockStatus::Added:
        return std::nullopt;
    case BlockStatus::Changed:
        return records::Change { entry.new_range->from, entry.new_range->to, entry.text };
    case BlockStatus::Removed:
        break;
    }

    std::optional<std::size_t> previous_end, next_start, anchor;
    for (std::size_t j = index; j-- > 0;) {
        if (!previous_end && blocks[j].old_range)
            previous_end = blocks[j].old_range->to;
        if (blocks[j].status == BlockStatus::Same || blocks[j].status == BlockStatus::Changed) {
            anchor = blocks[j].new_range->to;
            break;
        }
    }
    for (std::size_t j = index + 1; j < blocks.size(); ++j) {
        if (blocks[j].old_range) {
            next_start = blocks[j].old_range->from;
            break;
        }
    }

    if (anchor) {
        auto separator = previous_end ? old_gap(old_text, *previous_end, entry.old_range->from) : std::string("\n\n");
        return records::Change { *anchor, *anchor, separator + entry.text };
    }
    bool const new_has_blocks = std::any_of(blocks.begin(), blocks.end(), [](const ComparisonBlock& block) { return block.new_range.has_value(); });
    if (!new_has_blocks)
        return records::Change { 0, 0, entry.text };
    auto separator = next_start ? old_gap(old_text, entry.old_range->to, *next_start) : std::string("\n\n");
    return records::Change { 0, 0, entry.text + separator };
}

std::string_view block_status_name(BlockStatus status)
{
    switch (status) {
    case BlockStatus::Same: return "same";
    case BlockStatus::Removed: return "removed";
    case BlockStatus::Changed: return "changed";
    case BlockStatus::Added: return "added";
    }
    return "same";
}

nlohmann::json write_comparison(const Comparison& comparison)
{
    auto blocks = nlohmann::json::array();
    for (auto const& block : comparison.blocks) {
        auto removed = nlohmann::json::array();
        for (auto const& range : block.removed_chars)
            removed.push_back(nlohmann::json::array({ range.from, range.to }));
        blocks.push_back({
            { "status", block_status_name(block.status) },
            { "oldRange", range_json(block.old_range) },
            { "newRange", range_json(block.new_range) },
            { "text", block.text },
            { "removedChars", std::move(removed) },
        });
    }
    auto const& summary = comparison.summary;
    return {
        { "blocks", std::move(blocks) },
        { "summary", { { "removed", summary.removed }, { "changed", summary.changed }, { "added", summary.added }, { "same", summary.same } } },
    };
}

std::string write_comparison_text(const Comparison& comparison)
{
    auto const& entries = comparison.blocks;
    // The entries [from, to), each led by a comma but the very first.
    auto write_entries = [&](std::string& out, std::size_t from, std::size_t to) {
        for (std::size_t e = from; e < to; ++e) {
            auto const& block = entries[e];
            out += e == 0 ? "{\"newRange\":" : ",{\"newRange\":";
            append_range(out, block.new_range);
            out += ",\"oldRange\":";
            append_range(out, block.old_range);
            out += ",\"removedChars\":[";
            for (std::size_t k = 0; k < block.removed_chars.size(); ++k) {
                if (k)
                    out += ',';
                append_range(out, block.removed_chars[k]);
            }
            out += "],\"status\":\"";
            out += block_status_name(block.status);
            out += "\",\"text\":";
            if (comparison.old_well_formed && block.status != BlockStatus::Added)
                json::append_json_utf8_string(block.text, out);
            else
                json::append_json_string(block.text, out);
            out += '}';
        }
    };
    // Reserved for the texts and about sixty characters of keys and numbers per
    // entry, so a long reply grows its string once or not at all.
    auto reserve_for = [&](std::size_t from, std::size_t to) {
        std::size_t size = 96;
        for (std::size_t e = from; e < to; ++e)
            size += 72 + entries[e].text.size() + entries[e].removed_chars.size() * 24;
        return size + size / 16;
    };
    std::size_t text_bytes = 0;
    for (auto const& block : entries)
        text_bytes += block.text.size();

    std::string out;
    // Many removed, changed or added texts are written in parts on several threads:
    // checking and escaping their characters is most of the reply's cost.
    unsigned const threads = text_bytes < ParallelWriteBytes ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, MostPairThreads);
    if (threads == 1) {
        out.reserve(reserve_for(0, entries.size()));
        out += "{\"blocks\":[";
        write_entries(out, 0, entries.size());
    } else {
        std::vector<std::string> parts(threads);
        std::size_t const share = (entries.size() + threads - 1) / threads;
        auto write_part = [&](unsigned t) {
            auto const from = std::min(entries.size(), t * share), to = std::min(entries.size(), (t + 1) * share);
            parts[t].reserve(reserve_for(from, to));
            write_entries(parts[t], from, to);
        };
        run_parts(threads, write_part);
        std::size_t size = 96;
        for (auto const& part : parts)
            size += part.size();
        out.reserve(size);
        out += "{\"blocks\":[";
        for (auto const& part : parts)
            out += part;
    }
    auto const& summary = comparison.summary;
    out += "],\"summary\":{\"added\":";
    append_number(out, summary.added);
    out += ",\"changed\":";
    append_number(out, summary.changed);
    out += ",\"removed\":";
    append_number(out, summary.removed);
    out += ",\"same\":";
    append_number(out, summary.same);
    out += "}}";
    return out;
}

}
