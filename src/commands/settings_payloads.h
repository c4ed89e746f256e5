#pragma once

#include <map>
#include <string>

#include "commands/payload_check.h"
#include "config/settings.h"
#include "records/record.h"

namespace kavelu::commands {

struct ConfigureRequest {
    /// The whole record to store; keys left out took their defaults.
    config::Settings settings;
};
struct DuplicateThemeRequest {
    std::string name;
    /// Palette token names without their leading "--", to the values the window shows.
    std::map<std::string, std::string> tokens;
};

/// The settings and theme kinds' payload check; none for any other kind.
PayloadCheck check_settings_payload(const Request& request);

}

namespace kavelu::records {

template<> struct RecordTraits<commands::ConfigureRequest> {
    using R = commands::ConfigureRequest;
    static constexpr std::string_view name = "variant Request::Configure";
    static constexpr auto fields = std::make_tuple(required("settings", &R::settings));
};
template<> struct RecordTraits<commands::DuplicateThemeRequest> {
    using R = commands::DuplicateThemeRequest;
    static constexpr std::string_view name = "variant Request::DuplicateTheme";
    static constexpr auto fields = std::make_tuple(required("name", &R::name), required("tokens", &R::tokens));
};

}
