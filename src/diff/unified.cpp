#include "diff/unified.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <unordered_map>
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

// Lines are compared as small numbers: equal lines share one.
struct Interned {
    std::vector<std::uint32_t> old_ids;
    std::vector<std::uint32_t> new_ids;
};

Interned intern(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines)
{
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve(old_lines.size() + new_lines.size());
    auto number = [&](const std::vector<std::string_view>& lines) {
        std::vector<std::uint32_t> out;
        out.reserve(lines.size());
        for (auto line : lines)
            out.push_back(ids.try_emplace(line, static_cast<std::uint32_t>(ids.size())).first->second);
        return out;
    };
    Interned interned;
    interned.old_ids = number(old_lines);
    interned.new_ids = number(new_lines);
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
    auto const ids = intern(old_lines, new_lines);
    auto const script = diff<std::uint32_t>(std::span<const std::uint32_t>(ids.old_ids), std::span<const std::uint32_t>(ids.new_ids), deadline);

    std::vector<Change> changes;
    for (auto const& step : script) {
        if (step.kind == OperationKind::Equal)
            continue;
        Change change { step.old_index, step.old_index + step.old_length, step.new_index, step.new_index + step.new_length };
        // Steps that touch (a deletion next to an insertion) form one change.
        if (!changes.empty() && changes.back().old_end == change.old_start && changes.back().new_end == change.new_start) {
            changes.back().old_end = change.old_end;
            changes.back().new_end = change.new_end;
        } else {
            changes.push_back(change);
        }
    }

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
