#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavelu::conversion {

/// The anchor of a heading text: lower-cased, every character but letters, marks,
/// numbers, connector punctuation, spaces and hyphen-minus removed, spaces as "-".
std::string heading_slug(std::string_view text);

/// The anchors of headings in document order: a repeated one gets "-1", "-2" … counted
/// per base, never one an earlier heading holds.
std::vector<std::string> unique_heading_slugs(const std::vector<std::string>& texts);

}
