/*
 * Works out what stored paths become after a move, comparing whole components rather than text
 * prefixes. It works on text alone, so ".." and links are not resolved.
 */
#include "database/stored_path.h"

#include "base/utf8.h"

namespace kavelu::database {

std::string path_text(std::string_view path) { return text::utf8_lossy(path); }

namespace {

struct Component {
    std::string_view name;
    // Byte offset in the split path, where `moved_path` cuts off the unmatched rest.
    std::size_t start;
};

// The root ("/") counts as a component of its own, so "/a" and "a" differ.
std::vector<Component> split_components(std::string_view path)
{
    std::vector<Component> components;
    std::size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        components.push_back({ "/", 0 });
        while (i < path.size() && path[i] == '/')
            ++i;
    }
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos)
            end = path.size();
        auto name = path.substr(i, end - i);
        // "a/./b" gives "a" and "b", while "./a" keeps its leading "." and so differs from "a".
        if (name != "." || components.empty())
            components.push_back({ name, i });
        i = end;
        while (i < path.size() && path[i] == '/')
            ++i;
    }
    return components;
}

}

std::optional<std::string> moved_path(std::string_view stored, std::string_view from, std::string_view to)
{
    auto const from_components = split_components(from);
    // An empty `from` would otherwise match every stored path.
    if (from_components.empty())
        return std::nullopt;
    auto const stored_components = split_components(stored);
    if (stored_components.size() < from_components.size())
        return std::nullopt;
    for (std::size_t i = 0; i < from_components.size(); ++i) {
        if (stored_components[i].name != from_components[i].name)
            return std::nullopt;
    }
    if (stored_components.size() == from_components.size())
        return path_text(to);
    // For "/n/a/b.md" moved from "/n/a" to "/m", three components match, the fourth starts at byte
    // 5, and "b.md" is joined to give "/m/b.md".
    auto const rest = stored.substr(stored_components[from_components.size()].start);
    std::string moved(to);
    if (moved.empty() || moved.back() != '/')
        moved += '/';
    moved += rest;
    return path_text(moved);
}

std::vector<std::pair<std::string, std::string>> collect_history_paths(const std::vector<std::string>& stored, std::string_view from, std::string_view to)
{
    std::vector<std::pair<std::string, std::string>> moves;
    for (auto const& path : stored) {
        if (auto target = moved_path(path, from, to))
            moves.emplace_back(path, std::move(*target));
    }
    return moves;
}

}
