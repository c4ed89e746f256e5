/*
 * Turns a JSON value into a request: a kind taken from its tag and a payload made of what remains.
 * Objects carry the tag under `type`, arrays carry it first, and both end in the same checks. The
 * payload check of the kind runs last, so a request returned from here has already passed it.
 */
#include "requests/request.h"
#include "requests/dispatch.h"
#include "requests/value_description.h"

namespace kavelu::requests {

namespace {

std::string unknown_variant(const std::string& name)
{
    std::string text = "unknown variant `" + name + "`, expected one of ";
    // Casting the index works only while the enumerators run from 0 without gaps and the count
    // matches them.
    for (std::size_t i = 0; i < RequestKindCount; ++i) {
        if (i > 0)
            text += ", ";
        text += '`';
        text += request_kind_name(static_cast<RequestKind>(i));
        text += '`';
    }
    return text;
}

// Object members are tolerated and ignored, but array elements are not: `["ready", 1]` fails with
// "invalid length 1".
std::expected<void, DecodeFailure> read_unit_payload(const RequestPayload& payload)
{
    if (payload.form == RequestPayload::Form::Array && !payload.elements.empty())
        return std::unexpected("invalid length " + std::to_string(payload.elements.size()) + ", expected 0 elements in sequence");
    return {};
}

}

std::expected<RequestKind, DecodeFailure> visit_request_tag(const nlohmann::json& tag)
{
    if (!tag.is_string())
        return std::unexpected(invalid_type(tag, "variant identifier"));
    const auto& name = tag.get_ref<const std::string&>();
    if (auto kind = find_request_kind(name))
        return *kind;
    return std::unexpected(unknown_variant(name));
}

std::expected<Request, DecodeFailure> decode_request(nlohmann::json value)
{
    RequestPayload payload;
    std::optional<RequestKind> kind;
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (key == "type") {
                auto tag = visit_request_tag(member);
                if (!tag)
                    return std::unexpected(tag.error());
                kind = *tag;
                continue;
            }
            // `value` is this function's own copy, so members can be moved out of it.
            payload.members.emplace_back(key, std::move(member));
        }
    } else if (value.is_array()) {
        payload.form = RequestPayload::Form::Array;
        if (!value.empty()) {
            auto tag = visit_request_tag(value.front());
            if (!tag)
                return std::unexpected(tag.error());
            kind = *tag;
            // Starts at 1 to leave the tag out of the payload.
            for (std::size_t i = 1; i < value.size(); ++i)
                payload.elements.push_back(std::move(value[i]));
        }
    } else {
        return std::unexpected(invalid_type(value, "internally tagged enum Request"));
    }
    // Reached by an object without `type` and by an empty array.
    if (!kind)
        return std::unexpected(DecodeFailure("missing field `type`"));
    if (is_unit_kind(*kind)) {
        if (auto unit = read_unit_payload(payload); !unit)
            return std::unexpected(unit.error());
        // Drops any tolerated members, so a unit kind's handler sees the same default payload
        // whichever form was sent.
        payload = {};
    }
    Request request { *kind, std::move(payload) };
    if (auto checked = check_request_payload(request); !checked)
        return std::unexpected(checked.error());
    return request;
}

}
