/*
 * Turns the payloads of the publishing kinds into typed requests or a refusal text. Publish
 * options share one flat object with a kind's own keys, so the payload first becomes a single JSON
 * value, which is read for the own keys, if the kind has them, and then for the options.
 * check_publish_payload runs these same readers and keeps only the verdict, so a payload it
 * accepts also decodes through them.
 */
#include "commands/publish_payloads.h"

#include "records/read_failures.h"

namespace kavelu::commands {

namespace {

// Reduces a record reader's error to its message, the plain text a DecodeFailure holds. Value and
// error are both moved out of the by-value argument.
template<typename T>
std::expected<T, DecodeFailure> decoded(records::Expected<T> read)
{
    if (!read)
        return std::unexpected(std::move(read.error().message));
    return std::move(*read);
}

std::expected<nlohmann::json, DecodeFailure> publishing_members(const RequestPayload& payload, RequestKind kind)
{
    // An array has no keys to tell the options from the kind's own, so this form is refused before
    // anything is read.
    if (payload.form == RequestPayload::Form::Array) {
        std::string name(request_kind_name(kind));
        // The refusal names the variant with a capital: 'p' (112) - 97 + 65 gives 'P' (80), so
        // publishPreview becomes PublishPreview. This needs a name that starts with a lowercase
        // ASCII letter, as those in KindNames do.
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        return std::unexpected(records::invalid_type("sequence", "struct variant Request::" + name));
    }
    return payload_value(payload);
}

std::expected<records::PublishOptions, DecodeFailure> read_options(const nlohmann::json& members)
{
    return decoded(records::read_value<records::PublishOptions>(members));
}

// A kind with keys of its own beside the publish options: those keys first, whole,
// then the options from the same members (which skip the kind's keys as unknown).
template<typename R>
std::expected<R, DecodeFailure> read_with_own_keys(const RequestPayload& payload, RequestKind kind)
{
    auto members = TRY(publishing_members(payload, kind));
    R request = TRY(decoded(records::read_value<R>(members)));
    // R's field table leaves `options` out, so without this step the request would keep default
    // options and a bad option would go unnoticed.
    request.options = TRY(read_options(members));
    return request;
}

template<typename R>
std::expected<R, DecodeFailure> read_options_only(const RequestPayload& payload, RequestKind kind)
{
    auto members = TRY(publishing_members(payload, kind));
    return R { TRY(read_options(members)) };
}

}

std::expected<PublishPreviewRequest, DecodeFailure> read_publish_preview_request(const RequestPayload& payload)
{
    return read_options_only<PublishPreviewRequest>(payload, RequestKind::PublishPreview);
}

std::expected<PublishCopyRequest, DecodeFailure> read_publish_copy_request(const RequestPayload& payload)
{
    return read_options_only<PublishCopyRequest>(payload, RequestKind::PublishCopy);
}

std::expected<PublishLongImageRequest, DecodeFailure> read_publish_long_image_request(const RequestPayload& payload)
{
    return read_with_own_keys<PublishLongImageRequest>(payload, RequestKind::PublishLongImage);
}

std::expected<PublishLongImageSaveRequest, DecodeFailure> read_publish_long_image_save_request(const RequestPayload& payload)
{
    return read_with_own_keys<PublishLongImageSaveRequest>(payload, RequestKind::PublishLongImageSave);
}

std::expected<PublishSiteWriteRequest, DecodeFailure> read_publish_site_write_request(const RequestPayload& payload)
{
    return read_with_own_keys<PublishSiteWriteRequest>(payload, RequestKind::PublishSiteWrite);
}

std::expected<PublishTestKitRequest, DecodeFailure> read_publish_test_kit_request(const RequestPayload& payload)
{
    return read_with_own_keys<PublishTestKitRequest>(payload, RequestKind::PublishTestKit);
}

PayloadCheck check_publish_payload(const Request& request)
{
    const auto& payload = request.payload;
    switch (request.kind) {
    case RequestKind::PublishPresets:
        // Kinds without publish options go through their field tables and do not pass the array
        // refusal in publishing_members.
        return check_payload_as<PublishPresetsRequest>(request);
    case RequestKind::PublishPreview:
        return verdict_of([&] { return read_publish_preview_request(payload); });
    case RequestKind::PublishCopy:
        return verdict_of([&] { return read_publish_copy_request(payload); });
    case RequestKind::PublishLongImage:
        return verdict_of([&] { return read_publish_long_image_request(payload); });
    case RequestKind::PublishLongImageSave:
        return verdict_of([&] { return read_publish_long_image_save_request(payload); });
    case RequestKind::PublishSiteWrite:
        return verdict_of([&] { return read_publish_site_write_request(payload); });
    case RequestKind::PublishTestKit:
        return verdict_of([&] { return read_publish_test_kit_request(payload); });
    case RequestKind::ClipboardImage:
        return check_payload_as<ClipboardImageRequest>(request);
    default:
        return std::nullopt;
    }
}

}
