/*
 * Fills a record by running its member readers over a JSON object or array. The first failure ends
 * the read, and nothing undoes the readers that already ran, so a caller should not use a record
 * after a failed read.
 */
#include "database/struct_reader.h"

namespace kavelu::database {

JsonReadResult read_struct(const nlohmann::ordered_json& value, std::string_view name, std::span<const MemberReader> members)
{
    if (value.is_object()) {
        for (auto const& member : members) {
            auto found = value.find(std::string(member.key));
            if (found == value.end()) {
                if (member.required)
                    return std::unexpected(missing_field(member.key));
                continue;
            }
            auto read = member.read(*found);
            if (!read)
                return read;
        }
        return {};
    }
    if (value.is_array()) {
        std::size_t const given = value.size();
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i >= given) {
                // A short array passes only if no member from here on is required. With three
                // members, the second required, one element fails with "invalid length 1", while
                // two elements pass if the third is optional.
                bool const rest_optional = [&] {
                    for (std::size_t k = i; k < members.size(); ++k)
                        if (members[k].required)
                            return false;
                    return true;
                }();
                if (rest_optional)
                    return {};
                return std::unexpected(json::Failure { "invalid length " + std::to_string(given) + ", expected " + std::string(name) + " with " + std::to_string(members.size()) + " elements" });
            }
            auto read = members[i].read(value[i]);
            if (!read)
                return read;
        }
        // Checked last, so a bad member is reported before surplus elements.
        if (given > members.size())
            return std::unexpected(json::Failure { "trailing characters" });
        return {};
    }
    return std::unexpected(invalid_type(value, std::string(name)));
}

}
