#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "conversion/model/model.h"

namespace kavelu::conversion {

/// A diagram the front end drew: its source as read from the document and its picture
/// as SVG text or as a PNG data URL (either may be empty).
struct Diagram {
    std::string source;
    std::string svg;
    std::string png;
};

/// Replaces each Mermaid code block whose text matches a diagram's source by its
/// picture: the SVG, sanitised, in a `<figure class="diagram">` HTML leaf, else the
/// PNG as an image paragraph; without a usable picture the block stays code. One
/// "backend.htmlSanitized" warning when sanitising removed anything.
void substitute_diagrams(std::vector<ModelNode>& nodes, const std::vector<Diagram>& diagrams,
                         std::vector<LocalizedMessage>& warnings);

/// Whether a fenced code block's info text names a Mermaid diagram.
bool is_mermaid_info(std::string_view info);

}
