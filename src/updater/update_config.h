#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavelu::updater {

/// Where releases are looked up and the key their packages are signed with.
struct UpdateConfig {
    /// The address of the release manifest ("…/latest.json").
    std::string endpoint;
    /// The minisign public key (its Base64 line).
    std::string public_key;
};

/// The configuration from the build's values, each replaced by the environment's
/// KAVELU_UPDATE_ENDPOINT or KAVELU_UPDATE_PUBKEY when that is set and not blank.
/// None when either is missing: a development build, which never checks.
std::optional<UpdateConfig> update_config();

/// The same rule over given values (null environment values are unset).
std::optional<UpdateConfig> resolve_update_config(std::string_view build_endpoint, std::string_view build_key,
                                                  const char* environment_endpoint, const char* environment_key);

}
