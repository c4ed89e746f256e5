#include "diff/unified.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "diff/deadline.h"
#include "diff/myers.h"

namespace kavelu::diff {

namespace {

constexpr std::size_t context_lines = 3;

// Each line keeps its own ending; text after the last ending is a final line.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t const size = text.size();
    char const* data = text.data();
    if (!std::memchr(data, '\r', size)) {
        // Nearly every text ends its lines with LF alone: they are found a block at a time.
        lines.reserve(size / 32 + 1);
        while (start < size) {
            auto const* end = static_cast<char const*>(std::memchr(data + start, '\n', size - start));
            std::size_t const stop = end ? static_cast<std::size_t>(end - data) + 1 : size;
            lines.push_back(text.substr(start, stop - start));
            start = stop;
        }
        return lines;
    }
    for (std::size_t i = 0; i < size; ++i) {
        char const c = data[i];
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
                ++i;
            lines.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < size)
        lines.push_back(text.substr(start));
    return lines;
}

// A line's hash, eight bytes at a time.
std::uint64_t line_hash(std::string_view line)
{
    constexpr std::uint64_t Mix = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = line.size() * Mix;
    const char* at = line.data();
    std::size_t left = line.size();
    auto fold = [&](std::uint64_t word) {
        hash ^= word;
        hash *= Mix;
        hash ^= hash >> 29;
    };
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        fold(word);
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, left);
        fold(word);
    }
    return hash ^ (hash >> 32);
}

// The lines between the common head and tail, compared as small numbers: equal lines
// share one. A line found on one side only can belong to no common run, so it is left
// out of the comparison (every shortest script removes or adds it anyway); `old_at`
// and `new_at` give each compared line's place in its text.
struct Interned {
    std::vector<std::uint32_t> old_ids;
    std::vector<std::uint32_t> new_ids;
    std::vector<std::size_t> old_at;
    std::vector<std::size_t> new_at;
};

Interned intern(std::span<const std::string_view> old_lines, std::span<const std::string_view> new_lines,
                std::size_t head)
{
    // An open table of the distinct lines, each line hashed once. A slot holds its line,
    // so that a probe reads the slot and the text alone; the lines are hashed a batch
    // ahead of their probes and their slots fetched meanwhile, since each probe lands
    // in a table far larger than the processor's caches.
    struct Slot {
        const char* data;
        std::uint32_t size;
        std::uint32_t id;
    };
    constexpr std::uint32_t Empty = UINT32_MAX;
    std::size_t capacity = 16;
    while (capacity < 2 * (old_lines.size() + new_lines.size()))
        capacity *= 2;
    std::vector<Slot> slots(capacity, Slot { nullptr, 0, Empty });
    std::uint32_t distinct = 0;
    std::vector<std::uint32_t> on_old, on_new;
    auto number = [&](std::string_view line, std::uint64_t hash) {
        for (std::size_t i = hash & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
            Slot& slot = slots[i];
            if (slot.id == Empty) {
                slot = { line.data(), static_cast<std::uint32_t>(line.size()), distinct++ };
                on_old.push_back(0);
                on_new.push_back(0);
                return slot.id;
            }
            if (slot.size == line.size() && std::memcmp(slot.data, line.data(), line.size()) == 0)
                return slot.id;
        }
    };
    constexpr std::size_t Batch = 16;
    auto number_all = [&](std::span<const std::string_view> lines, std::vector<std::uint32_t>& ids,
                          std::vector<std::uint32_t>& counts) {
        ids.reserve(lines.size());
        std::uint64_t hashes[Batch];
        for (std::size_t from = 0; from < lines.size(); from += Batch) {
            std::size_t const count = std::min(Batch, lines.size() - from);
            for (std::size_t i = 0; i < count; ++i) {
                hashes[i] = line_hash(lines[from + i]);
                __builtin_prefetch(&slots[hashes[i] & (capacity - 1)]);
            }
            for (std::size_t i = 0; i < count; ++i) {
                ids.push_back(number(lines[from + i], hashes[i]));
                ++counts[ids.back()];
            }
        }
    };
    std::vector<std::uint32_t> old_all, new_all;
    number_all(old_lines, old_all, on_old);
    number_all(new_lines, new_all, on_new);
    Interned interned;
    for (std::size_t i = 0; i < old_all.size(); ++i) {
        if (on_new[old_all[i]] > 0) {
            interned.old_ids.push_back(old_all[i]);
            interned.old_at.push_back(head + i);
        }
    }
    for (std::size_t i = 0; i < new_all.size(); ++i) {
        if (on_old[new_all[i]] > 0) {
            interned.new_ids.push_back(new_all[i]);
            interned.new_at.push_back(head + i);
        }
    }
    return interned;
}

