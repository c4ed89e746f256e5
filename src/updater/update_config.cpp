/*
 * Settles the update endpoint and public key from values built in and values in the environment.
 * update_config gathers the four inputs and resolve_update_config applies the rule without
 * touching the environment itself.
 */
#include "updater/update_config.h"

#include <cstdlib>

#include "update_build_values.h"

namespace kavelu::updater {

namespace {

std::string_view trim_setting(std::string_view text)
{
    constexpr std::string_view Blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// A variable that is null or blank falls back to the built value, so setting one to spaces does
// not switch updates off.
std::string chosen(std::string_view built, const char* environment)
{
    if (environment) {
        auto given = trim_setting(environment);
        if (!given.empty())
            return std::string(given);
    }
    return std::string(trim_setting(built));
}

}

std::optional<UpdateConfig> resolve_update_config(std::string_view build_endpoint, std::string_view build_key,
                                                  const char* environment_endpoint, const char* environment_key)
{
    // Each value is chosen on its own, so an endpoint from the environment can be paired with the
    // built key. Neither is checked for form here.
    UpdateConfig config { chosen(build_endpoint, environment_endpoint), chosen(build_key, environment_key) };
    if (config.endpoint.empty() || config.public_key.empty())
        return std::nullopt;
    return config;
}

std::optional<UpdateConfig> update_config()
{
    return resolve_update_config(BuildUpdateEndpoint, BuildUpdatePublicKey, std::getenv("KAVELU_UPDATE_ENDPOINT"),
                                 std::getenv("KAVELU_UPDATE_PUBKEY"));
}

}
