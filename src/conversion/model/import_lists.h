#pragma once

#include <cstdint>
#include <vector>

#include "conversion/model/model.h"

namespace kavelu::conversion {

/// Places one imported list paragraph: at depth 0 it continues the last list when that
/// is of its kind (ordered or bulleted) and opens a new one otherwise; deeper, it goes
/// into the last item of the last list, with scaffolding lists made where none is.
void push_import_list_item(std::vector<ModelNode>& nodes, unsigned depth, bool ordered, uint64_t start,
                           ModelNode paragraph);

}
