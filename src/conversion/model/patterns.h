#pragma once

#include "search/regex.h"

namespace kavelu::conversion {

/// The first direction step of the HTML writer.
struct DirectionPatterns {
    /// `<(p|h[1-6]|li|td|th)([ >])`: a paragraph, heading, item or cell start tag.
    search::Regex block_start;
    /// `(?s)<table>(.*?)</table>`: a table written with a bare start tag; group 1 its inside.
    search::Regex bare_table;
    /// `<[^>]*>`: one tag.
    search::Regex tag;
};

/// The second direction step of the HTML writer.
struct AutoDirectionPatterns {
    /// `<(p|h[1-6]|li|td|th) dir="auto"`: an element the first step marked.
    search::Regex marked_start;
    /// The next block-level start or end tag, which ends an element's own text.
    search::Regex block_edge;
    /// `<[^>]*>|&[#0-9A-Za-z]+;`: one tag or one character reference.
    search::Regex tag_or_reference;
};

/// Each set is compiled once, on its first use, and shared read-only by every thread.
const DirectionPatterns& direction_patterns();
const AutoDirectionPatterns& auto_direction_patterns();
/// `[^\p{L}\p{M}\p{N}\p{Pc} \-]`: a character a heading anchor leaves out.
const search::Regex& slug_pattern();
/// `<[^>]*>`: one tag, for the style inliner.
const search::Regex& markup_tag_pattern();
/// `(^|[\s,(/])(-?\d*\.?\d+)(rem|em)\b`: a length in rem or em.
const search::Regex& relative_length_pattern();
/// `(^|[^\w.#-])(-?\d*\.?\d+)pt\b`: a length in pt.
const search::Regex& point_length_pattern();

}
