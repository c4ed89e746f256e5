/*
 * Moves pictures between the document model, files and `data:` URLs for imports, exports and print
 * pages. The model passes share one walk over the image nodes and rewrite each node's destination
 * in place. An import swaps pictures for placeholders and keeps their bytes aside. An export first
 * gathers the bytes under each destination with export_model_images, and write_resource_images can
 * then look them up by that destination and write them as files. Pictures that cannot be taken
 * mostly cost a warning or an empty destination rather than the whole job.
 */
#include "conversion/jobs/images.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "assets/image_kind.h"
#include "assets/image_reader.h"
#include "base/ascii.h"
#include "conversion/jobs/job.h"
#include "conversion/model/walkers.h"
#include "documents/image_path.h"
#include "engine.h"
#include "filesystem/file_writer.h"
#include "filesystem/paths.h"
#include "filesystem/unique_ids.h"
#include "base/utf8.h"
#include "text/base64.h"

namespace kavelu::conversion {

namespace {

// Counts base64 characters. Four of them carry three bytes, so this admits up to 9,437,184 decoded
// bytes, and check_inline_import still has to test the decoded size.
constexpr std::size_t DataUrlLimit = 12582912;

// Looks at the prefix only; whether the payload decodes is found out by decode_data_url_image.
bool is_inline_picture(std::string_view dest)
{
    return dest.size() >= 11 && dest.starts_with("data:image/");
}

Error invalid_image_data()
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.imageData"));
}

// Visits every image node in document order; stops at the first failure.
template<typename Visit>
Result<void> each_image(std::vector<ModelNode>& nodes, const Visit& visit)
{
    for (auto& n : nodes) {
        // An image is visited before its children, so a picture inside another's alt text comes
        // after the outer one.
        if (n.is(TagKind::Image))
            TRY(visit(n));
        if (n.element)
            TRY(each_image(n.children, visit));
    }
    return {};
}

// A picture the document cites by a file, read only from inside its folders.
Result<std::string> read_cited_file(Engine& engine, const filesystem::Document& document, std::string_view dest)
{
    return assets::read_image_file(TRY(assets::resolve_cited_file(engine, document, dest)));
}

std::string data_url(std::string_view bytes)
{
    // The type comes from the first bytes, not from a file name. Bytes of no known kind are
    // labelled as PNG.
    auto kind = assets::image_kind(bytes.substr(0, assets::SignatureBytes));
    std::string url = "data:";
    url += kind ? kind->mime : "image/png";
    url += ";base64,";
    text::base64_append(url, bytes);
    return url;
}

Error path_refused()
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.path"));
}

// Compares whole segments: "a/../b" climbs, while "a..b" and "..." do not. A trailing slash leaves
// an empty last segment, which is harmless.
bool climbs(std::string_view path)
{
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t slash = path.find('/', at);
        std::string_view segment = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        if (segment == "..")
            return true;
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    return false;
}

// A `data:` picture of an import, checked now so that accepting the import cannot
// fail on it later.
Result<void> check_inline_import(std::string_view url)
{
    auto bytes = TRY(decode_data_url_image(url));
    if (bytes.size() > assets::ImageByteLimit)
        return std::unexpected(localized_error("ui.imageLimit"));
    if (!assets::image_kind(std::string_view(bytes).substr(0, assets::SignatureBytes)))
        return std::unexpected(localized_error("backend.imageFormats"));
    return {};
}

// A picture file beside an imported one: only from inside the imported file's
// folder, whatever the reference or the links on its way say.
Result<std::string> read_import_picture(const std::filesystem::path& source, std::string_view dest)
{
    // Decoding comes before the checks, so that "%2e%2e/" is seen as "../".
    std::string path = text::utf8_lossy(percent_decode(dest));
    // A zero byte is refused because system calls would end the path there and open another file
    // than the one checked.
    if (path.empty() || path.front() == '/' || climbs(path) || path.find('\0') != std::string::npos)
        return std::unexpected(path_refused());
    auto folder = TRY(filesystem::resolve_path(source.parent_path().string()));
    auto resolved = TRY(filesystem::resolve_path((std::filesystem::path(folder) / path).string()));
    // The text check above cannot see links. Both paths are resolved first, so a link inside the
    // folder that leads elsewhere shows up here.
    if (!filesystem::is_at_or_under(resolved, folder))
        return std::unexpected(path_refused());
    return assets::image_to_data_url(std::nullopt, resolved);
}

}

std::string import_placeholder()
{
    return "kavelu-import-image-" + filesystem::new_document_id();
}

Result<void> import_model_images(std::vector<ModelNode>& nodes, const std::filesystem::path& source,
                                 std::vector<LocalizedMessage>& warnings, std::map<std::string, std::string>& images)
{
    // Every branch of the visitor returns success, so a picture that cannot be taken adds a
    // warning and the import goes on.
    return each_image(nodes, [&](ModelNode& image) -> Result<void> {
        std::string alt = markdown_inline_text(image.children);
        const std::string& dest = image.tag->dest_url;
        // Only records the warning; the node keeps its destination as written.
        auto refuse = [&](Error why) {
            warnings.push_back(LocalizedMessage("backend.importImage").message_with_str("alt", alt).message_with_details(std::move(why)));
        };
        std::string url;
        if (is_inline_picture(dest)) {
            if (auto checked = check_inline_import(dest); !checked) {
                refuse(std::move(checked.error()));
                return {};
            }
            url = dest;
        } else if (ascii_starts_with_folded(dest, "file:")) {
            refuse(path_refused());
            return {};
        } else if (dest.find("://") != std::string::npos) {
            warnings.push_back(LocalizedMessage("backend.remoteImage").message_with_str("alt", alt));
            return {};
        } else {
            auto read = read_import_picture(source, dest);
            if (!read) {
                refuse(std::move(read.error()));
                return {};
            }
            url = std::move(*read);
        }
        std::string placeholder = import_placeholder();
        images.emplace(placeholder, std::move(url));
        // `dest` refers to this same string, so it must not be read after this assignment.
        image.tag->dest_url = std::move(placeholder);
        return {};
    });
}

