#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "documents/document.h"
#include "engine.h"

namespace kavelu::assets {

/// The folder below which the pictures of a document without a file are kept: the
/// document's id inside "assets" of the data folder.
std::filesystem::path assets_folder(const Engine& engine, std::string_view document_id);

/// The file a picture reference of the document names, the reference written as the
/// document writes it (it may be percent-encoded). An absolute reference is the
/// answer as it is, whether or not the file exists; a relative one is tried against
/// the document's folder, its assets folder and the folder of the file its recovery
/// record names, and the first that holds such a file wins. "backend.imageMissing"
/// (with the reference as written) when none does; "backend.invalid" (subject
/// "backend.path") when the decoded reference is not UTF-8 or holds U+0000. The caller holds the
/// document's lock; the database is read inside it.
Result<std::string> resolve_image_path(Engine& engine, const filesystem::Document& document, std::string_view src);

/// The file a picture reference names when its bytes are to be read out of it: into
/// an export, a copied article, a long image or a site's pictures. It is the file
/// `resolve_image_path` finds, with every link followed, and only when it lies at or
/// under one of the folders a relative reference is tried against, an open workspace
/// that holds the document, or the root of the Git repository that holds it (each
/// resolved): a file anywhere else, whether an absolute reference, one that climbs
/// out with ".." (percent-encoded or not) or one a link leads out of them, is
/// "backend.imageOutside" (with the reference as written). The other failures are
/// `resolve_image_path`'s, or `Io` when the file cannot be reached. The caller holds
/// the document's lock; the workspace table is read inside it.
Result<std::string> resolve_cited_file(Engine& engine, const filesystem::Document& document, std::string_view src);

}
