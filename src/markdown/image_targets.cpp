/*
 * Finds where in a Markdown text the targets of local images are written. The parser says which
 * images there are and what their destinations mean; the byte positions are then found by scanning
 * the source range of the image, or of the definition it refers to. A single target that cannot be
 * located makes the whole call fail.
 */
#include "markdown/image_targets.h"

#include <optional>

#include "markdown/parser.h"

namespace kavelu::markdown {

namespace {

constexpr Option AllOptions = Option::Tables | Option::Footnotes | Option::Strikethrough | Option::TaskLists
    | Option::SmartPunctuation | Option::HeadingAttributes | Option::YamlStyleMetadataBlocks
    | Option::PlusesDelimitedMetadataBlocks | Option::Math | Option::DefinitionList
    | Option::SuperscriptSubscript | Option::WikiLinks | Option::GithubAlerts;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Where the target begins: right after the "(" or ":" that follows the closing "]"
// of the image's text or the definition's label.
std::optional<std::size_t> target_start(std::string_view text, Range range)
{
    int depth = 0;
    for (std::size_t i = range.begin; i < range.end; ++i) {
        char c = text[i];
        if (c == '\\') {
            // An escaped bracket does not count towards the depth.
            ++i;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth == 0)
                return std::nullopt;
            --depth;
            // In "![a[b]](x)" the inner bracket closes at depth 1 and the outer at 0 with "("
            // after it, so the result is 8, the offset of "x".
            if (depth == 0 && i + 1 < range.end && (text[i + 1] == '(' || text[i + 1] == ':'))
                return i + 2;
        }
    }
    return std::nullopt;
}

// The extent of the target, with leading blanks skipped and angle brackets included. Nothing but
// blanks gives an empty extent at the end.
std::optional<std::pair<std::size_t, std::size_t>> target_extent(std::string_view text, std::size_t at, std::size_t end)
{
    while (at < end && is_blank(text[at]))
        ++at;
    if (at == end)
        return std::pair { at, at };
    if (text[at] == '<') {
        auto close = text.substr(0, end).find('>', at + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        return std::pair { at, close + 1 };
    }
    int depth = 0;
    std::size_t i = at;
    for (; i < end; ++i) {
        char c = text[i];
        if (c == '\\') {
            if (i + 1 < end)
                ++i;
            continue;
        }
        // Parentheses in balance belong to the target: "a(b)c)" ends before its last parenthesis.
        if (depth == 0 && (is_blank(c) || c == ')'))
            break;
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
    }
    return std::pair { at, i };
}

bool on_the_web(std::string_view dest)
{
    return dest.starts_with("http:") || dest.starts_with("https:") || dest.starts_with("data:");
}

}

Result<ImageTargets> find_image_targets(std::string_view text)
{
    ImageTargets targets;
    Parser parser(text, AllOptions);
    while (auto event = parser.next()) {
        const Event& e = *event;
        if (e.kind != EventKind::Start || e.tag.kind != TagKind::Image || on_the_web(e.tag.dest_url))
            continue;
        Range search = e.range;
        if (e.tag.link_type != LinkType::Inline) {
            if (e.tag.link_type == LinkType::WikiLink)
                continue;
            auto definition = parser.find_definition(e.tag.id);
            if (!definition)
                continue;
            // The target of a reference image is written in its definition, so that is the range
            // to scan.
            search = definition->range;
        }
        auto start = target_start(text, search);
        auto extent = start ? target_extent(text, *start, search.end) : std::nullopt;
        if (!extent)
            return fail(Error::localized(LocalizedMessage("backend.updateImagePath")));
        // Images sharing a definition give the same extent, and emplace keeps the first entry.
        targets.emplace(*extent, std::string(e.tag.dest_url));
    }
    return targets;
}

}
