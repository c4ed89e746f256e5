/*
 * Declares the payload structs of the document history requests and the field tables that decode
 * them. check_history_payload picks a struct by request kind, and the struct's RecordTraits
 * specialisation supplies the JSON names and their order. Some requests name a document, some a
 * version and some both; where an `id` is present it comes first, which is where
 * payload_document_id looks for it in the array form.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/payload_check.h"
#include "records/record.h"

namespace kavelu::commands {

struct HistoryListRequest {
    std::string id;
};
// Identified by the version alone. A well-formed array such as [7] starts with a number, so
// payload_document_id gets no document id from it.
struct HistoryTextRequest {
    std::int64_t version = 0;
};
struct HistoryCompareRequest {
    std::string id;
    std::int64_t version = 0;
};
// Matches HistoryCompareRequest member for member, yet both are needed: the type selects the
// RecordTraits, and each kind has its own name there.
struct HistoryRestoreRequest {
    std::string id;
    std::int64_t version = 0;
};
// The block number means nothing by itself; it has to be read together with the id and version
// sent beside it.
struct HistoryRestoreBlockRequest {
    std::string id;
    std::int64_t version = 0;
    /// The block's position in a fresh comparison of the same document and version.
    std::uint64_t block = 0;
};
// As with HistoryTextRequest, no document id is carried; the version says what is being named.
struct HistoryNameRequest {
    std::int64_t version = 0;
    /// None takes the name away.
    std::optional<std::string> name;
};
struct HistoryForgetRequest {
    std::string id;
};
struct HistorySealRequest {
    std::string id;
    /// "ai:" and an action's id when an AI action has just changed the text.
    std::optional<std::string> cause;
};

/// The history kinds' payload check; none for any other kind.
PayloadCheck check_history_payload(const Request& request);

}

namespace kavelu::records {

template<> struct RecordTraits<commands::HistoryListRequest> {
    using R = commands::HistoryListRequest;
    static constexpr std::string_view name = "variant Request::HistoryList";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<commands::HistoryTextRequest> {
    using R = commands::HistoryTextRequest;
    static constexpr std::string_view name = "variant Request::HistoryText";
    static constexpr auto fields = std::make_tuple(required("version", &R::version));
};
template<> struct RecordTraits<commands::HistoryCompareRequest> {
    using R = commands::HistoryCompareRequest;
    static constexpr std::string_view name = "variant Request::HistoryCompare";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("version", &R::version));
};
template<> struct RecordTraits<commands::HistoryRestoreRequest> {
    using R = commands::HistoryRestoreRequest;
    static constexpr std::string_view name = "variant Request::HistoryRestore";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("version", &R::version));
};
template<> struct RecordTraits<commands::HistoryRestoreBlockRequest> {
    using R = commands::HistoryRestoreBlockRequest;
    static constexpr std::string_view name = "variant Request::HistoryRestoreBlock";
    // version and block are both numbers, so exchanging their entries would go unnoticed for small
    // values: ["a",7,2] is version 7, block 2, and would become version 2, block 7.
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("version", &R::version), required<Usize>("block", &R::block));
};
template<> struct RecordTraits<commands::HistoryNameRequest> {
    using R = commands::HistoryNameRequest;
    static constexpr std::string_view name = "variant Request::HistoryName";
    // name is an optional string, so a missing name and an empty one remain different values after
    // decoding.
    static constexpr auto fields = std::make_tuple(required("version", &R::version), defaulted("name", &R::name));
};
template<> struct RecordTraits<commands::HistoryForgetRequest> {
    using R = commands::HistoryForgetRequest;
    static constexpr std::string_view name = "variant Request::HistoryForget";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<commands::HistorySealRequest> {
    using R = commands::HistorySealRequest;
    static constexpr std::string_view name = "variant Request::HistorySeal";
    // cause is listed after id, so an array payload still begins with the document id.
    static constexpr auto fields = std::make_tuple(required("id", &R::id), defaulted("cause", &R::cause));
};

}
