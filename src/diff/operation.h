#pragma once

#include <cstddef>
#include <vector>

namespace kavelu::diff {

enum class OperationKind { Equal, Delete, Insert, Replace };

/// One step of an edit script: `old_length` items of the old sequence from
/// `old_index` become `new_length` items of the new sequence from `new_index`.
/// An `Equal` step has both lengths equal; `Delete` has no new items and `Insert`
/// no old ones; `Replace` is a removal directly followed by an insertion.
struct Operation {
    OperationKind kind;
    std::size_t old_index;
    std::size_t old_length;
    std::size_t new_index;
    std::size_t new_length;

    bool operator==(const Operation&) const = default;
};

/// Items inserted and deleted by a script: new-side lengths of inserts and
/// replacements, old-side lengths of deletions and replacements.
struct ChangeCounts {
    std::size_t added = 0;
    std::size_t removed = 0;
};

ChangeCounts count_changes(const std::vector<Operation>& script);

}
