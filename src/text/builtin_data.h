#pragma once

#include <optional>
#include <string_view>

namespace kavelu {

/// The bytes of a built-in data file, by its path under ui/data/ ("han-tables.json",
/// "typography/quotes.json"); none for a name that is not built in. The bytes live
/// for the whole run.
std::optional<std::string_view> builtin_data(std::string_view name);

}