Result<std::string> decode_data_url_image(std::string_view url)
{
    auto marker = url.find(";base64,");
    if (marker == std::string_view::npos)
        return std::unexpected(invalid_image_data());
    auto payload = url.substr(marker + 8);
    if (payload.size() > DataUrlLimit)
        return std::unexpected(localized_error("ui.imageLimit"));
    auto bytes = text::base64_decode(payload);
    if (!bytes)
        return std::unexpected(invalid_image_data());
    return std::move(*bytes);
}

// Picks a file ending and does not validate: whatever matches no signature, empty bytes included,
// is called "png".
std::string_view picture_type(std::string_view bytes)
{
    if (bytes.starts_with("\xff\xd8\xff"))
        return "jpg";
    if (bytes.starts_with("GIF"))
        return "gif";
    if (bytes.size() > 3 && bytes.starts_with("RIFF"))
        return "webp";
    return "png";
}

Result<void> export_model_images(std::vector<ModelNode>& nodes, ConversionJob& job, Engine& engine,
                                 const filesystem::Document& document, records::ExportFormat format,
                                 ExportImages& images, std::vector<LocalizedMessage>& warnings)
{
    const bool embed = format == records::ExportFormat::Pdf || format == records::ExportFormat::Png;
    return each_image(nodes, [&](ModelNode& image) -> Result<void> {
        std::string alt = markdown_inline_text(image.children);
        // An error from the stage call ends the walk, and with it the export.
        TRY(set_job_stage(job, "backend.collectingImages"));
        // A copy, because the node's destination may change below while the bytes are filed under
        // the original one.
        std::string dest = image.tag->dest_url;
        std::string bytes;
        if (is_inline_picture(dest)) {
            bytes = TRY(decode_data_url_image(dest));
            if (!assets::image_kind(std::string_view(bytes).substr(0, assets::SignatureBytes))) {
                warnings.push_back(LocalizedMessage("backend.exportImage")
                                       .message_with_str("alt", alt)
                                       .message_with_details(localized_error("backend.imageFormats")));
                // An inline picture of an unknown kind is emptied for every format, unlike an
                // unreadable file, whose destination is emptied only when embedding.
                image.tag->dest_url.clear();
                return {};
            }
        } else {
            auto read = read_cited_file(engine, document, dest);
            if (!read) {
                warnings.push_back(LocalizedMessage("backend.exportImage")
                                       .message_with_str("alt", alt)
                                       .message_with_details(read.error()));
                if (embed)
                    image.tag->dest_url.clear();
                return {};
            }
            bytes = std::move(*read);
        }
        // The `data:` URL has to be built before the bytes are moved into the map. Without
        // embedding the destination stays as it was and remains the key to the bytes.
        if (embed)
            image.tag->dest_url = data_url(bytes);
        images[dest] = std::move(bytes);
        return {};
    });
}

Result<void> write_resource_images(std::vector<ModelNode>& nodes, const ExportImages& images, std::uint32_t& counter,
                                   const OutputTarget& target, ResourcesFolder& folder)
{
    return each_image(nodes, [&](ModelNode& image) -> Result<void> {
        auto found = images.find(image.tag->dest_url);
        // The lookup uses the destination as the export left it, so a picture that failed there
        // has no entry and loses its link here.
        if (found == images.end()) {
            image.tag->dest_url.clear();
            return {};
        }
        if (folder.path().empty())
            folder = TRY(ResourcesFolder::make_beside(target));
        // The counter belongs to the caller, so numbering can continue over several calls. A
        // picture cited twice is written twice, for example as "image-1.jpg" and "image-2.jpg".
        ++counter;
        std::string name = "image-" + std::to_string(counter) + "." + std::string(picture_type(found->second));
        std::string path = folder.path() + "/" + name;
        // O_NOFOLLOW makes the open fail if a symbolic link already stands under this name,
        // instead of writing through it.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            return std::unexpected(Error::io_from_errno(errno));
        auto written = filesystem::write_all(fd, found->second);
        // The file is closed whether or not the write succeeded, so the descriptor does not leak.
        // A failed close is reported only after a good write; otherwise the write's own error is
        // returned below.
        if (::close(fd) != 0 && written)
            return std::unexpected(Error::io_from_errno(errno));
        TRY(written);
        // The link is relative, folder name and file name only, so the page and its folder can be
        // moved together.
        image.tag->dest_url = folder.name() + "/" + name;
        return {};
    });
}

Result<void> collect_local_images(std::vector<ModelNode>& nodes, ConversionJob& job, Engine& engine,
                                  const filesystem::Document& document)
{
    return each_image(nodes, [&](ModelNode& image) -> Result<void> {
        TRY(set_job_stage(job, "backend.collectingImages"));
        // Already a `data:` URL, so it is kept without being decoded or checked.
        if (is_inline_picture(image.tag->dest_url))
            return {};
        auto read = read_cited_file(engine, document, image.tag->dest_url);
        image.tag->dest_url = read ? data_url(*read) : std::string();
        return {};
    });
}

}
