/*
 * Holds the decoded form of the publishing requests and the tables that say which JSON keys fill
 * them. Where a request has both own keys and publish options, its table lists just the own keys,
 * and the readers declared here fill `options` in a second pass. A table is a specialization of
 * RecordTraits and must be visible before the first read of its type, so it stands in the same
 * header as the struct.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "commands/payload_check.h"
#include "records/publish_records.h"
#include "records/record.h"

namespace kavelu::commands {

struct PublishPresetsRequest {
    /// The document whose last publish choices are wanted; none asks for the presets alone.
    std::optional<std::string> id;
};
// Neither this type nor PublishCopyRequest has a field table: the publish options are the whole
// payload, and the reader builds the struct from them by position, so a member put before
// `options` would break that.
struct PublishPreviewRequest {
    records::PublishOptions options;
};
struct PublishCopyRequest {
    records::PublishOptions options;
};
struct PublishLongImageRequest {
    // Filled from the key `long`, a reserved word that C++ does not accept as a member name.
    records::LongOptions long_options;
    records::PublishOptions options;
};
struct PublishLongImageSaveRequest {
    records::LongOptions long_options;
    std::filesystem::path folder;
    records::PublishOptions options;
};
// `site` is read from one key of its own, while the publish options lie flat beside that key.
struct PublishSiteWriteRequest {
    records::SiteOptions site;
    records::PublishOptions options;
};
struct PublishTestKitRequest {
    std::filesystem::path folder;
    records::PublishOptions options;
};
struct ClipboardImageRequest {
    std::string id;
    std::string src;
};

/// The publishing kinds stand their render options beside their own keys, so they
/// have no array form. Their own keys are read (and found missing) first, then the
/// publish options from the members left.
std::expected<PublishPreviewRequest, DecodeFailure> read_publish_preview_request(const RequestPayload& payload);
std::expected<PublishCopyRequest, DecodeFailure> read_publish_copy_request(const RequestPayload& payload);
std::expected<PublishLongImageRequest, DecodeFailure> read_publish_long_image_request(const RequestPayload& payload);
std::expected<PublishLongImageSaveRequest, DecodeFailure> read_publish_long_image_save_request(const RequestPayload& payload);
std::expected<PublishSiteWriteRequest, DecodeFailure> read_publish_site_write_request(const RequestPayload& payload);
std::expected<PublishTestKitRequest, DecodeFailure> read_publish_test_kit_request(const RequestPayload& payload);

/// The publishing kinds' payload check; none for any other kind.
PayloadCheck check_publish_payload(const Request& request);

}

namespace kavelu::records {

template<> struct RecordTraits<commands::PublishPresetsRequest> {
    using R = commands::PublishPresetsRequest;
    static constexpr std::string_view name = "variant Request::PublishPresets";
    // A payload without `id` is accepted and leaves none in the field.
    static constexpr auto fields = std::make_tuple(defaulted("id", &R::id));
};
template<> struct RecordTraits<commands::PublishLongImageRequest> {
    using R = commands::PublishLongImageRequest;
    static constexpr std::string_view name = "variant Request::PublishLongImage";
    static constexpr auto fields = std::make_tuple(required("long", &R::long_options));
};
template<> struct RecordTraits<commands::PublishLongImageSaveRequest> {
    using R = commands::PublishLongImageSaveRequest;
    static constexpr std::string_view name = "variant Request::PublishLongImageSave";
    // Both keys are needed: a payload with `long` but no `folder` is refused before its publish
    // options are looked at.
    static constexpr auto fields = std::make_tuple(required("long", &R::long_options), required("folder", &R::folder));
};
template<> struct RecordTraits<commands::PublishSiteWriteRequest> {
    using R = commands::PublishSiteWriteRequest;
    static constexpr std::string_view name = "variant Request::PublishSiteWrite";
    static constexpr auto fields = std::make_tuple(required("site", &R::site));
};
template<> struct RecordTraits<commands::PublishTestKitRequest> {
    using R = commands::PublishTestKitRequest;
    static constexpr std::string_view name = "variant Request::PublishTestKit";
    static constexpr auto fields = std::make_tuple(required("folder", &R::folder));
};
template<> struct RecordTraits<commands::ClipboardImageRequest> {
    using R = commands::ClipboardImageRequest;
    static constexpr std::string_view name = "variant Request::ClipboardImage";
    // Neither key has a fallback, unlike `id` of the presets request.
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("src", &R::src));
};

}
