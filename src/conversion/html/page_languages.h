#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavelu::conversion {

/// The language part of the page style sheet (faces, leading and the rules of each
/// language, the four language selections among them), built once and shared.
std::string_view page_language_sheet();

/// The numbering system a language writes its figures in, when it is not "latn".
std::optional<std::string> page_language_digits(std::string_view lang);

}
