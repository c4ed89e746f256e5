#include "documents/image_path.h"

#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "database/recovery_store.h"
#include "filesystem/paths.h"

namespace kavelu::assets {

namespace {

// The file a document edits: its own, or for one rebuilt from its recovery record
// (which has no path of its own) the file that record names.
Result<std::optional<std::filesystem::path>> edited_file(Engine& engine, const filesystem::Document& document)
{
    if (document.path)
        return std::filesystem::path(*document.path);
    if (engine.database) {
        for (const auto& recovery : TRY(database::list_recoveries(*engine.database))) {
            if (recovery.id != document.id)
                continue;
            if (recovery.path)
                return std::filesystem::path(*recovery.path);
            break;
        }
    }
    return std::nullopt;
}

// The folders a relative reference is tried against: the document's own folder (or
// that of the file it was rebuilt from), then its assets folder.
Result<std::vector<std::filesystem::path>> candidate_folders(Engine& engine, const filesystem::Document& document)
{
    std::vector<std::filesystem::path> folders;
    if (document.path)
        folders.push_back(std::filesystem::path(*document.path).parent_path());
    folders.push_back(assets_folder(engine, document.id));
    if (!document.path)
        if (auto file = TRY(edited_file(engine, document)))
            folders.push_back(file->parent_path());
    return folders;
}

// The folder of the Git repository that holds `folder`: the nearest one, it or one
// above it, with a ".git" entry (a folder, or the file of a linked work tree).
std::optional<std::string> repository_root(std::string folder)
{
    for (;;) {
        struct stat entry;
        if (::lstat((folder + "/.git").c_str(), &entry) == 0)
            return folder;
        auto slash = folder.rfind('/');
        if (slash == std::string::npos || folder.size() <= 1)
            return std::nullopt;
        folder.resize(slash == 0 ? 1 : slash);
        if (folder == "/")
            return ::lstat("/.git", &entry) == 0 ? std::optional<std::string>("/") : std::nullopt;
    }
}

// Every folder a cited file may be read from, each resolved: the folders a reference
// is tried against, each open workspace that holds the document, and the root of the
// Git repository that holds it, as books and documentation sites keep their pictures
// in a folder beside the chapters.
Result<std::vector<std::string>> readable_roots(Engine& engine, const filesystem::Document& document)
{
    std::vector<std::string> roots;
    for (const auto& folder : TRY(candidate_folders(engine, document)))
        if (auto root = filesystem::resolve_path(folder.native()))
            roots.push_back(std::move(*root));
    auto file = TRY(edited_file(engine, document));
    if (!file)
        return roots;
    auto folder = filesystem::resolve_path(file->parent_path().native());
    if (!folder)
        return roots;
    engine.workspaces.with([&](auto& workspaces) {
        for (const auto& [label, workspace] : workspaces)
            if (filesystem::is_at_or_under(*folder, workspace.native()))
                roots.push_back(workspace.native());
    });
    if (auto repository = repository_root(*folder))
        roots.push_back(std::move(*repository));
    return roots;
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
    for (const auto& root : TRY(readable_roots(engine, document)))
        if (filesystem::is_at_or_under(resolved, root))
            return resolved;
    return fail(Error::localized(LocalizedMessage("backend.imageOutside").message_with_str("path", src)));
}

}
