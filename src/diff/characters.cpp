/*
 * Compares two UTF-8 texts by character and returns an edit script whose positions and lengths
 * count characters, not bytes. The middle's script starts at zero, so it is shifted past the
 * common head before the equal runs at both ends are added around it.
 */
#include "diff/characters.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/utf8.h"
#include "diff/myers.h"

namespace kavelu::diff {

std::u32string scalar_values(std::string_view text)
{
    // A character takes at least one byte, so the byte count is enough room; the surplus is cut
    // off at the end.
    std::u32string out(text.size(), U'\0');
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        auto const lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out[count++] = lead;
            ++i;
            continue;
        }
        std::size_t const length = text::utf8_sequence_length(text, i);
        if (length == 0) {
            // An invalid byte becomes a value of its own, FF giving DCFF. These values lie in the
            // surrogate range, which valid UTF-8 cannot encode, so a bad byte never equals a real
            // character.
            out[count++] = 0xDC00u + lead;
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte. For C3 A9 the mask is 1F, leaving 3; shifted by
        // six and joined with 29 hex it gives E9, "é".
        char32_t value = lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out[count++] = value;
        i += length;
    }
    out.resize(count);
    return out;
}

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t count_scalars(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += !is_continuation(c);
    return count;
}

}

std::pair<std::size_t, std::size_t> common_ends(std::string_view a, std::string_view b)
{
    std::size_t const shorter = std::min(a.size(), b.size());
    std::size_t head = 0;
    // Eight bytes at a time while they match; the next loop finds the exact end.
    while (head + 8 <= shorter && std::memcmp(a.data() + head, b.data() + head, 8) == 0)
        head += 8;
    while (head < shorter && a[head] == b[head])
        ++head;
    // Steps back when the cut falls inside a character in either text: "é" (C3 A9) and "è" (C3 A8)
    // share C3, but the head returns to 0.
    while (head > 0 && ((head < a.size() && is_continuation(a[head])) || (head < b.size() && is_continuation(b[head]))))
        --head;
    std::size_t tail = 0;
    // Bounded by what the head left over, so the two never overlap: "aa" and "aaa" give head 2 and
    // tail 0.
    while (tail + 8 <= shorter - head && std::memcmp(a.data() + a.size() - tail - 8, b.data() + b.size() - tail - 8, 8) == 0)
        tail += 8;
    while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    // A tail must not begin with a continuation byte: "é" (C3 A9) and "©" (C2 A9) share only A9,
    // so the tail shrinks to 0.
    while (tail > 0 && (is_continuation(a[a.size() - tail]) || is_continuation(b[b.size() - tail])))
        --tail;
    return { head, tail };
}

// The common head and tail are found on the bytes, cut back to whole characters,
// so only the stretch that differs is decoded and searched: an edit in the middle
// of a long text costs little more than reading it once.
std::vector<Operation> diff_characters(std::string_view old_text, std::string_view new_text, Deadline deadline)
{
    auto const [head, tail] = common_ends(old_text, new_text);

    auto const old_middle = scalar_values(old_text.substr(head, old_text.size() - head - tail));
    auto const new_middle = scalar_values(new_text.substr(head, new_text.size() - head - tail));
    auto middle = diff<char32_t>(std::span<const char32_t>(old_middle), std::span<const char32_t>(new_middle), deadline);

    std::size_t const head_chars = count_scalars(old_text.substr(0, head));
    std::size_t const tail_chars = count_scalars(old_text.substr(old_text.size() - tail));
    std::vector<Operation> script;
    script.reserve(middle.size() + 2);
    if (head_chars > 0)
        script.push_back({ OperationKind::Equal, 0, head_chars, 0, head_chars });
    for (auto operation : middle) {
        operation.old_index += head_chars;
        operation.new_index += head_chars;
        // Joins touching equal runs, so the script has no two in a row where the head meets the
        // middle.
        if (operation.kind == OperationKind::Equal && !script.empty() && script.back().kind == OperationKind::Equal) {
            script.back().old_length += operation.old_length;
            script.back().new_length += operation.new_length;
            continue;
        }
        script.push_back(operation);
    }
    if (tail_chars > 0) {
        // The tail begins after the head and the whole middle, whose length may differ between the
        // texts.
        std::size_t const old_at = head_chars + old_middle.size();
        std::size_t const new_at = head_chars + new_middle.size();
        if (!script.empty() && script.back().kind == OperationKind::Equal) {
            script.back().old_length += tail_chars;
            script.back().new_length += tail_chars;
        } else {
            script.push_back({ OperationKind::Equal, old_at, tail_chars, new_at, tail_chars });
        }
    }
    return script;
}

}
