#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "documents/document.h"
#include "engine.h"
#include "records/tagged_inputs.h"

namespace kavelu::assets {

/// The longest `base64` text taken in: 8 MiB of bytes once decoded.
inline constexpr std::size_t Base64Limit = 11184814;

/// A stored picture: its link text ("assets/" and the file name) and its file name.
struct ImageAsset {
    std::string src;
    std::string name;
    bool operator==(const ImageAsset&) const = default;
};

/// {"src", "name"}.
nlohmann::json write_image_asset(const ImageAsset& asset);

/// The last component of a name, "/" and "\" both separating, a trailing separator
/// not counting and a drive prefix dropped; empty when there is none (also for "..").
std::string last_name_component(std::string_view name);

/// The stem a stored picture's name begins with, from the name proposed for it:
/// its last component without the extension, with control characters and
/// / \ : * ? " < > | # % dropped, cut at 80 characters and at 200 UTF-8 bytes (so a
/// whole name stays well inside the 255-byte limit of file names), spaces and full
/// stops trimmed from both ends; "image" when nothing is left.
std::string clean_stem(std::string_view proposed);

/// Stores picture bytes in the "assets" folder of `base` under a name of their own
/// that replaces no file: the kind from the first bytes ("backend.imageFormats"),
/// the stem from `proposed`, then the first free name (`numbered`: "-1", "-2"…;
/// otherwise the bare stem, then random 8-hexadecimal-digit suffixes). The file is
/// written under a temporary name, flushed and moved into place without replacing
/// anything; 100 taken names give "backend.uniqueName".
Result<ImageAsset> store_image_asset(const std::filesystem::path& base, std::string_view proposed,
                                     std::string_view bytes, bool numbered);

/// Writes `bytes` as the new file `target` in `folder` (temporary file, flush,
/// no-replace move): true when stored, false when something already stands at
/// `target`, which is left as it is.
Result<bool> write_new_file(const std::filesystem::path& folder, const std::filesystem::path& target, std::string_view bytes);

/// Stores the picture an `assetImport` input names in the document's asset folder.
/// The caller holds the document's lock.
Result<ImageAsset> import_asset(Engine& engine, const filesystem::Document& document, const records::AssetInput& input);

/// Called with the temporary file's path and the name it is meant for after it was
/// written and flushed, before it is moved into place; a failure it answers ends the store as a real one would. For
/// tests only (an empty function removes it).
void set_store_hook(std::function<Result<void>(const std::string& temporary, const std::string& target)> hook);

}
