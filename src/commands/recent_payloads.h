/*
 * Gives the one recent kind that carries data its decoded form and field table; `path` is
 * required, so a payload without it is refused rather than read as an empty path.
 */
#pragma once

#include <filesystem>

#include "commands/payload_check.h"
#include "records/record.h"

namespace kavelu::commands {

struct ForgetRecentRequest {
    std::filesystem::path path;
};

/// The recent list's payload check; none for any other kind.
PayloadCheck check_recent_payload(const Request& request);

}

namespace kavelu::records {

template<> struct RecordTraits<commands::ForgetRecentRequest> {
    using R = commands::ForgetRecentRequest;
    static constexpr std::string_view name = "variant Request::ForgetRecent";
    static constexpr auto fields = std::make_tuple(required("path", &R::path));
};

}
