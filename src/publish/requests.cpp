/*
 * Decodes the payloads of the publishing requests and passes them to their handlers. Each kind has
 * a check, which gives a verdict on the payload, and a run, which decodes it again, calls the
 * handler and returns JSON. The kinds with publish options share one reader between check and run,
 * so both accept the same payloads. Where such a kind has keys of its own, the reader goes over
 * the same flat object twice, first for those keys by way of RecordTraits, then for the options.
 */
#include "publish/requests.h"

#include <filesystem>
#include <optional>
#include <string>

#include "base/payload.h"
#include "base/read_failures.h"
#include "base/record.h"
#include <nlohmann/json.hpp>
#include "publish/handlers.h"
#include "publish/site.h"
#include "publish/test_kit.h"
#include "publish/long_image.h"
#include "records/publish_records.h"

namespace kavelu::publish {

namespace {

struct PublishPresetsRequest {
    /// The document whose last publish choices are wanted; none asks for the presets alone.
    std::optional<std::string> id;
};
// read_options_only fills this by position, so options must stay the first member.
struct PublishPreviewRequest {
    records::PublishOptions options;
};
struct PublishCopyRequest {
    records::PublishOptions options;
};
// Filled in two steps by read_with_own_keys: long_options from the key "long", then options from
// the same object.
struct PublishLongImageRequest {
    records::LongOptions long_options;
    records::PublishOptions options;
};
// The folder is required here, unlike in the plain long image request, whose pages go back in the
// reply.
struct PublishLongImageSaveRequest {
    records::LongOptions long_options;
    std::filesystem::path folder;
    records::PublishOptions options;
};
// The traits read site alone; options holds its default value until the second step fills it.
struct PublishSiteWriteRequest {
    records::SiteOptions site;
    records::PublishOptions options;
};
struct PublishTestKitRequest {
    std::filesystem::path folder;
    records::PublishOptions options;
};
// Has no publish options, so its traits cover it whole and the usual payload reading is enough.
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

}

}

namespace kavelu::records {

// The specialisations belong to kavelu::records, where the template lives, so the publish
// namespace is closed and opened again around them. They must come before the readers below, since
// C++ wants a specialisation declared before its first use.
template<> struct RecordTraits<publish::PublishPresetsRequest> {
    using R = publish::PublishPresetsRequest;
    static constexpr std::string_view name = "variant Request::PublishPresets";
    // A payload without "id" is accepted and leaves the field empty.
    static constexpr auto fields = std::make_tuple(defaulted("id", &R::id));
};
template<> struct RecordTraits<publish::PublishLongImageRequest> {
    using R = publish::PublishLongImageRequest;
    static constexpr std::string_view name = "variant Request::PublishLongImage";
    // options is not listed, so reading this record alone leaves it at its defaults. A new key of
    // the kind's own must be added here as well as in the struct.
    static constexpr auto fields = std::make_tuple(required("long", &R::long_options));
};
template<> struct RecordTraits<publish::PublishLongImageSaveRequest> {
    using R = publish::PublishLongImageSaveRequest;
    static constexpr std::string_view name = "variant Request::PublishLongImageSave";
    // Both keys are required, so a payload without one of them fails before its options are looked
    // at.
    static constexpr auto fields = std::make_tuple(required("long", &R::long_options), required("folder", &R::folder));
};
template<> struct RecordTraits<publish::PublishSiteWriteRequest> {
    using R = publish::PublishSiteWriteRequest;
    static constexpr std::string_view name = "variant Request::PublishSiteWrite";
    static constexpr auto fields = std::make_tuple(required("site", &R::site));
};
template<> struct RecordTraits<publish::PublishTestKitRequest> {
    using R = publish::PublishTestKitRequest;
    static constexpr std::string_view name = "variant Request::PublishTestKit";
    static constexpr auto fields = std::make_tuple(required("folder", &R::folder));
};
template<> struct RecordTraits<publish::ClipboardImageRequest> {
    using R = publish::ClipboardImageRequest;
    static constexpr std::string_view name = "variant Request::ClipboardImage";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("src", &R::src));
};

}

