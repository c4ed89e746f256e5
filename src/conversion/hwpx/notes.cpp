/*
 * Separates footnote definitions that are never cited from those that are. take_uncited_notes
 * first walks the map and copies the uncited notes, then sorts them by number, and only then
 * erases them, because the walk holds an iterator into that map.
 */
#include "conversion/hwpx/notes.h"

#include <algorithm>
#include <limits>

namespace kavelu::conversion {

std::uint64_t note_label_number(std::string_view label)
{
    if (label.starts_with('+'))
        label.remove_prefix(1);
    if (label.empty())
        return 0;
    std::uint64_t value = 0;
    for (char c : label) {
        if (c < '0' || c > '9')
            return 0;
        unsigned digit = unsigned(c - '0');
        // Tests before multiplying, so value cannot wrap: 18446744073709551615 still passes, while
        // a final digit of 6 gives 0.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

UncitedNoteWalk::UncitedNoteWalk(const FootnoteDefinitions& definitions, const std::vector<std::string>& cited)
    : m_definitions(definitions), m_cited(cited.begin(), cited.end()), m_at(definitions.begin())
{
}

std::optional<NumberedNote> next_uncited_note(UncitedNoteWalk& walk)
{
    for (; walk.m_at != walk.m_definitions.end(); ++walk.m_at) {
        const auto& [label, content] = *walk.m_at;
        if (walk.m_cited.contains(label))
            continue;
        NumberedNote note { note_label_number(label), content };
        // Steps on before returning, so the next call does not yield the same note again.
        ++walk.m_at;
        return note;
    }
    return std::nullopt;
}

std::vector<NumberedNote> take_uncited_notes(FootnoteDefinitions& definitions, const std::vector<std::string>& cited)
{
    std::vector<NumberedNote> notes;
    UncitedNoteWalk walk { definitions, cited };
    while (auto note = next_uncited_note(walk))
        notes.push_back(std::move(*note));
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    // The views point into cited, which outlives this set.
    std::unordered_set<std::string_view> named(cited.begin(), cited.end());
    std::erase_if(definitions, [&](const auto& entry) { return !named.contains(entry.first); });
    return notes;
}

}
