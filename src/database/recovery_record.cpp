#include "database/recovery_record.h"

#include <array>

#include "database/json_text.h"
#include "database/struct_reader.h"

namespace kavelu::database {

std::string recovery_to_json(const Recovery& recovery)
{
    nlohmann::ordered_json object;
    object["id"] = recovery.id;
    object["path"] = recovery.path ? nlohmann::ordered_json(*recovery.path) : nlohmann::ordered_json(nullptr);
    object["name"] = recovery.name;
    object["bom"] = recovery.bom;
    object["eol"] = recovery.eol;
    object["kind"] = recovery.kind;
    object["encoding"] = recovery.encoding;
    object["edited"] = recovery.edited ? nlohmann::ordered_json(*recovery.edited) : nlohmann::ordered_json(nullptr);
    return write_compact(object);
}

namespace {

template<typename Reader, typename Target>
JsonReadResult assign(Reader reader, const nlohmann::ordered_json& value, Target& target)
{
    auto read = reader(value);
    if (!read)
        return std::unexpected(read.error());
    target = std::move(*read);
    return {};
}

}

Result<Recovery> recovery_from_json(std::string_view text)
{
    auto value = parse_stored_json(text);
    if (!value)
        return fail(json_error_to_invalid(value.error()));
    Recovery recovery;
    std::array<MemberReader, 8> const members { {
        { "id", true, [&](auto const& v) { return assign(read_string, v, recovery.id); } },
        { "path", false, [&](auto const& v) -> JsonReadResult {
             if (v.is_null()) {
                 recovery.path.reset();
                 return {};
             }
             std::string path;
             auto read = assign(read_string, v, path);
             if (read)
                 recovery.path = std::move(path);
             return read;
         } },
        { "name", true, [&](auto const& v) { return assign(read_string, v, recovery.name); } },
        { "bom", true, [&](auto const& v) { return assign(read_bool, v, recovery.bom); } },
        { "eol", true, [&](auto const& v) { return assign(read_string, v, recovery.eol); } },
        { "kind", false, [&](auto const& v) -> JsonReadResult {
             std::string kind;
             auto read = assign(read_string, v, kind);
             if (!read)
                 return read;
             if (kind != "markdown" && kind != "text")
                 return std::unexpected(json::Failure { "unknown variant `" + kind + "`, expected `markdown` or `text`" });
             recovery.kind = std::move(kind);
             return {};
         } },
        { "encoding", false, [&](auto const& v) { return assign(read_string, v, recovery.encoding); } },
        { "edited", false, [&](auto const& v) -> JsonReadResult {
             if (v.is_null()) {
                 recovery.edited.reset();
                 return {};
             }
             std::int64_t edited = 0;
             auto read = assign(read_i64, v, edited);
             if (read)
                 recovery.edited = edited;
             return read;
         } },
    } };
    auto read = read_struct(*value, "struct Recovery", members);
    if (!read)
        return fail(json_error_to_invalid(read.error()));
    return recovery;
}

std::string recovery_authorship_to_json(const RecoveryAuthorship& authorship)
{
    nlohmann::ordered_json object;
    object["revision"] = authorship.revision;
    object["ranges"] = spans_to_value(authorship.spans);
    return write_compact(object);
}

Result<RecoveryAuthorship> recovery_authorship_from_json(std::string_view text)
{
    auto value = parse_stored_json(text);
    if (!value)
        return fail(json_error_to_invalid(value.error()));
    RecoveryAuthorship authorship;
    std::array<MemberReader, 2> const members { {
        { "revision", true, [&](auto const& v) { return assign(read_u64, v, authorship.revision); } },
        { "ranges", true, [&](auto const& v) { return assign(read_spans, v, authorship.spans); } },
    } };
    auto read = read_struct(*value, "struct StoredAuthorship", members);
    if (!read)
        return fail(json_error_to_invalid(read.error()));
    return authorship;
}

}