namespace kavelu::publish {

namespace {

// Keeps just the message of a record failure, which is what DecodeFailure is made from here. A
// value is moved out, so read is spent afterwards.
template<typename T>
std::expected<T, DecodeFailure> decoded(records::Expected<T> read)
{
    if (!read)
        return std::unexpected(std::move(read.error().message));
    return std::move(*read);
}

// `variant` is the kind's name as the refusals spell it ("PublishPreview").
std::expected<nlohmann::json, DecodeFailure> publishing_members(const RequestPayload& payload, std::string_view variant)
{
    // An array has no keys to tell a kind's own values from the publish options, so it is refused
    // before any value is read. For "PublishPreview" the failure reports a sequence where struct
    // variant Request::PublishPreview was expected.
    if (payload.form == RequestPayload::Form::Array) {
        return std::unexpected(records::invalid_type("sequence", "struct variant Request::" + std::string(variant)));
    }
    return payload_value(payload);
}

// Serves the kinds with and without keys of their own, so the options are read by the same rules
// in both.
std::expected<records::PublishOptions, DecodeFailure> read_options(const nlohmann::json& members)
{
    return decoded(records::read_value<records::PublishOptions>(members));
}

// A kind with keys of its own beside the publish options: those keys first, whole,
// then the options from the same members (which skip the kind's keys as unknown).
template<typename R>
std::expected<R, DecodeFailure> read_with_own_keys(const RequestPayload& payload, std::string_view variant)
{
    auto members = TRY(publishing_members(payload, variant));
    // TRY leaves at once, so a payload with a missing "folder" and bad options is refused for the
    // folder. Swapping the two steps would change which message the caller gets.
    R request = TRY(decoded(records::read_value<R>(members)));
    // Replaces the default options the step above left. Without this line the request would run on
    // default settings and report no error.
    request.options = TRY(read_options(members));
    return request;
}

// For kinds whose whole payload is the publish options. They need no RecordTraits, because R
// itself is not read as a record here.
template<typename R>
std::expected<R, DecodeFailure> read_options_only(const RequestPayload& payload, std::string_view variant)
{
    auto members = TRY(publishing_members(payload, variant));
    // The braces put the options into R's first member, so R must stay an aggregate with options
    // in front.
    return R { TRY(read_options(members)) };
}

// Nothing ties the string to the type, so it must be kept in step by hand; it shows up only when
// an array is refused.
std::expected<PublishPreviewRequest, DecodeFailure> read_publish_preview_request(const RequestPayload& payload)
{
    return read_options_only<PublishPreviewRequest>(payload, "PublishPreview");
}

std::expected<PublishCopyRequest, DecodeFailure> read_publish_copy_request(const RequestPayload& payload)
{
    return read_options_only<PublishCopyRequest>(payload, "PublishCopy");
}

// The kind's name stands twice, here and in the type's RecordTraits, and the two should agree.
std::expected<PublishLongImageRequest, DecodeFailure> read_publish_long_image_request(const RequestPayload& payload)
{
    return read_with_own_keys<PublishLongImageRequest>(payload, "PublishLongImage");
}

std::expected<PublishLongImageSaveRequest, DecodeFailure> read_publish_long_image_save_request(const RequestPayload& payload)
{
    return read_with_own_keys<PublishLongImageSaveRequest>(payload, "PublishLongImageSave");
}

std::expected<PublishSiteWriteRequest, DecodeFailure> read_publish_site_write_request(const RequestPayload& payload)
{
    return read_with_own_keys<PublishSiteWriteRequest>(payload, "PublishSiteWrite");
}

std::expected<PublishTestKitRequest, DecodeFailure> read_publish_test_kit_request(const RequestPayload& payload)
{
    return read_with_own_keys<PublishTestKitRequest>(payload, "PublishTestKit");
}
}

// There are no publish options in this kind, so publishing_members and its refusal of arrays play
// no part.
PayloadVerdict check_publish_presets(const RequestPayload& request)
{
    return check_payload_as<PublishPresetsRequest>(request);
}

// Hands over the reader that run_publish_preview also uses, so a change to it alters the check and
// the run together.
PayloadVerdict check_publish_preview(const RequestPayload& request)
{
    return verdict_of([&] { return read_publish_preview_request(request); });
}

PayloadVerdict check_publish_copy(const RequestPayload& request)
{
    return verdict_of([&] { return read_publish_copy_request(request); });
}

PayloadVerdict check_publish_long_image(const RequestPayload& request)
{
    return verdict_of([&] { return read_publish_long_image_request(request); });
}

PayloadVerdict check_publish_long_image_save(const RequestPayload& request)
{
    return verdict_of([&] { return read_publish_long_image_save_request(request); });
}

// No engine is passed in, so this judges the payload's form; trouble with the site's folder comes
// up in the run.
PayloadVerdict check_publish_site_write(const RequestPayload& request)
{
    return verdict_of([&] { return read_publish_site_write_request(request); });
}

PayloadVerdict check_publish_test_kit(const RequestPayload& request)
{
    return verdict_of([&] { return read_publish_test_kit_request(request); });
}

PayloadVerdict check_clipboard_image(const RequestPayload& request)
{
    return check_payload_as<ClipboardImageRequest>(request);
}

// The handler already answers in JSON, so no writer is needed. An absent id reaches it as an empty
// optional.
Result<nlohmann::json> run_publish_presets(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<PublishPresetsRequest>(request));
    return handle_publish_presets(engine, window, payload.id);
}

