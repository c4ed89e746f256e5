#pragma once

#include <cstddef>
#include <string>

namespace kavelu::json {

/// A failure of the JSON reader or writer, or of a record reader on top of it.
/// `line` 0 means the failure has no position (buffered values and the writer);
/// failures met while reading JSON text always carry one, lines and columns from 1.
struct Failure {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    /// The message, followed by " at line L column C" when there is a position.
    std::string text() const;

    bool operator==(const Failure&) const = default;
};

}
