#pragma once

#include <exception>
#include <thread>
#include <vector>

namespace kavelu::history {

/// Runs `work(part)` for every part in [0, parts), part 0 on the calling thread and
/// each other on a thread of its own, and returns once all have ended. What a part
/// throws is thrown again here, as if the calling thread had run it: a failure on a
/// helper never ends the process.
template<typename Work>
void run_parts(unsigned parts, Work&& work)
{
    std::vector<std::exception_ptr> failures(parts);
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(parts);
        for (unsigned part = 1; part < parts; ++part) {
            helpers.emplace_back([&failures, &work, part] {
                try {
                    work(part);
                } catch (...) {
                    failures[part] = std::current_exception();
                }
            });
        }
        try {
            work(0u);
        } catch (...) {
            failures[0] = std::current_exception();
        }
    }
    for (auto const& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

}
