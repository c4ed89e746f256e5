/*
 * Turns a dragged URI list into local paths, all or nothing. The list is split into lines, and
 * each URI goes through local_path, whose first refusal discards the paths gathered so far.
 */
#include "platform/uri_list.h"

#include "base/ascii.h"

namespace kavelu::platform {

namespace {

std::optional<std::string> local_path(std::string_view uri)
{
    if (!kavelu::ascii_starts_with_folded(uri, "file:"))
        return std::nullopt;
    std::string_view rest = uri.substr(5);
    if (kavelu::ascii_starts_with_folded(rest, "//localhost/"))
        rest.remove_prefix(11);
    else if (rest.substr(0, 3) == "///")
        rest.remove_prefix(2);
    else if (rest.substr(0, 2) == "//")
        return std::nullopt;
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        // Tested before decoding, so an escaped "%23" still gives a "#" in a file name.
        if (c == '?' || c == '#' || c == '\0')
            return std::nullopt;
        if (c != '%') {
            path += c;
            continue;
        }
        // Both digits must lie inside the text, so a trailing "%4" is refused. For "%20" the
        // digits 2 and 0 give 32, a space.
        int high = i + 2 < rest.size() ? ascii_hex_value(rest[i + 1]) : -1;
        int low = high >= 0 ? ascii_hex_value(rest[i + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '\0')
            return std::nullopt;
        path += decoded;
        // Skips the digits, so decoded text is not decoded again: "%2541" gives "%41".
        i += 2;
    }
    return path;
}

}

std::optional<std::vector<std::string>> local_paths_of_uri_list(std::string_view list)
{
    std::vector<std::string> paths;
    while (!list.empty()) {
        std::size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        // The last line may lack a line feed; the list then becomes empty and the loop ends.
        list = end == std::string_view::npos ? std::string_view {} : list.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        auto path = local_path(line);
        if (!path)
            return std::nullopt;
        paths.push_back(std::move(*path));
    }
    if (paths.empty())
        return std::nullopt;
    return paths;
}

}
