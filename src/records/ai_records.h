#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/enumeration.h"
#include "base/record.h"
#include "records/enumerations.h"

namespace kavelu::records {

/// How the AI clients reach the network. It carries no password: that one travels
/// alone and is kept in the credential store.
struct Proxy {
    ProxyMode mode = ProxyMode::System;
    ProxyScheme scheme = ProxyScheme::Http;
    std::string host;
    /// 0 when no port was given.
    std::uint16_t port = 0;
    std::string username;
    bool operator==(const Proxy&) const = default;
};

/// The AI assistant's configuration as the writer sets it. No secret in it: the
/// provider key and the proxy password travel beside it.
struct AiConfig {
    bool enabled = false;
    std::string provider = "openai";
    std::string model;
    std::string custom_base_url;
    bool show_authorship = true;
    Proxy proxy;
    /// How many actions the selection bar shows; the assistant brings it into range.
    std::uint8_t bar_limit = 4;
    bool operator==(const AiConfig&) const = default;
};

/// A provider and one of its models.
struct ModelChoice {
    std::string provider;
    std::string model;
    bool operator==(const ModelChoice&) const = default;
};

/// One AI action as the writer arranged it; for a built-in action a field that is
/// none keeps the built-in's own value.
struct Action {
    std::string id;
    bool builtin = false;
    std::optional<std::string> name;
    std::optional<std::string> icon;
    std::optional<std::string> prompt;
    std::optional<ModelChoice> model;
    std::optional<AiActionOutput> output;
    std::optional<bool> show_in_bar;
    std::optional<std::int64_t> order;
    bool operator==(const Action&) const = default;
};

/// One AI run on a selection, as the page asks for it.
struct AiInput {
    std::string id;
    std::uint64_t revision = 0;
    std::string text;
    std::string instruction;
    std::optional<ModelChoice> model;
    std::optional<std::string> action;
    bool operator==(const AiInput&) const = default;
};

/// Optional fields that are written only when set.
template<typename T>
constexpr bool is_none(const std::optional<T>& value)
{
    return !value.has_value();
}

template<> struct RecordTraits<Proxy> {
    static constexpr std::string_view name = "Proxy";
    static Proxy defaults() { return {}; }
    static constexpr auto fields = std::make_tuple(
        from_defaults("mode", &Proxy::mode),
        from_defaults("scheme", &Proxy::scheme),
        from_defaults("host", &Proxy::host),
        from_defaults("port", &Proxy::port),
        from_defaults("username", &Proxy::username));
};

template<> struct RecordTraits<AiConfig> {
    static constexpr std::string_view name = "Config";
    static AiConfig defaults() { return {}; }
    static constexpr auto fields = std::make_tuple(
        from_defaults("enabled", &AiConfig::enabled),
        from_defaults("provider", &AiConfig::provider),
        from_defaults("model", &AiConfig::model),
        from_defaults("customBaseUrl", &AiConfig::custom_base_url),
        from_defaults("showAuthorship", &AiConfig::show_authorship),
        from_defaults("proxy", &AiConfig::proxy),
        from_defaults("barLimit", &AiConfig::bar_limit));
};

template<> struct RecordTraits<ModelChoice> {
    static constexpr std::string_view name = "ModelChoice";
    static constexpr auto fields = std::make_tuple(
        required("provider", &ModelChoice::provider),
        required("model", &ModelChoice::model));
};

template<> struct RecordTraits<Action> {
    static constexpr std::string_view name = "Action";
    static constexpr auto fields = std::make_tuple(
        required("id", &Action::id),
        defaulted("builtin", &Action::builtin),
        defaulted("name", &Action::name).omitted_when(is_none),
        defaulted("icon", &Action::icon).omitted_when(is_none),
        defaulted("prompt", &Action::prompt).omitted_when(is_none),
        defaulted("model", &Action::model).omitted_when(is_none),
        defaulted("output", &Action::output).omitted_when(is_none),
        defaulted("showInBar", &Action::show_in_bar).omitted_when(is_none),
        defaulted("order", &Action::order).omitted_when(is_none));
};

template<> struct RecordTraits<AiInput> {
    static constexpr std::string_view name = "Input";
    static constexpr auto fields = std::make_tuple(
        required("id", &AiInput::id),
        required("revision", &AiInput::revision),
        required("text", &AiInput::text),
        required("instruction", &AiInput::instruction),
        defaulted("model", &AiInput::model),
        defaulted("action", &AiInput::action));
};

}
