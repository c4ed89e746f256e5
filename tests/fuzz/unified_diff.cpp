// Two texts, cut at the first NUL byte: their unified difference, when not cut,
// applied to the old text gives the new text exactly, and the hunk ranges agree
// with the lines they hold.
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "diff/unified.h"

using namespace kavelu;

namespace {

// The next line of `text` from `at`, its ending included (LF, CR LF or a lone CR).
std::string_view next_line(std::string_view text, std::size_t& at)
{
    // In "a\r\nb" from 0 the scan stops at 1 and the CR LF pair adds 2, giving "a\r\n" and leaving
    // `at` at 3. A last line without an ending stops at the end of the text; from there on the
    // result is empty and `at` stays put.
    std::size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r')
        ++end;
    if (end < text.size())
        end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    auto const line = text.substr(at, end - at);
    at = end;
    return line;
}

// Returns start and length: "3" gives 3 and 1, "3,0" gives 3 and 0. An empty number or any
// character but a digit aborts.
std::pair<std::size_t, std::size_t> parse_range(std::string_view range)
{
    auto number = [](std::string_view digits) {
        if (digits.empty())
            std::abort();
        std::size_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                std::abort();
            value = value * 10 + static_cast<std::size_t>(c - '0');
        }
        return value;
    };
    auto const comma = range.find(',');
    if (comma == std::string_view::npos)
        return { number(range), 1 };
    return { number(range.substr(0, comma)), number(range.substr(comma + 1)) };
}

// A last line without an ending counts too: "a\nb" has 2 lines, "a\n" has 1 and an empty text has
// 0.
std::size_t count_lines(std::string_view text)
{
    std::size_t at = 0, count = 0;
    while (at < text.size()) {
        next_line(text, at);
        ++count;
    }
    return count;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view const input(reinterpret_cast<const char*>(data), size);
    auto const cut = input.find('\0');
    // Without a NUL `cut` is npos, so the whole input becomes the old text and the new text is
    // empty. Both are made UTF-8 before the comparison, and the rebuilt text is later held against
    // these strings, not the raw bytes.
    auto const old_text = text::utf8_lossy(input.substr(0, cut));
    auto const new_text = text::utf8_lossy(cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1));
    auto const result = diff::unified_diff_text(old_text, new_text);
    if (result.truncated)
        return 0;
    std::string_view const patch = result.diff;
    // An empty difference claims that the texts are equal, so that claim is tested.
    if (patch.empty()) {
        if (old_text != new_text)
            std::abort();
        return 0;
    }
    std::size_t at = 0;
    // The left side of || is evaluated first, so each call reads the next header line.
    if (next_line(patch, at) != "--- disk / HEAD\n" || next_line(patch, at) != "+++ Kavelu\n")
        std::abort();

    // old_at is the byte offset and old_line the number of lines already taken from the old text;
    // they must advance together.
    std::size_t old_at = 0, old_line = 0;
    std::string rebuilt;
    std::string_view const no_newline = "\\ No newline at end of file\n";
    while (at < patch.size()) {
        auto const header = next_line(patch, at);
        // "@@ -A +B @@\n", each range "start" (one line) or "start,length".
        if (!header.starts_with("@@ -") || !header.ends_with(" @@\n"))
            std::abort();
        // Cuts 4 bytes off each end: "@@ -3,2 +3,4 @@\n" leaves "3,2 +3,4", which then splits at "
        // +".
        auto const ranges = header.substr(4, header.size() - 8);
        auto const space = ranges.find(" +");
        if (space == std::string_view::npos)
            std::abort();
        auto const [old_start, old_length] = parse_range(ranges.substr(0, space));
        auto const [new_start, new_length] = parse_range(ranges.substr(space + 2));
        (void)new_start;
        // Copy the unchanged lines before the hunk.
        std::size_t const first = old_length == 0 ? old_start : old_start - 1;
        // Starts count from 1, so "-5,2" copies lines up to the 4th. With length 0 the start names
        // the line the insertion follows, so "-5,0" copies 5.
        while (old_line < first) {
            rebuilt += next_line(old_text, old_at);
            ++old_line;
        }
        std::size_t old_seen = 0, new_seen = 0;
        while (old_seen < old_length || new_seen < new_length) {
            if (at >= patch.size())
                std::abort();
            char const mark = patch[at++];
            std::string line(next_line(patch, at));
            // The marker refers to the line just read, whose final newline belongs to the patch
            // and not to the text, so it is taken off before comparing or copying.
            if (patch.substr(at).starts_with(no_newline)) {
                line.pop_back();
                at += no_newline.size();
            }
            // A context line passes through both branches and counts on both sides; a removed line
            // counts only as old, an added one only as new.
            if (mark == ' ' || mark == '-') {
                // Endings are compared too, so a line that differs only in LF against CR LF is a
                // mismatch.
                if (next_line(old_text, old_at) != line)
                    std::abort();
                ++old_line;
                ++old_seen;
            }
            if (mark == ' ' || mark == '+') {
                rebuilt += line;
                ++new_seen;
            }
        }
        // The loop runs until both sides are full, so one side can overrun its length while the
        // other catches up; this catches that.
        if (old_seen != old_length || new_seen != new_length)
            std::abort();
    }
    // What follows the last hunk is unchanged and is copied from where the old text was left.
    rebuilt += std::string_view(old_text).substr(old_at);
    if (rebuilt != new_text || count_lines(rebuilt) != count_lines(new_text))
        std::abort();
    return 0;
}
