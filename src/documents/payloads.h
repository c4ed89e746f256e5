/*
 * Holds one plain struct per document request and, beside it, the RecordTraits entry that ties
 * request keys to its members. The same struct is the type argument of `check_payload_as` and
 * `payload_of` in requests.cpp, so the check and the run of a request share one description. Each
 * entry pairs a key string with a member pointer: the compiler checks the pointer, but not the
 * spelling of the key. Members hold plain values; comparing a revision with the document is left
 * to the code that runs the request.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/codecs.h"
#include "base/payload.h"
#include "base/record.h"
#include "records/edit_record_traits.h"

namespace kavelu::documents {

struct OpenRequest {
    std::optional<std::filesystem::path> path;
};
struct OpenUntitledRequest {
    std::string text;
};
struct ChunkRequest {
    std::string id;
    std::uint64_t from = 0;
    std::uint64_t length = 0;
};
// Two kinds of edit share this struct, and `run_edit` picks between them by `pending`. Revision
// and changes are used by both, authorship by the ordinary edit alone.
struct EditRequest {
    std::string id;
    std::uint64_t revision = 0;
    std::vector<records::Change> changes;
    // Being optional, this keeps "no authorship sent" apart from an empty list of spans.
    std::optional<std::vector<records::Span>> authorship;
    /// The changes are held by the page, not yet the document's: kept for the journal only.
    bool pending = false;
};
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
// The revision names the text the caller has in view; `run_outline` refuses the request when the
// document is at another one.
struct OutlineRequest {
    std::string id;
    std::uint64_t revision = 0;
};
// Carries no revision, so the answer describes whatever text the document has when it is copied.
struct MarkdownAstRequest {
    std::string id;
};

}

namespace kavelu::records {

template<> struct RecordTraits<documents::OpenRequest> {
    using R = documents::OpenRequest;
    static constexpr std::string_view name = "variant Request::Open";
    static constexpr auto fields = std::make_tuple(optional("path", &R::path));
};
template<> struct RecordTraits<documents::OpenUntitledRequest> {
    using R = documents::OpenUntitledRequest;
    static constexpr std::string_view name = "variant Request::OpenUntitled";
    static constexpr auto fields = std::make_tuple(required("text", &R::text));
};
template<> struct RecordTraits<documents::ChunkRequest> {
    using R = documents::ChunkRequest;
    static constexpr std::string_view name = "variant Request::Chunk";
    // The two numbers go through the `Usize` codec, while the revisions in this document's other
    // requests use the codec of their member type.
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id),
        required<Usize>("from", &R::from),
        required<Usize>("length", &R::length));
};
template<> struct RecordTraits<documents::EditRequest> {
    using R = documents::EditRequest;
    static constexpr std::string_view name = "variant Request::Edit";
    // The last two fields are entered as `defaulted`; the struct starts them as none and false,
    // which makes an ordinary edit without authorship.
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id),
        required("revision", &R::revision),
        required("changes", &R::changes),
        defaulted("authorship", &R::authorship),
        defaulted("pending", &R::pending));
};
template<> struct RecordTraits<documents::AuthorshipRequest> {
    using R = documents::AuthorshipRequest;
    static constexpr std::string_view name = "variant Request::Authorship";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<documents::SaveRequest> {
    using R = documents::SaveRequest;
    static constexpr std::string_view name = "variant Request::Save";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), optional("path", &R::path));
};
template<> struct RecordTraits<documents::RenameRequest> {
    using R = documents::RenameRequest;
    static constexpr std::string_view name = "variant Request::Rename";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("name", &R::name));
};
template<> struct RecordTraits<documents::CloseRequest> {
    using R = documents::CloseRequest;
    static constexpr std::string_view name = "variant Request::Close";
    // `discard` is required although the struct starts it as false, so a close has to state what
    // becomes of unsaved text.
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("discard", &R::discard));
};
template<> struct RecordTraits<documents::RecoverRequest> {
    using R = documents::RecoverRequest;
    static constexpr std::string_view name = "variant Request::Recover";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<documents::OutlineRequest> {
    using R = documents::OutlineRequest;
    static constexpr std::string_view name = "variant Request::Outline";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("revision", &R::revision));
};
template<> struct RecordTraits<documents::MarkdownAstRequest> {
    using R = documents::MarkdownAstRequest;
    static constexpr std::string_view name = "variant Request::MarkdownAst";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};

}
