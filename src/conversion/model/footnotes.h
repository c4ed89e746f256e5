#pragma once

#include <string>
#include <vector>

#include "conversion/model/model.h"

namespace kavelu::conversion {

/// Appends the label of each footnote reference among the nodes, in document order,
/// unless the list holds it already (labels compared byte for byte).
void collect_footnote_labels(const std::vector<ModelNode>& nodes, std::vector<std::string>& labels);

/// Replaces each footnote reference's label by its number: one more than the position
/// of its label in `order`.
void renumber_footnote_refs(std::vector<ModelNode>& nodes, const std::vector<std::string>& order);

/// One footnote ready for a writer.
struct NumberedNote {
    uint64_t number = 1;
    std::vector<ModelNode> content;
};

/// Takes the footnote definitions out of the model and numbers the references in the
/// order of first citation (labels compared lower-cased). Returns the cited notes by
/// number; a label's first definition wins, uncited definitions are dropped.
std::vector<NumberedNote> number_footnotes(ConversionModel& model);

/// The same, except that definitions nothing cites are kept: their numbers follow the
/// cited ones, in the order of the definitions.
std::vector<NumberedNote> number_all_footnotes(ConversionModel& model);

/// Appends the notes at the end of the model: a bold title paragraph, then each
/// note's blocks with its number leading the first paragraph. Nothing for no notes.
void append_notes_section(ConversionModel& model, const std::string& title, std::vector<NumberedNote> notes);

}
