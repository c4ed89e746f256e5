/*
 * Holds the regular expressions for HTML and CSS text, compiling them on first use and keeping
 * them for the rest of the program. Callers share the same objects by reference, and a pattern
 * that fails to compile ends the program.
 */
#include "conversion/model/patterns.h"

#include <cstdio>
#include <cstdlib>

namespace kavelu::conversion {

namespace {

// The patterns are the program's own; one that does not compile is a defect of the
// build, never a condition of input.
search::Regex compiled(std::string_view pattern)
{
    auto regex = search::Regex::compile(pattern);
    if (!regex) {
        std::fprintf(stderr, "the patterns are ours: %s\n", display_error(regex.error()).c_str());
        std::abort();
    }
    return std::move(*regex);
}

}

const DirectionPatterns& direction_patterns()
{
    // The space or ">" required after the name keeps `<p` from matching `<pre>`. The table pattern
    // spans lines and stops at the first closing tag.
    static const DirectionPatterns set {
        compiled(R"(<(p|h[1-6]|li|td|th)([ >]))"),
        compiled(R"((?s)<table>(.*?)</table>)"),
        compiled(R"(<[^>]*>)"),
    };
    return set;
}

const AutoDirectionPatterns& auto_direction_patterns()
{
    static const AutoDirectionPatterns set {
        compiled(R"(<(p|h[1-6]|li|td|th) dir="auto")"),
        compiled(R"(</?(?:p|h[1-6]|li|td|th|tr|ul|ol|table|thead|tbody|blockquote|pre|div)\b)"),
        compiled(R"(<[^>]*>|&[#0-9A-Za-z]+;)"),
    };
    return set;
}

const search::Regex& slug_pattern()
{
    // Matches one character that a slug cannot keep: in "a.b c" only the dot.
    static const search::Regex pattern = compiled(R"([^\p{L}\p{M}\p{N}\p{Pc} \-])");
    return pattern;
}

const search::Regex& markup_tag_pattern()
{
    static const search::Regex pattern = compiled(R"(<[^>]*>)");
    return pattern;
}

const search::Regex& relative_length_pattern()
{
    // The groups are the character before, the number and the unit: "(1.5rem" gives "(", "1.5" and
    // "rem".
    static const search::Regex pattern = compiled(R"((^|[\s,(/])(-?\d*\.?\d+)(rem|em)\b)");
    return pattern;
}

const search::Regex& point_length_pattern()
{
    // The character before may not belong to a name or a longer number, so "a12pt" does not match,
    // while ":12pt" gives ":" and "12".
    static const search::Regex pattern = compiled(R"((^|[^\w.#-])(-?\d*\.?\d+)pt\b)");
    return pattern;
}

}
