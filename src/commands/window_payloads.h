/*
 * Describes the payloads that the window handlers decode, each with a `RecordTraits`
 * specialisation that ties payload keys to members. The payload check and the handler must name
 * the same struct for a request kind, so that what passes the check is what gets decoded. The
 * structs only hold values: clamping a line, refusing a relative path and checking an address
 * happen in the handlers, after decoding.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "commands/document_payloads.h"
#include "records/codecs.h"
#include "records/record.h"
#include "records/window_snapshot.h"

namespace kavelu::commands {

struct SaveWindowRequest {
    // The id inside the snapshot does not decide where it is stored: `save_window` overwrites it
    // with the label of the asking window.
    records::WindowSnapshot snapshot;
};
struct RevealDocumentRequest {
    std::string id;
};
struct RevealPathRequest {
    // `reveal_path` refuses a relative path here and names it in the error.
    std::filesystem::path path;
};
struct RevealAssetRequest {
    std::string id;
    // Resolved by `reveal_asset` together with the open document that `id` names.
    std::string src;
};
struct OpenExternalRequest {
    std::string url;
};
struct LocateRequest {
    std::string id;
    /// Counted from 1; 0 and numbers past the last line are taken as the nearest line.
    std::uint64_t line = 0;
};

}

namespace kavelu::records {

template<> struct RecordTraits<commands::SaveWindowRequest> {
    using R = commands::SaveWindowRequest;
    static constexpr std::string_view name = "variant Request::SaveWindow";
    static constexpr auto fields = std::make_tuple(required("snapshot", &R::snapshot));
};
template<> struct RecordTraits<commands::RevealDocumentRequest> {
    using R = commands::RevealDocumentRequest;
    static constexpr std::string_view name = "variant Request::RevealDocument";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<commands::RevealPathRequest> {
    using R = commands::RevealPathRequest;
    static constexpr std::string_view name = "variant Request::RevealPath";
    static constexpr auto fields = std::make_tuple(required("path", &R::path));
};
template<> struct RecordTraits<commands::RevealAssetRequest> {
    using R = commands::RevealAssetRequest;
    static constexpr std::string_view name = "variant Request::RevealAsset";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("src", &R::src));
};
template<> struct RecordTraits<commands::OpenExternalRequest> {
    using R = commands::OpenExternalRequest;
    static constexpr std::string_view name = "variant Request::OpenExternal";
    static constexpr auto fields = std::make_tuple(required("url", &R::url));
};
template<> struct RecordTraits<commands::LocateRequest> {
    using R = commands::LocateRequest;
    static constexpr std::string_view name = "variant Request::Locate";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required<Usize>("line", &R::line));
};

}
