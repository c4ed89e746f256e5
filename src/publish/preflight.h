#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavelu::publish {

/// The host of a web address, in lower case: only for an address that begins with
/// "https://" or "http://" exactly; the part of its authority after the last "@" and
/// before the first ":". None for any other address or an empty host.
std::optional<std::string> url_host(std::string_view url);

/// Whether a link is given a numbered note where links take notes: the one rule the
/// notes at the end and the checks before publishing share, so the number the checks
/// report is the number pasted. A link needs one when its address has a web host that
/// is not a kept host (nor under one) and its visible text, trimmed, is not the address
/// itself. Relative, fragment, "mailto:" and other non-web links need none.
bool link_needs_note(std::string_view href, std::string_view visible_text, std::span<const std::string> kept_hosts);

}
