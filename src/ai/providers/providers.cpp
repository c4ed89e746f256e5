/*
 * Holds the table of built-in providers and decides which base URL a configuration leads to.
 * Settings are checked in two steps: check_ai_connection_settings accepts a configuration that is
 * still incomplete, and check_ai_service_settings adds what a request needs, an endpoint and a
 * model. Both rest on provider_entry and resolve_ai_endpoint, so an unknown provider id fails in
 * the same way everywhere.
 */
#include "ai/providers/providers.h"

#include <array>
#include <cstdlib>
#include <cstdio>

#include "ai/proxy.h"
#include "ai/text_rules.h"

namespace kavelu::ai {

namespace {

// Ids must be unique, as the first match is taken. They also form the names of the test variables,
// and "custom" is compared literally below.
constexpr std::array<BuiltinProvider, 6> Providers { {
    { "openai", "https://api.openai.com/v1", ProviderKind::ChatCompletions },
    { "anthropic", "https://api.anthropic.com/v1", ProviderKind::Messages },
    { "deepseek", "https://api.deepseek.com/v1", ProviderKind::ChatCompletions },
    { "qwen", "https://dashscope.aliyuncs.com/compatible-mode/v1", ProviderKind::ChatCompletions },
    { "gemini", "https://generativelanguage.googleapis.com/v1beta", ProviderKind::Gemini },
    { "custom", "", ProviderKind::ChatCompletions },
} };

}

Error invalid_subject(std::string_view subject)
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", subject));
}

std::span<const BuiltinProvider> builtin_providers()
{
    return Providers;
}

// The comparison is case-sensitive, so "OpenAI" finds nothing and gives null. The pointer leads
// into the static table and stays valid for the whole run.
const BuiltinProvider* provider_entry(std::string_view id)
{
    for (const auto& row : Providers) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

std::optional<net::Url> hooked_test_url(const char* variable)
{
    const char* value = std::getenv(variable);
    // A variable set to nothing counts as unset.
    if (!value || !*value)
        return std::nullopt;
    auto url = net::parse_url(value);
    if (!url || !url->host || !(url->scheme == "https" || url->scheme == "http") || !is_loopback_url(*url))
        return std::nullopt;
    return url;
}

namespace {

// Tests point a built-in provider at a server of their own. The shipped program reads
// the variable too, so only an address on this computer is taken: a stray variable
// can send a stored key nowhere else.
std::optional<net::Url> test_endpoint(const BuiltinProvider& row)
{
    std::string variable = "KAVELU_AI_ENDPOINT_";
    // Upper-cases a to z only and keeps other characters: "openai" gives
    // KAVELU_AI_ENDPOINT_OPENAI.
    for (char c : row.id)
        variable.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return hooked_test_url(variable.c_str());
}

}

Result<net::Url> resolve_ai_endpoint(const records::AiConfig& config)
{
    const auto* row = provider_entry(config.provider);
    if (!row)
        return fail(invalid_subject("ui.aiSettings"));
    if (row->id != "custom") {
        if (auto hooked = test_endpoint(*row))
            return *hooked;
        auto url = net::parse_url(row->base_url);
        // The address comes from the table above, not from the user, so a failure here is a
        // programming error and ends the program.
        if (!url) {
            std::fputs("built-in endpoints are valid URLs\n", stderr);
            std::abort();
        }
        return *url;
    }
    auto url = net::parse_url(trim_white_space(config.custom_base_url));
    if (!url)
        return fail(localized_error("backend.baseUrl"));
    bool unsafe = (url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty()
        || !url->username.empty() || !url->password.empty() || url->query || url->fragment;
    if (unsafe)
        return fail(localized_error("backend.baseUrlUnsafe"));
    return *url;
}

Result<void> check_ai_connection_settings(const records::AiConfig& config)
{
    if (config.custom_base_url.size() > 2048 || config.model.size() > 256 || has_control_character(config.model))
        return fail(invalid_subject("ui.aiSettings"));
    if (!provider_entry(config.provider))
        return fail(invalid_subject("ui.aiSettings"));
    // An empty custom address passes, so unfinished settings can be saved. With another provider
    // chosen, a leftover custom address is checked for its length only.
    if (config.provider == "custom" && !config.custom_base_url.empty())
        TRY(resolve_ai_endpoint(config));
    return check_proxy_setting(config.proxy);
}

Result<void> check_ai_service_settings(const records::AiConfig& config)
{
    TRY(check_ai_connection_settings(config));
    TRY(resolve_ai_endpoint(config));
    // A model made of spaces passes the connection check and is stopped here.
    if (trim_white_space(config.model).empty())
        return fail(Error::localized(LocalizedMessage("backend.required").message_with_label("subject", "ui.model")));
    return {};
}

}

namespace kavelu::ai {

Result<void> check_model_choice(const records::ModelChoice& choice)
{
    // The limit of 256 and the control character rule repeat those of
    // check_ai_connection_settings; keep the two in step.
    if (!provider_entry(choice.provider) || trim_white_space(choice.model).empty() || choice.model.size() > 256
        || has_control_character(choice.model))
        return fail(invalid_subject("ui.aiFeaturesPage"));
    return {};
}

}