void append_range(std::string& out, std::size_t start, std::size_t length)
{
    if (length == 1) {
        out += std::to_string(start + 1);
        return;
    }
    // An empty range names the line before it.
    out += std::to_string(length == 0 ? start : start + 1);
    out += ',';
    out += std::to_string(length);
}

void append_line(std::string& out, char mark, std::string_view line)
{
    out += mark;
    out += line;
    char const last = line.empty() ? '\0' : line.back();
    if (last != '\n' && last != '\r')
        out += "\n\\ No newline at end of file\n";
}

struct Change {
    std::size_t old_start, old_end, new_start, new_end;
};

// Cuts the text after `limit` scalar values; true when something was cut.
bool cut_to(std::string& text, std::size_t limit)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (count == limit) {
            text.resize(i);
            return true;
        }
        ++count;
    }
    return false;
}

}

UnifiedDiff unified_diff_text(std::string_view old_text, std::string_view new_text)
{
    auto const deadline = Deadline::after(std::chrono::milliseconds(500));
    auto const old_lines = split_lines(old_text);
    auto const new_lines = split_lines(new_text);

    // The common head and tail are equal runs of any shortest script: only the lines
    // between them are compared.
    std::size_t head = 0;
    while (head < old_lines.size() && head < new_lines.size() && old_lines[head] == new_lines[head])
        ++head;
    std::size_t tail = 0;
    while (tail < old_lines.size() - head && tail < new_lines.size() - head
           && old_lines[old_lines.size() - 1 - tail] == new_lines[new_lines.size() - 1 - tail])
        ++tail;
    const std::size_t old_end = old_lines.size() - tail, new_end = new_lines.size() - tail;
    auto const ids = intern(std::span(old_lines).subspan(head, old_end - head),
                            std::span(new_lines).subspan(head, new_end - head), head);
    auto const script = diff<std::uint32_t>(std::span<const std::uint32_t>(ids.old_ids), std::span<const std::uint32_t>(ids.new_ids), deadline);

    // Everything between two lines the script pairs is a change, the lines left out of
    // the comparison included.
    std::vector<Change> changes;
    std::size_t old_at = head, new_at = head;
    auto meet = [&](std::size_t old_line, std::size_t new_line) {
        if (old_line > old_at || new_line > new_at)
            changes.push_back(Change { old_at, old_line, new_at, new_line });
        old_at = old_line + 1;
        new_at = new_line + 1;
    };
    for (auto const& step : script) {
        if (step.kind != OperationKind::Equal)
            continue;
        for (std::size_t i = 0; i < step.old_length; ++i)
            meet(ids.old_at[step.old_index + i], ids.new_at[step.new_index + i]);
    }
    if (old_end > old_at || new_end > new_at)
        changes.push_back(Change { old_at, old_end, new_at, new_end });

    UnifiedDiff result;
    if (changes.empty())
        return result;
    std::string& out = result.diff;
    out += "--- disk / HEAD\n+++ Kavelu\n";
    std::size_t first = 0;
    while (first < changes.size()) {
        // The hunk runs on while the unchanged run to the next change is at
        // most two contexts long.
        std::size_t last = first;
        while (last + 1 < changes.size() && changes[last + 1].old_start - changes[last].old_end <= 2 * context_lines)
            ++last;
        Change const& head = changes[first];
        Change const& tail = changes[last];
        std::size_t const before_limit = first == 0 ? head.old_start : head.old_start - changes[first - 1].old_end;
        std::size_t const before = std::min(context_lines, before_limit);
        std::size_t const after = std::min(context_lines, old_lines.size() - tail.old_end);
        std::size_t const old_start = head.old_start - before;
        std::size_t const new_start = head.new_start - before;
        std::size_t const old_end = tail.old_end + after;
        std::size_t const new_end = tail.new_end + after;

        out += "@@ -";
        append_range(out, old_start, old_end - old_start);
        out += " +";
        append_range(out, new_start, new_end - new_start);
        out += " @@\n";
        std::size_t at = old_start;
        for (std::size_t c = first; c <= last; ++c) {
            for (; at < changes[c].old_start; ++at)
                append_line(out, ' ', old_lines[at]);
            for (std::size_t i = changes[c].old_start; i < changes[c].old_end; ++i)
                append_line(out, '-', old_lines[i]);
            for (std::size_t i = changes[c].new_start; i < changes[c].new_end; ++i)
                append_line(out, '+', new_lines[i]);
            at = changes[c].old_end;
        }
        for (; at < old_end; ++at)
            append_line(out, ' ', old_lines[at]);
        first = last + 1;
    }
    result.truncated = cut_to(out, unified_diff_limit);
    return result;
}

}
