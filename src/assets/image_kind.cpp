/*
 * Compares leading bytes with fixed signatures; a file's name or extension plays no part.
 */
#include "assets/image_kind.h"

namespace kavelu::assets {

std::optional<ImageKind> image_kind(std::string_view bytes)
{
    using namespace std::string_view_literals;
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"sv))
        return ImageKind { "png", "image/png" };
    if (bytes.starts_with("\xff\xd8\xff"sv))
        return ImageKind { "jpg", "image/jpeg" };
    if (bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv))
        return ImageKind { "gif", "image/gif" };
    // RIFF wraps other formats too, so the type after the four-byte size is also compared.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv)
        return ImageKind { "webp", "image/webp" };
    return std::nullopt;
}

}
