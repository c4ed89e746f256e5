#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kavelu::markdown {

/// The relative links and images of a Markdown text that do not reach a file or folder
/// from `folder`: the 1-based line of each such link's start, one entry per link, in
/// document order. Links with a scheme, absolute paths and links within the document
/// ("#…", "?…") are not checked.
std::vector<uint64_t> find_link_lines(std::string_view text, const std::filesystem::path& folder);

}
