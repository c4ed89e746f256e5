#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "conversion/model/model.h"
#include "conversion/output_files.h"
#include "conversion/picture_table.h"
#include "documents/document.h"
#include "records/enumerations.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::conversion {

struct ConversionJob;

/// The bytes of a `data:` URL's base64 payload. "backend.invalid" (subject
/// "backend.imageData") without ";base64," or with a payload that is not canonical
/// base64; "ui.imageLimit" past 12,582,912 characters, before decoding.
Result<std::string> decode_data_url_image(std::string_view url);

/// The name an imported picture stands under until the import is accepted:
/// "kavelu-import-image-" and a new random UUID.
std::string import_placeholder();

/// An import's pictures behind placeholders (`import_placeholder`), each placeholder
/// mapped to its picture as a `data:` URL in `images`: a `data:` picture as it is
/// written, a file beside the imported one read from inside that file's folder. What
/// cannot be taken keeps its destination as written: a web picture (an address with
/// "://") with "backend.remoteImage" {alt}; a `file:` address, an absolute path, one
/// that climbs out of the folder or leads out of it through a link, a file that cannot
/// be read or whose first bytes are no PNG, JPEG, GIF or WebP picture, and a `data:`
/// picture that does not decode to one of at most 8 MiB, with "backend.importImage"
/// {alt} and the reason as its details. Two pictures of one source get two
/// placeholders.
Result<void> import_model_images(std::vector<ModelNode>& nodes, const std::filesystem::path& source,
                                 std::vector<LocalizedMessage>& warnings, std::map<std::string, std::string>& images);

/// Reads every picture the model cites, one stage call ("backend.collectingImages")
/// before each, into `images`. A picture that cannot be read, that lies outside the
/// document's folders or that is not a PNG, JPEG, GIF or WebP by its first bytes adds
/// "backend.exportImage" {alt} with the failure as its details; its destination is
/// emptied for "pdf" and "png" and kept otherwise. An inline picture that does not
/// decode ends the export. For "pdf" and "png" every picture read becomes a `data:` URL.
Result<void> export_model_images(std::vector<ModelNode>& nodes, ConversionJob& job, Engine& engine,
                                 const filesystem::Document& document, records::ExportFormat format,
                                 ExportImages& images, std::vector<LocalizedMessage>& warnings);

/// Writes each picture with bytes as "image-N.<type>" (N counted in document order,
/// the type from the bytes) into the resources folder beside `target` and links it
/// there as the folder's name "/" file name; a picture without bytes gets an empty
/// destination. The folder is made with the first picture written, so a page without
/// pictures leaves none.
Result<void> write_resource_images(std::vector<ModelNode>& nodes, const ExportImages& images, std::uint32_t& counter,
                                   const OutputTarget& target, ResourcesFolder& folder);

/// A print page's pictures as `data:` URLs, one stage call before each; a picture
/// that cannot be read gets an empty destination, without a warning.
Result<void> collect_local_images(std::vector<ModelNode>& nodes, ConversionJob& job, Engine& engine,
                                  const filesystem::Document& document);

/// A picture's file type by its first bytes: "jpg", "gif", "webp", else "png".
std::string_view picture_type(std::string_view bytes);

}
