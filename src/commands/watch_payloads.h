/*
 * Gives three request payloads a C++ shape and maps their keys. Each struct has a `RecordTraits`
 * specialisation whose `fields` tuple ties a key to a member pointer, so a new member is not
 * mapped until it is added there too. The specialisations follow the structs because a member
 * pointer needs the complete type.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/codecs.h"
#include "records/record.h"

namespace kavelu::commands {

struct EventsRequest {
    /// The last event sequence the window has seen.
    std::uint64_t after = 0;
};
struct StatusesRequest {
    /// No count limit while decoding; the kind refuses more than `StatusesLimit`.
    std::vector<std::string> ids;
};
struct StatusRequest {
    std::string id;
};

}

namespace kavelu::records {

template<> struct RecordTraits<commands::EventsRequest> {
    using R = commands::EventsRequest;
    static constexpr std::string_view name = "variant Request::Events";
    static constexpr auto fields = std::make_tuple(required("after", &R::after));
};
template<> struct RecordTraits<commands::StatusesRequest> {
    using R = commands::StatusesRequest;
    static constexpr std::string_view name = "variant Request::Statuses";
    static constexpr auto fields = std::make_tuple(required("ids", &R::ids));
};
template<> struct RecordTraits<commands::StatusRequest> {
    using R = commands::StatusRequest;
    static constexpr std::string_view name = "variant Request::Status";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};

}
