#include "documents/image_path.h"

#include <optional>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "database/recovery_store.h"
#include "filesystem/paths.h"

namespace kavelu::assets {

namespace {

Result<std::vector<std::filesystem::path>> candidate_folders(Engine& engine, const filesystem::Document& document)
{
    std::vector<std::filesystem::path> folders;
    if (document.path)
        folders.push_back(std::filesystem::path(*document.path).parent_path());
    folders.push_back(assets_folder(engine, document.id));
    // A document rebuilt from its recovery record has no path of its own, but the
    // pictures it cites are relative to the file it was editing.
    if (engine.database) {
        for (const auto& recovery : TRY(database::list_recoveries(*engine.database))) {
            if (recovery.id != document.id)
                continue;
            if (recovery.path)
                folders.push_back(std::filesystem::path(*recovery.path).parent_path());
            break;
        }
    }
    return folders;
}

Error invalid_reference()
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.path"));
}

}

std::filesystem::path assets_folder(const Engine& engine, std::string_view document_id)
{
    return engine.data_dir / "assets" / std::string(document_id);
}

std::string percent_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = ascii_hex_value(text[i + 1]);
            int low = ascii_hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

Result<std::string> resolve_image_path(Engine& engine, const filesystem::Document& document, std::string_view src)
{
    std::string decoded = percent_decode(src);
    // A "%00" would cut the path where the system reads it.
    if (!text::is_valid_utf8(decoded) || decoded.find('\0') != std::string::npos)
        return fail(invalid_reference());
    std::filesystem::path reference(decoded);
    if (reference.is_absolute())
        return decoded;
    for (const auto& folder : TRY(candidate_folders(engine, document))) {
        auto joined = folder / reference;
        std::error_code error;
        if (std::filesystem::is_regular_file(joined, error))
            return joined.native();
    }
    return fail(Error::localized(LocalizedMessage("backend.imageMissing").message_with_str("path", src)));
}

Result<std::string> resolve_cited_file(Engine& engine, const filesystem::Document& document, std::string_view src)
{
    auto path = TRY(resolve_image_path(engine, document, src));
    auto resolved = TRY(filesystem::resolve_path(path));
    for (const auto& folder : TRY(candidate_folders(engine, document))) {
        auto root = filesystem::resolve_path(folder.native());
        if (root && filesystem::is_at_or_under(resolved, *root))
            return resolved;
    }
    return fail(invalid_reference());
}

}
