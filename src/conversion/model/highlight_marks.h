#pragma once

#include <vector>

#include "conversion/model/model.h"

namespace kavelu::conversion {

/// Turns "==text==" among the siblings of each list into the inline HTML leaves
/// "<mark>" and "</mark>" around the text; code is left alone, and a highlight never
/// crosses the edge of an element.
void convert_highlight_marks(std::vector<ModelNode>& nodes);

}
