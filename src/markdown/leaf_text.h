#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/block_tree.h"

namespace kavelu::markdown {

/// The inline content of a leaf block as one contiguous buffer (its lines joined by
/// line feeds, container markers left out) with the map back to the source. Each
/// segment maps the buffer bytes from its `buf` up to the next segment's `buf` onto the
/// source bytes from `src`, one to one; a line's closing line feed maps onto the
/// source's line ending.
struct LeafText {
    struct Segment {
        uint32_t buf;
        size_t src;
    };
    std::string buffer;
    std::vector<Segment> segments;

    void clear()
    {
        buffer.clear();
        segments.clear();
    }

    size_t segment_index(size_t buf_pos) const
    {
        auto it = std::upper_bound(segments.begin(), segments.end(), buf_pos,
                                   [](size_t p, const Segment& s) { return p < s.buf; });
        return it == segments.begin() ? 0 : size_t(it - segments.begin() - 1);
    }

    /// The same, looked for first at `hint` and at the segment after it, where the
    /// next position asked for usually lies; `hint` is moved to the answer. Positions
    /// asked for in order cost no search.
    size_t segment_index(size_t buf_pos, size_t& hint) const
    {
        size_t n = segments.size();
        if (hint < n && segments[hint].buf <= buf_pos) {
            if (hint + 1 == n || buf_pos < segments[hint + 1].buf)
                return hint;
            if (hint + 2 == n || buf_pos < segments[hint + 2].buf)
                return ++hint;
        }
        hint = segment_index(buf_pos);
        return hint;
    }

    size_t to_source(size_t buf_pos) const
    {
        if (segments.empty())
            return 0;
        const auto& s = segments[segment_index(buf_pos)];
        return s.src + (buf_pos - s.buf);
    }

    size_t to_source(size_t buf_pos, size_t& hint) const
    {
        if (segments.empty())
            return 0;
        const auto& s = segments[segment_index(buf_pos, hint)];
        return s.src + (buf_pos - s.buf);
    }

    /// The end of the segment holding `buf_pos`, in buffer bytes.
    size_t segment_end(size_t index) const
    {
        return index + 1 < segments.size() ? segments[index + 1].buf : buffer.size();
    }

    void add_segment(size_t src) { segments.push_back({uint32_t(buffer.size()), src}); }
};

/// Builds a paragraph's text: every line without its leading spaces and tabs, the last
/// one also without its trailing ones.
inline void build_paragraph_text(std::string_view source, std::span<const Line> lines, LeafText& out)
{
    out.clear();
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t b = lines[i].begin, e = lines[i].end;
        while (b < e && (source[b] == ' ' || source[b] == '\t'))
            ++b;
        if (i + 1 == lines.size()) {
            while (e > b && (source[e - 1] == ' ' || source[e - 1] == '\t'))
                --e;
        }
        out.add_segment(b);
        out.buffer.append(source.substr(b, e - b));
        if (i + 1 < lines.size())
            out.buffer += '\n';
    }
}

}
