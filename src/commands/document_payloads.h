/*
 * Turns the buffered payload of a document request into a plain struct. Each struct has a
 * RecordTraits specialisation that ties JSON names to its members; read_payload rebuilds the
 * payload as one JSON value and hands it to records::read_value for that type. The order of a
 * field table is also the order of the array form, so it is part of the wire format. Requests that
 * name a document list `id` first, because payload_document_id takes the first array element for
 * it.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/request.h"
#include "records/codecs.h"
#include "records/edit_records.h"
#include "records/record.h"

namespace kavelu::commands {

struct OpenRequest {
    std::optional<std::filesystem::path> path;
};
struct OpenUntitledRequest {
    std::string text;
};
// The object form {"id":"a","from":0,"length":4096} and the array form ["a",0,4096] both give id
// "a", from 0 and length 4096. The zero initialisers keep a default-constructed record from
// holding indeterminate numbers.
struct ChunkRequest {
    std::string id;
    std::uint64_t from = 0;
    std::uint64_t length = 0;
};
struct EditRequest {
    std::string id;
    std::uint64_t revision = 0;
    std::vector<records::Change> changes;
    // The optional keeps an edit that brought no authorship apart from one that brought an empty
    // list of spans.
    std::optional<std::vector<records::Span>> authorship;
};
// Has the same shape as RecoverRequest and MarkdownAstRequest but stays a separate type, because
// the field table and name are looked up by type.
struct AuthorshipRequest {
    std::string id;
};
struct SaveRequest {
    std::string id;
    std::optional<std::filesystem::path> path;
};
struct RenameRequest {
    std::string id;
    std::string name;
};
struct CloseRequest {
    std::string id;
    bool discard = false;
};
struct RecoverRequest {
    std::string id;
};
struct OutlineRequest {
    std::string id;
    std::uint64_t revision = 0;
};
struct MarkdownAstRequest {
    std::string id;
};

/// Reads a kind's buffered payload by the kind's field table: the object form's
/// members, or the array form's elements in declared order. The failure is the text
/// the `request` command rejects the call with (after its prefix).
template<typename R>
std::expected<R, DecodeFailure> read_payload(const RequestPayload& payload)
{
    nlohmann::json value;
    if (payload.form == RequestPayload::Form::Object) {
        // The explicit object matters when there are no members: a default json value is null, and
        // the loop would leave it so. Should a key occur twice, the later member overwrites the
        // earlier.
        value = nlohmann::json::object();
        for (const auto& [key, member] : payload.members)
            value[key] = member;
    } else {
        // An empty payload must likewise become [] and not null. Elements keep their order, since
        // position is what links them to fields.
        value = nlohmann::json::array();
        for (const auto& element : payload.elements)
            value.push_back(element);
    }
    auto read = records::read_value<R>(value, records::Surplus::InSequence);
    if (!read)
        return std::unexpected(read.error().message);
    // Moves the record out of the local expected; returning a plain *read would copy its strings
    // and vectors.
    return std::move(*read);
}

/// The document id a payload names, as the ownership check reads it: the `id` member,
/// or the array form's first element, when it is a string.
std::optional<std::string> payload_document_id(const RequestPayload& payload);

}

namespace kavelu::records {

// A specialisation must be visible before read_payload is first instantiated for its type. The
// template's definition can stand above it because nothing is looked up for R until then.
template<> struct RecordTraits<commands::OpenRequest> {
    using R = commands::OpenRequest;
    static constexpr std::string_view name = "variant Request::Open";
    static constexpr auto fields = std::make_tuple(optional("path", &R::path));
};
template<> struct RecordTraits<commands::OpenUntitledRequest> {
    using R = commands::OpenUntitledRequest;
    static constexpr std::string_view name = "variant Request::OpenUntitled";
    static constexpr auto fields = std::make_tuple(required("text", &R::text));
};
template<> struct RecordTraits<commands::ChunkRequest> {
    using R = commands::ChunkRequest;
    static constexpr std::string_view name = "variant Request::Chunk";
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id),
        required<Usize>("from", &R::from),
        required<Usize>("length", &R::length));
};
template<> struct RecordTraits<commands::EditRequest> {
    using R = commands::EditRequest;
    static constexpr std::string_view name = "variant Request::Edit";
    // A field added in the middle shifts every later array position: with one placed after id, the
    // array ["a",3,[]] would offer its 3 to the new field instead of revision.
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id),
        required("revision", &R::revision),
        required("changes", &R::changes),
        defaulted("authorship", &R::authorship));
};
template<> struct RecordTraits<commands::AuthorshipRequest> {
    using R = commands::AuthorshipRequest;
    static constexpr std::string_view name = "variant Request::Authorship";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<commands::SaveRequest> {
    using R = commands::SaveRequest;
    static constexpr std::string_view name = "variant Request::Save";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), optional("path", &R::path));
};
template<> struct RecordTraits<commands::RenameRequest> {
    using R = commands::RenameRequest;
    static constexpr std::string_view name = "variant Request::Rename";
    // Both members are strings, so swapping these two entries would still decode array payloads,
    // with id and name silently exchanged.
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("name", &R::name));
};
template<> struct RecordTraits<commands::CloseRequest> {
    using R = commands::CloseRequest;
    static constexpr std::string_view name = "variant Request::Close";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("discard", &R::discard));
};
template<> struct RecordTraits<commands::RecoverRequest> {
    using R = commands::RecoverRequest;
    static constexpr std::string_view name = "variant Request::Recover";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<commands::OutlineRequest> {
    using R = commands::OutlineRequest;
    static constexpr std::string_view name = "variant Request::Outline";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("revision", &R::revision));
};
template<> struct RecordTraits<commands::MarkdownAstRequest> {
    using R = commands::MarkdownAstRequest;
    static constexpr std::string_view name = "variant Request::MarkdownAst";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};

}
