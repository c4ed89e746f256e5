#include "database/change_json.h"

#include <array>

#include "database/json_text.h"
#include "database/struct_reader.h"

namespace kavelu::database {

std::string changes_to_json(const std::vector<Change>& changes)
{
    auto list = nlohmann::ordered_json::array();
    for (auto const& change : changes) {
        nlohmann::ordered_json object;
        object["from"] = change.from;
        object["to"] = change.to;
        object["insert"] = change.insert;
        list.push_back(std::move(object));
    }
    return write_compact(list);
}

static std::expected<Change, json::Failure> read_change(const nlohmann::ordered_json& value)
{
    Change change;
    std::array<MemberReader, 3> const members { {
        { "from", true, [&](auto const& v) -> JsonReadResult { auto n = read_u64(v); if (!n) return std::unexpected(n.error()); change.from = *n; return {}; } },
        { "to", true, [&](auto const& v) -> JsonReadResult { auto n = read_u64(v); if (!n) return std::unexpected(n.error()); change.to = *n; return {}; } },
        { "insert", true, [&](auto const& v) -> JsonReadResult { auto s = read_string(v); if (!s) return std::unexpected(s.error()); change.insert = std::move(*s); return {}; } },
    } };
    auto read = read_struct(value, "struct Change", members);
    if (!read)
        return std::unexpected(read.error());
    return change;
}

Result<std::vector<Change>> changes_from_json(std::string_view text)
{
    auto value = parse_stored_json(text);
    if (!value)
        return fail(json_error_to_invalid(value.error()));
    if (!value->is_array())
        return fail(json_error_to_invalid(invalid_type(*value, "a sequence")));
    std::vector<Change> changes;
    for (auto const& element : *value) {
        auto change = read_change(element);
        if (!change)
            return fail(json_error_to_invalid(change.error()));
        changes.push_back(std::move(*change));
    }
    return changes;
}

}
