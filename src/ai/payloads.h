/*
 * Declares the payloads of the AI requests and how each is read from keyed data. Every struct is
 * paired with a RecordTraits specialisation that ties a key to a member and says whether it must
 * be present. A new member needs an entry there as well, or the traits won't know of it. The
 * specialisations stand in the `records` namespace because the template they specialise lives
 * there.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/payload.h"
#include "base/record.h"
#include "records/ai_records.h"
#include "records/secret_text.h"

namespace kavelu::ai {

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
    // Same meaning of `id` as a key in the cancel and release payloads; these stay separate types
    // because traits are chosen by type.
    std::string id;
    std::uint64_t offset = 0;
};
struct CancelAiRequest {
    std::string id;
};
struct ReleaseAiRequest {
    std::string id;
};
struct AiProxyPasswordRequest {
    records::SecretText password;
};

}

namespace kavelu::records {

template<> struct RecordTraits<ai::ConfigureAiRequest> {
    using R = ai::ConfigureAiRequest;
    static constexpr std::string_view name = "variant Request::ConfigureAi";
    // `key` is the one optional entry among these payloads, which is what lets a request leave the
    // stored key untouched.
    static constexpr auto fields = std::make_tuple(required("config", &R::config), optional("key", &R::key));
};
template<> struct RecordTraits<ai::ConfigureAiActionsRequest> {
    using R = ai::ConfigureAiActionsRequest;
    static constexpr std::string_view name = "variant Request::ConfigureAiActions";
    static constexpr auto fields = std::make_tuple(required("actions", &R::actions));
};
template<> struct RecordTraits<ai::StartAiRequest> {
    using R = ai::StartAiRequest;
    static constexpr std::string_view name = "variant Request::StartAi";
    static constexpr auto fields = std::make_tuple(required("input", &R::input));
};
template<> struct RecordTraits<ai::AiUpdateRequest> {
    using R = ai::AiUpdateRequest;
    static constexpr std::string_view name = "variant Request::AiUpdate";
    // The reader type Usize is named explicitly for `offset`, whereas the other entries let it
    // follow from the member.
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required<Usize>("offset", &R::offset));
};
template<> struct RecordTraits<ai::CancelAiRequest> {
    using R = ai::CancelAiRequest;
    static constexpr std::string_view name = "variant Request::CancelAi";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<ai::ReleaseAiRequest> {
    using R = ai::ReleaseAiRequest;
    static constexpr std::string_view name = "variant Request::ReleaseAi";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<ai::AiProxyPasswordRequest> {
    using R = ai::AiProxyPasswordRequest;
    static constexpr std::string_view name = "variant Request::AiProxyPassword";
    static constexpr auto fields = std::make_tuple(required("password", &R::password));
};

}
