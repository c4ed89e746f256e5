#pragma once

#include <optional>
#include <string_view>

namespace kavelu {

/// The bytes of a data file that the build makes from the system's packages and
/// embeds: the hyphenation sets ("de-1996.json" … "tr.json") and the Thai word list
/// ("thai-words.txt"); none for another name. The bytes live for the whole run.
std::optional<std::string_view> generated_data(std::string_view name);

}
