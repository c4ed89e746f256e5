#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/rope.h"

namespace kavelu::text {

/// One flat value of the front matter that may open a document (YAML between "---"
/// lines, TOML between "+++" lines), looked for in the first 64 lines only: the first
/// line that starts with the key, then optional white space and the separator, gives
/// the rest of the line, a " #" comment cut off, white space and then quote
/// characters trimmed from both ends. Possibly empty; none without front matter or
/// without the key.
std::optional<std::string> front_matter_value(const Rope& text, std::string_view key);

/// The "lang" value as a well-formed language tag in canonical letter case, with the
/// Chinese regional tags folded into "zh-Hant" and "zh-Hans"; none when there is no
/// usable value.
std::optional<std::string> front_matter_language(const Rope& text);

/// The same rule over a language value itself.
std::optional<std::string> normalize_language_tag(std::string_view value);

}
