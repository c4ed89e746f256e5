#include "assets/requests.h"

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/payload.h"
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

}
