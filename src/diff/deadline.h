#pragma once

#include <chrono>
#include <optional>

namespace kavelu::diff {

/// The moment after which a comparison stops refining and settles for a coarser,
/// still complete answer. Taken once when a comparison starts.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    /// A deadline that never passes.
    Deadline() = default;
    explicit Deadline(Clock::time_point at)
        : m_at(at)
    {
    }

    static Deadline after(Clock::duration budget) { return Deadline(Clock::now() + budget); }

    bool passed() const { return m_at && Clock::now() >= *m_at; }

private:
    std::optional<Clock::time_point> m_at;
};

}
