/*
 * Reports the lines of links and images whose relative target cannot be found on disk. One pass
 * over the parser's events picks the link and image starts, cuts each target down to its path and
 * asks the file system for it under `folder`. A path that `stat` fails on for any reason counts as
 * not found.
 */
#include "markdown/link_lines.h"

#include <sys/stat.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "markdown/parser.h"
#include "markdown/scanners.h"

namespace kavelu::markdown {

namespace {

bool has_scheme(std::string_view s)
{
    if (s.empty() || !is_ascii_alpha(s[0]))
        return false;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':')
            return true;
        if (!(is_ascii_alnum(c) || c == '+' || c == '.' || c == '-'))
            return false;
    }
    return false;
}

std::string decoded_path(std::string_view s)
{
    std::string out = percent_decode(s);
    return text::is_valid_utf8(out) ? out : text::utf8_lossy(out);
}

}

std::vector<uint64_t> find_link_lines(std::string_view text, const std::filesystem::path& folder)
{
    constexpr Option options = Option::Tables | Option::Footnotes | Option::Strikethrough | Option::TaskLists
        | Option::SmartPunctuation | Option::HeadingAttributes | Option::YamlStyleMetadataBlocks
        | Option::PlusesDelimitedMetadataBlocks | Option::Math | Option::DefinitionList
        | Option::SuperscriptSubscript | Option::WikiLinks;
    std::vector<uint64_t> lines;
    Parser parser(text, options);
    size_t counted_to = 0;
    uint64_t line = 1;
    while (auto event = parser.next()) {
        const Event& e = *event;
        if (e.kind != EventKind::Start || (e.tag.kind != TagKind::Link && e.tag.kind != TagKind::Image))
            continue;
        // The cut comes before the decoding, so an encoded "#" stays in the name: "a%23b.md#top"
        // is looked up as "a#b.md".
        auto dest = e.tag.dest_url;
        dest = dest.substr(0, dest.find_first_of("?#"));
        if (dest.empty() || dest[0] == '/' || has_scheme(dest))
            continue;
        auto path = folder / std::filesystem::path(decoded_path(dest));
        struct stat st;
        if (::stat(path.c_str(), &st) == 0)
            continue;
        // Goes on from the last reported link, so no byte is counted twice; this needs the starts
        // to come in rising order.
        for (; counted_to < e.range.begin; ++counted_to)
            line += text[counted_to] == '\n' ? 1 : 0;
        lines.push_back(line);
    }
    return lines;
}

}
