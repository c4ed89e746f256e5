#include "assets/image_reader.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/image_kind.h"
#include "assets/picture_header.h"
#include "documents/image_path.h"
#include "filesystem/regular_file.h"
#include "text/base64.h"

namespace kavelu::assets {

namespace {

// Reads until `bytes` holds `want` bytes or the file ends, growing the buffer by the
// size the caller expects (`hint`) rather than by `want`.
Result<void> read_up_to(int fd, std::string& bytes, std::size_t want, std::size_t hint = 0)
{
    while (bytes.size() < want) {
        std::size_t start = bytes.size();
        std::size_t chunk = std::min(want - start, hint > start ? hint - start : std::size_t(65536));
        bytes.resize(start + chunk);
        ssize_t got = ::read(fd, bytes.data() + start, chunk);
        if (got < 0) {
            bytes.resize(start);
            if (errno == EINTR)
                continue;
            return fail(Error::io_from_errno(errno));
        }
        bytes.resize(start + static_cast<std::size_t>(got));
        if (got == 0)
            break;
    }
    return {};
}

}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit)
{
    struct stat status;
    auto file = TRY(filesystem::open_regular_file(path.native(), status));
    std::string bytes;
    std::size_t hint = std::min<std::size_t>(static_cast<std::size_t>(status.st_size), limit) + 1;
    bytes.reserve(hint);
    TRY(read_up_to(file.get(), bytes, limit + 1, hint));
    return bytes;
}

Result<std::string> read_image_file(const std::filesystem::path& path)
{
    struct stat status;
    auto file = TRY(filesystem::open_regular_file(path.native(), status));
    std::string bytes;
    TRY(read_up_to(file.get(), bytes, SignatureBytes));
    if (!image_kind(bytes))
        return fail(Error::localized(LocalizedMessage("backend.imageFormats")));
    // The size is only a hint (a file may grow while it is read): the limit holds for
    // what was read, one byte past it at most.
    std::size_t hint = std::min<std::size_t>(static_cast<std::size_t>(status.st_size), ImageByteLimit) + 1;
    bytes.reserve(hint);
    TRY(read_up_to(file.get(), bytes, ImageByteLimit + 1, hint));
    if (bytes.size() > ImageByteLimit)
        return fail(Error::localized(LocalizedMessage("ui.imageLimit")));
    return bytes;
}

Result<std::string> image_to_data_url(const std::optional<std::filesystem::path>& base, std::string_view path)
{
    std::filesystem::path file(path);
    if (!file.is_absolute()) {
        if (!base || !base->has_parent_path())
            return fail(Error::localized(LocalizedMessage("backend.relativeImages")));
        file = base->parent_path() / file;
    }
    auto bytes = TRY(read_image_file(file));
    // Whoever shows the URL decodes it at the size its header declares, however few
    // bytes the file has.
    TRY(check_picture_pixels(bytes));
    auto kind = image_kind(bytes);
    std::string url;
    url.reserve(5 + kind->mime.size() + 8 + (bytes.size() + 2) / 3 * 4);
    url += "data:";
    url += kind->mime;
    url += ";base64,";
    text::base64_append(url, bytes);
    return url;
}

Result<std::string> load_image(Engine& engine, const filesystem::Document& document, std::string_view src)
{
    auto path = TRY(resolve_image_path(engine, document, src));
    return image_to_data_url(std::nullopt, path);
}

}
