#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "conversion/model/footnotes.h"

namespace kavelu::conversion {

/// Footnote definitions by label.
using FootnoteDefinitions = std::map<std::string, std::vector<ModelNode>>;

/// A walk over footnote definitions that yields those no reference cites. The
/// definitions must outlive it; the cited labels are copied.
class UncitedNoteWalk {
public:
    /// `cited`: the labels the document's references carry, repeats allowed.
    UncitedNoteWalk(const FootnoteDefinitions& definitions, const std::vector<std::string>& cited);

private:
    friend std::optional<NumberedNote> next_uncited_note(UncitedNoteWalk& walk);
    const FootnoteDefinitions& m_definitions;
    std::unordered_set<std::string> m_cited;
    FootnoteDefinitions::const_iterator m_at;
};

/// A label read as a note number: an optional "+" and decimal digits; anything else,
/// and a value past 64 bits, is 0.
std::uint64_t note_label_number(std::string_view label);

/// The next definition, in the map's order, whose label equals no cited label byte for
/// byte, with its label's number and a copy of its content; none at the end.
std::optional<NumberedNote> next_uncited_note(UncitedNoteWalk& walk);

/// Takes every definition no cited label names out of the map and returns them sorted
/// by number (a stable sort), ready for the notes section.
std::vector<NumberedNote> take_uncited_notes(FootnoteDefinitions& definitions, const std::vector<std::string>& cited);

}
