#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "diff/deadline.h"
#include "diff/operation.h"

namespace kavelu::diff {

/// Myers' shortest edit script between two sequences of comparable tokens
/// (characters, lines, blocks: whatever the caller compares with ==), found by
/// the linear-space divide-and-conquer search for middle snakes.
///
/// Once the deadline passes, every region not yet resolved is reported as its
/// old items deleted and its new items inserted, so the script is always
/// complete and consistent, only coarser. The script lists equal runs,
/// deletions, insertions and replacements in order; between two equal runs
/// there is at most one non-equal step (a deletion and an insertion that meet
/// become one replacement).
template<typename Token>
std::vector<Operation> diff(std::span<const Token> old_tokens, std::span<const Token> new_tokens, Deadline deadline = {});

namespace detail {

class ScriptBuilder {
public:
    void equal(std::size_t old_index, std::size_t new_index, std::size_t length);
    void remove(std::size_t old_index, std::size_t length);
    void insert(std::size_t new_index, std::size_t length);
    std::vector<Operation> finish();

private:
    void flush_change();

    std::vector<Operation> m_script;
    // The pending change between two equal runs, as old and new ranges.
    std::size_t m_old_start = 0, m_old_length = 0, m_new_start = 0, m_new_length = 0;
    bool m_pending = false;
};

template<typename Token>
class Myers {
public:
    Myers(std::span<const Token> old_tokens, std::span<const Token> new_tokens, Deadline deadline)
        : m_old(old_tokens)
        , m_new(new_tokens)
        , m_deadline(deadline)
    {
    }

    std::vector<Operation> run()
    {
        conquer(0, m_old.size(), 0, m_new.size());
        return m_builder.finish();
    }

private:
    std::size_t common_prefix(std::size_t a, std::size_t a_end, std::size_t b, std::size_t b_end) const
    {
        std::size_t n = 0;
        while (a + n < a_end && b + n < b_end && m_old[a + n] == m_new[b + n])
            ++n;
        return n;
    }

    std::size_t common_suffix(std::size_t a, std::size_t a_end, std::size_t b, std::size_t b_end) const
    {
        std::size_t n = 0;
        while (a_end - n > a && b_end - n > b && m_old[a_end - n - 1] == m_new[b_end - n - 1])
            ++n;
        return n;
    }

    std::ptrdiff_t& forward(std::ptrdiff_t k) { return m_forward[static_cast<std::size_t>(k + m_offset)]; }
    std::ptrdiff_t& backward(std::ptrdiff_t k) { return m_backward[static_cast<std::size_t>(k + m_offset)]; }

    // The diagonal vectors are sized for the first region searched, the largest
    // one: common prefixes and suffixes are trimmed before, so texts that differ
    // in one place never pay for vectors as long as themselves.
    void reserve_vectors(std::size_t region)
    {
        std::size_t const most = (region + 1) / 2 + 1;
        if (m_forward.size() >= 2 * most + 2)
            return;
        m_forward.assign(2 * most + 2, 0);
        m_backward.assign(2 * most + 2, 0);
        m_offset = static_cast<std::ptrdiff_t>(most) + 1;
    }

    // Finds a point on a middle snake of the region, relative to its start, or
    // false when the deadline passed first.
    bool middle_snake(std::size_t a, std::size_t a_end, std::size_t b, std::size_t b_end, std::size_t& x_out, std::size_t& y_out)
    {
        reserve_vectors((a_end - a) + (b_end - b));
        auto const n = static_cast<std::ptrdiff_t>(a_end - a);
        auto const m = static_cast<std::ptrdiff_t>(b_end - b);
        std::ptrdiff_t const delta = n - m;
        bool const odd = (delta & 1) != 0;
        std::ptrdiff_t const most = (n + m + 1) / 2 + 1;
        forward(1) = 0;
        backward(1) = 0;
        for (std::ptrdiff_t d = 0; d < most; ++d) {
            if (m_deadline.passed())
                return false;
            for (std::ptrdiff_t k = -d; k <= d; k += 2) {
                std::ptrdiff_t x = (k == -d || (k != d && forward(k - 1) < forward(k + 1))) ? forward(k + 1) : forward(k - 1) + 1;
                std::ptrdiff_t y = x - k;
                std::ptrdiff_t const x0 = x, y0 = y;
                if (x < n && y < m) {
                    auto const run = common_prefix(a + static_cast<std::size_t>(x), a_end, b + static_cast<std::size_t>(y), b_end);
                    x += static_cast<std::ptrdiff_t>(run);
                    y += static_cast<std::ptrdiff_t>(run);
                }
                forward(k) = x;
                if (odd && std::abs(k - delta) <= d - 1 && forward(k) + backward(delta - k) >= n) {
                    x_out = static_cast<std::size_t>(x0);
                    y_out = static_cast<std::size_t>(y0);
                    return true;
                }
            }
            for (std::ptrdiff_t k = -d; k <= d; k += 2) {
                std::ptrdiff_t x = (k == -d || (k != d && backward(k - 1) < backward(k + 1))) ? backward(k + 1) : backward(k - 1) + 1;
                std::ptrdiff_t y = x - k;
                if (x < n && y < m) {
                    auto const run = common_suffix(a, a_end - static_cast<std::size_t>(x), b, b_end - static_cast<std::size_t>(y));
                    x += static_cast<std::ptrdiff_t>(run);
                    y += static_cast<std::ptrdiff_t>(run);
                }
                backward(k) = x;
                if (!odd && std::abs(k - delta) <= d && backward(k) + forward(delta - k) >= n) {
                    x_out = static_cast<std::size_t>(n - x);
                    y_out = static_cast<std::size_t>(m - y);
                    return true;
                }
            }
        }
        return false;
    }

    void conquer(std::size_t a, std::size_t a_end, std::size_t b, std::size_t b_end)
    {
        std::size_t const prefix = common_prefix(a, a_end, b, b_end);
        if (prefix > 0)
            m_builder.equal(a, b, prefix);
        a += prefix;
        b += prefix;
        std::size_t const suffix = common_suffix(a, a_end, b, b_end);
        a_end -= suffix;
        b_end -= suffix;

        if (a == a_end) {
            if (b < b_end)
                m_builder.insert(b, b_end - b);
        } else if (b == b_end) {
            m_builder.remove(a, a_end - a);
        } else {
            std::size_t x = 0, y = 0;
            bool const split = middle_snake(a, a_end, b, b_end, x, y)
                && !(x == 0 && y == 0) && !(a + x == a_end && b + y == b_end);
            if (split) {
                conquer(a, a + x, b, b + y);
                conquer(a + x, a_end, b + y, b_end);
            } else {
                m_builder.remove(a, a_end - a);
                m_builder.insert(b, b_end - b);
            }
        }
        if (suffix > 0)
            m_builder.equal(a_end, b_end, suffix);
    }

    std::span<const Token> m_old;
    std::span<const Token> m_new;
    Deadline m_deadline;
    std::vector<std::ptrdiff_t> m_forward;
    std::vector<std::ptrdiff_t> m_backward;
    std::ptrdiff_t m_offset = 0;
    ScriptBuilder m_builder;
};

}

template<typename Token>
std::vector<Operation> diff(std::span<const Token> old_tokens, std::span<const Token> new_tokens, Deadline deadline)
{
    return detail::Myers<Token>(old_tokens, new_tokens, deadline).run();
}

}
