/*
 * Connects three kinds of request to the asset functions. Each kind has a record type, a
 * RecordTraits entry that names its fields, a check that tries the payload against that record,
 * and a run function. A run function reads the payload again, finds the document by its id, locks
 * it and returns the outcome as JSON; a failure at any step leaves through TRY.
 */
#include "assets/requests.h"

#include <cstdint>
#include <filesystem>
#include <string>

#include <mutex>

#include <nlohmann/json.hpp>

#include "assets/asset_store.h"
#include "assets/image_reader.h"
#include "assets/prepare_assets.h"
#include "base/payload.h"
#include "documents/open_documents.h"
#include "base/record.h"
#include "records/tagged_inputs.h"

namespace kavelu::assets {

namespace {

struct AssetImportRequest {
    std::string id;
    records::AssetInput input;
};
struct PrepareAssetsRequest {
    std::string id;
    /// The path the document is about to be saved to.
    std::filesystem::path path;
    // The document revision the request was made against; run_prepare_assets refuses any other.
    std::uint64_t revision = 0;
};
struct ImageRequest {
    std::string id;
    /// The image's reference as the document writes it.
    std::string src;
};

}

}

namespace kavelu::records {

// These specialisations must stand before the check and run functions, which are the first to use
// the records as payloads. That is why the namespace is left and opened again.
template<> struct RecordTraits<assets::AssetImportRequest> {
    using R = assets::AssetImportRequest;
    static constexpr std::string_view name = "variant Request::AssetImport";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("input", &R::input));
};
template<> struct RecordTraits<assets::PrepareAssetsRequest> {
    using R = assets::PrepareAssetsRequest;
    static constexpr std::string_view name = "variant Request::PrepareAssets";
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("path", &R::path), required("revision", &R::revision));
};
template<> struct RecordTraits<assets::ImageRequest> {
    using R = assets::ImageRequest;
    static constexpr std::string_view name = "variant Request::Image";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("src", &R::src));
};

}

namespace kavelu::assets {

PayloadVerdict check_asset_import(const RequestPayload& request)
{
    return check_payload_as<AssetImportRequest>(request);
}

PayloadVerdict check_prepare_assets(const RequestPayload& request)
{
    return check_payload_as<PrepareAssetsRequest>(request);
}

PayloadVerdict check_image(const RequestPayload& request)
{
    return check_payload_as<ImageRequest>(request);
}

Result<nlohmann::json> run_asset_import(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<AssetImportRequest>(request));
    auto handle = TRY(filesystem::find_document(engine, payload.id));
    // The guard is declared after the handle and so released before it, and it lasts until the
    // JSON is built.
    std::lock_guard guard(handle->lock);
    return write_image_asset(TRY(import_asset(engine, handle->document, payload.input)));
}

Result<nlohmann::json> run_prepare_assets(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<PrepareAssetsRequest>(request));
    // Comes before the document is looked up and locked, so a target refused here is turned down
    // without waiting for the lock.
    TRY(filesystem::check_not_open_elsewhere(engine, payload.id, window, payload.path.string()));
    auto handle = TRY(filesystem::find_document(engine, payload.id));
    std::lock_guard guard(handle->lock);
    // Compared under the lock, so the text cannot move on between this test and the offsets that
    // prepare_assets computes from it.
    if (payload.revision != handle->document.revision)
        return fail(Error::revision());
    return write_prepared_assets(TRY(prepare_assets(engine, handle->document, payload.path.string())));
}

Result<nlohmann::json> run_image(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<ImageRequest>(request));
    auto handle = TRY(filesystem::find_document(engine, payload.id));
    std::lock_guard guard(handle->lock);
    return nlohmann::json(TRY(load_image(engine, handle->document, payload.src)));
}

}
