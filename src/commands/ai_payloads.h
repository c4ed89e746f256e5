/*
 * Declares a plain struct for each AI request payload and the RecordTraits specialization that
 * ties JSON member names to the struct's fields. check_ai_payload picks the struct by request
 * kind, and the traits say which members a payload must carry and which it may leave out. The
 * traits stand in a second namespace block because a specialization has to be declared in a
 * namespace that encloses its template.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/payload_check.h"
#include "records/ai_records.h"
#include "records/record.h"
#include "records/secret_text.h"

namespace kavelu::commands {

struct ConfigureAiRequest {
    records::AiConfig config;
    /// The chosen provider's key to store; empty removes it, none leaves it as stored.
    std::optional<records::SecretText> key;
};
struct ConfigureAiActionsRequest {
    std::vector<records::Action> actions;
};
struct StartAiRequest {
    records::AiInput input;
};
struct AiUpdateRequest {
    std::string id;
    // Zero is only the struct's starting value: the traits list offset as required, so leaving it
    // out is not a way to ask for the beginning.
    std::uint64_t offset = 0;
};
struct CancelAiRequest {
    std::string id;
};
struct ReleaseAiRequest {
    std::string id;
};
struct AiProxyPasswordRequest {
    // Held as SecretText, like the key in ConfigureAiRequest, and not as a std::string like the
    // ids.
    records::SecretText password;
};

/// The AI kinds' payload check; none for any other kind.
PayloadCheck check_ai_payload(const Request& request);

}

namespace kavelu::records {

template<> struct RecordTraits<commands::ConfigureAiRequest> {
    using R = commands::ConfigureAiRequest;
    static constexpr std::string_view name = "variant Request::ConfigureAi";
    // config must be present even when the caller only wants to change the key. The JSON names are
    // separate strings, so renaming a struct member does not change what callers send.
    static constexpr auto fields = std::make_tuple(required("config", &R::config), optional("key", &R::key));
};
template<> struct RecordTraits<commands::ConfigureAiActionsRequest> {
    using R = commands::ConfigureAiActionsRequest;
    static constexpr std::string_view name = "variant Request::ConfigureAiActions";
    static constexpr auto fields = std::make_tuple(required("actions", &R::actions));
};
template<> struct RecordTraits<commands::StartAiRequest> {
    using R = commands::StartAiRequest;
    static constexpr std::string_view name = "variant Request::StartAi";
    static constexpr auto fields = std::make_tuple(required("input", &R::input));
};
template<> struct RecordTraits<commands::AiUpdateRequest> {
    using R = commands::AiUpdateRequest;
    static constexpr std::string_view name = "variant Request::AiUpdate";
    // offset is read through Usize although the member is a std::uint64_t; id uses the default for
    // its type.
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required<Usize>("offset", &R::offset));
};
template<> struct RecordTraits<commands::CancelAiRequest> {
    using R = commands::CancelAiRequest;
    static constexpr std::string_view name = "variant Request::CancelAi";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<commands::ReleaseAiRequest> {
    using R = commands::ReleaseAiRequest;
    static constexpr std::string_view name = "variant Request::ReleaseAi";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<commands::AiProxyPasswordRequest> {
    using R = commands::AiProxyPasswordRequest;
    static constexpr std::string_view name = "variant Request::AiProxyPassword";
    static constexpr auto fields = std::make_tuple(required("password", &R::password));
};

}
