#include "database/span_json.h"

#include <array>

#include "database/struct_reader.h"

namespace kavelu::database {

nlohmann::ordered_json spans_to_value(const std::vector<Span>& spans)
{
    auto list = nlohmann::ordered_json::array();
    for (auto const& span : spans) {
        nlohmann::ordered_json object;
        object["from"] = span.from;
        object["to"] = span.to;
        object["at"] = span.at;
        list.push_back(std::move(object));
    }
    return list;
}

std::string spans_to_json(const std::vector<Span>& spans) { return write_compact(spans_to_value(spans)); }

static std::expected<Span, json::Failure> read_span(const nlohmann::ordered_json& value)
{
    Span span;
    std::array<MemberReader, 3> const members { {
        { "from", true, [&](auto const& v) -> JsonReadResult { auto n = read_u64(v); if (!n) return std::unexpected(n.error()); span.from = *n; return {}; } },
        { "to", true, [&](auto const& v) -> JsonReadResult { auto n = read_u64(v); if (!n) return std::unexpected(n.error()); span.to = *n; return {}; } },
        { "at", true, [&](auto const& v) -> JsonReadResult { auto n = read_i64(v); if (!n) return std::unexpected(n.error()); span.at = *n; return {}; } },
    } };
    auto read = read_struct(value, "struct Span", members);
    if (!read)
        return std::unexpected(read.error());
    return span;
}

std::expected<std::vector<Span>, json::Failure> read_spans(const nlohmann::ordered_json& value)
{
    if (!value.is_array())
        return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<Span> spans;
    spans.reserve(value.size());
    for (auto const& element : value) {
        auto span = read_span(element);
        if (!span)
            return std::unexpected(span.error());
        spans.push_back(*span);
    }
    return spans;
}

Result<std::vector<Span>> spans_from_json(std::string_view text)
{
    auto value = parse_stored_json(text);
    if (!value)
        return fail(json_error_to_invalid(value.error()));
    auto spans = read_spans(*value);
    if (!spans)
        return fail(json_error_to_invalid(spans.error()));
    return std::move(*spans);
}

}
