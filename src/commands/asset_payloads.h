#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "commands/payload_check.h"
#include "records/record.h"
#include "records/tagged_inputs.h"

namespace kavelu::commands {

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

/// The image asset kinds' payload check; none for any other kind.
PayloadCheck check_asset_payload(const Request& request);

}

namespace kavelu::records {

template<> struct RecordTraits<commands::AssetImportRequest> {
    using R = commands::AssetImportRequest;
    static constexpr std::string_view name = "variant Request::AssetImport";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("input", &R::input));
};
template<> struct RecordTraits<commands::PrepareAssetsRequest> {
    using R = commands::PrepareAssetsRequest;
    static constexpr std::string_view name = "variant Request::PrepareAssets";
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("path", &R::path), required("revision", &R::revision));
};
template<> struct RecordTraits<commands::ImageRequest> {
    using R = commands::ImageRequest;
    static constexpr std::string_view name = "variant Request::Image";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("src", &R::src));
};

}
