/*
 * Totals the items a script adds and removes; replacing 2 items by 3 counts 3 added and 2 removed.
 */
#include "diff/operation.h"

namespace kavelu::diff {

ChangeCounts count_changes(const std::vector<Operation>& script)
{
    ChangeCounts counts;
    for (auto const& operation : script) {
        if (operation.kind == OperationKind::Equal)
            continue;
        counts.added += operation.new_length;
        counts.removed += operation.old_length;
    }
    return counts;
}

}