namespace {

// Joins two failure types: a DecodeFailure becomes Error::invalid, which TRY in the run functions
// can return as their own failure.
template<typename R>
Result<R> decoded_request(std::expected<R, DecodeFailure> read)
{
    if (!read)
        return fail(Error::invalid(std::move(read.error())));
    return std::move(*read);
}

}

Result<nlohmann::json> run_publish_preview(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(decoded_request(read_publish_preview_request(request)));
    // A failed render leaves through the inner TRY, so write_published sees finished records
    // alone.
    return write_published(TRY(handle_publish_preview(engine, window, payload.options)));
}

Result<nlohmann::json> run_publish_copy(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(decoded_request(read_publish_copy_request(request)));
    return write_published(TRY(handle_publish_copy(engine, window, payload.options)));
}

Result<nlohmann::json> run_publish_site_write(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(decoded_request(read_publish_site_write_request(request)));
    // The handler takes options before site, the reverse of the order in which the reader fills
    // them.
    return write_site_written(TRY(handle_publish_site_write(engine, window, payload.options, payload.site)));
}

// The window has no parameter name because the handler does not take it; the parameter keeps the
// signature the same as the other runs.
Result<nlohmann::json> run_publish_test_kit(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(decoded_request(read_publish_test_kit_request(request)));
    return write_test_kit(TRY(handle_publish_test_kit(engine, payload.options, payload.folder.string())));
}

Result<nlohmann::json> run_publish_long_image(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(decoded_request(read_publish_long_image_request(request)));
    return handle_publish_long_image(engine, window, payload.options, payload.long_options);
}

Result<nlohmann::json> run_publish_long_image_save(const RequestPayload& request, Engine& engine,
                                                   const std::string& window)
{
    auto payload = TRY(decoded_request(read_publish_long_image_save_request(request)));
    return handle_publish_long_image_save(engine, window, payload.options, payload.long_options,
                                          payload.folder.string());
}

Result<nlohmann::json> run_clipboard_image(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<ClipboardImageRequest>(request));
    // The parentheses matter: braces around a single value can make nlohmann::json build an array
    // of one element, and the reply is a bare string.
    return nlohmann::json(TRY(handle_clipboard_image(engine, window, payload.id, payload.src)));
}

}
