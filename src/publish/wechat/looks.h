#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavelu::publish::wechat {

/// The style sheet of a built-in look ("simple", "ink", "teal", "orange", "night",
/// exactly): the rules every look shares, its `:root` custom properties, then its own
/// rules. None for any other name.
std::optional<std::string> wechat_look(std::string_view name);

}
