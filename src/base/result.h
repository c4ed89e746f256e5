#pragma once

#include <expected>
#include <utility>

#include "base/error.h"

namespace kavelu {

/// What every engine operation returns: its value, or the one engine error it failed with.
template<typename T>
using Result = std::expected<T, Error>;

/// Wraps an error for returning from a function that gives a `Result`.
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}

/// Evaluates a `Result` (or any std::expected whose error converts to the caller's);
/// on failure returns that error from the enclosing function, else yields the value.
#define TRY(expression)                                                      \
    ({                                                                       \
        auto&& kavelu_try_result_ = (expression);                            \
        if (!kavelu_try_result_)                                             \
            return std::unexpected(std::move(kavelu_try_result_).error());   \
        std::move(kavelu_try_result_).value();                               \
    })
