#pragma once

#include <optional>
#include <thread>

#include "base/result.h"

namespace kavelu::ai {

/// Runs `work` on a thread of its own and waits for it. A thread that cannot start
/// fails with `Invalid` "failed to spawn thread"; one that ends by a fault instead of
/// returning answers "backend.aiConnect".
template<typename T, typename Work>
Result<T> on_waited_thread(Work&& work)
{
    std::optional<Result<T>> result;
    try {
        std::thread thread([&] {
            try {
                result.emplace(work());
            } catch (...) {
                result.reset();
            }
        });
        thread.join();
    } catch (...) {
        return fail(Error::invalid("failed to spawn thread"));
    }
    if (!result)
        return fail(localized_error("backend.aiConnect"));
    return std::move(*result);
}

}
