/*
 * Turns paths into JSON texts, checking UTF-8 before a value is built because nlohmann's default
 * `dump` throws on a string that breaks it.
 */
#include "base/path_json.h"

#include "base/utf8.h"

namespace kavelu {

Result<nlohmann::json> write_path_json(std::string_view path)
{
    if (!text::is_valid_utf8(path))
        return fail(Error::invalid(std::string(PathNotUtf8)));
    return nlohmann::json(std::string(path));
}

Result<nlohmann::json> write_path_list(const std::vector<std::string>& paths)
{
    auto list = nlohmann::json::array();
    for (const auto& path : paths)
        list.push_back(TRY(write_path_json(path)));
    return list;
}

}
