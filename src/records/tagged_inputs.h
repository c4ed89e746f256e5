#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/codecs.h"
#include "records/export_options.h"

namespace kavelu::records {

/// Which picture to store in a document's asset folder, tagged by `kind`.
struct AssetInput {
    enum class Kind { File, Bytes, Numbered, Rename };
    Kind kind = Kind::File;
    /// `file`: the picture file to copy.
    std::filesystem::path path;
    /// `bytes`, `numbered`, `rename`: the file name wanted.
    std::string name;
    /// `bytes`, `numbered`: the picture's bytes as base64, undecoded.
    std::string base64;
    /// `rename`: the link by which the document already refers to the picture.
    std::string src;
    bool operator==(const AssetInput&) const = default;
};

/// What a conversion job runs: a file to take in, or an open document to export.
struct ConversionInput {
    enum class Kind { Import, Export };
    Kind kind = Kind::Import;
    /// `import`: the file to take in.
    std::filesystem::path path;
    /// `export`: the export's options.
    ExportOptions options;
    bool operator==(const ConversionInput&) const = default;
};

/// Reads a union tagged by `kind` (a name, or a variant index) as an object whose
/// other keys are the variant's fields, or as an array whose first element is the tag.
Expected<AssetInput> read_asset_input(const nlohmann::json& value);
Expected<ConversionInput> read_conversion_input(const nlohmann::json& value);

struct AssetInputCodec {
    using Value = AssetInput;
    static Expected<AssetInput> read(const nlohmann::json& value, Surplus) { return read_asset_input(value); }
};
struct ConversionInputCodec {
    using Value = ConversionInput;
    static Expected<ConversionInput> read(const nlohmann::json& value, Surplus) { return read_conversion_input(value); }
};

template<> struct CodecFor<AssetInput> { using type = AssetInputCodec; };
template<> struct CodecFor<ConversionInput> { using type = ConversionInputCodec; };

}
