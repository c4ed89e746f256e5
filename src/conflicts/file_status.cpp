/*
 * Compares the file behind a document with what the document last read or wrote, and answers with
 * a state, an equality token and, where the file cannot be reached, a message. A document with a
 * path is checked at that path, and when nothing is there its old folder is searched for the file
 * under another name. A recovered document without a path is compared through its journal's digest
 * instead and is not modified. The check keeps memory between calls: the `missing` flag left by
 * one check decides what the next may follow, so calls for the same document depend on each other.
 */
#include "conflicts/file_status.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "documents/document_handlers.h"
#include "filesystem/file_writer.h"
#include "filesystem/paths.h"
#include "filesystem/read_only.h"

namespace kavelu::conflicts {

namespace {

using filesystem::Document;

// The extensions a renamed document may carry and still be followed.
bool may_follow_name(std::string_view path)
{
    auto extension = filesystem::path_extension(path);
    if (!extension || !text::is_valid_utf8(*extension))
        return false;
    // Lower-cased first, so "Notes.MD" is followed just like "notes.md".
    std::string const lower = ascii_lower(*extension);
    return lower == "md" || lower == "mkd" || lower == "txt" || lower == "mdown" || lower == "markdown";
}

// lstat looks at the entry itself, so a symbolic link is no candidate even when it leads to a
// regular file.
bool is_regular_file(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Identities that do not parse as a number pair match nothing, not even an equal text.
bool same_file_identity(const filesystem::FileStamp& a, const filesystem::FileStamp& b)
{
    auto left = filesystem::parse_number_pair(a.identity);
    auto right = filesystem::parse_number_pair(b.identity);
    return left && right && *left == *right;
}

// A folder that cannot be opened gives an empty list, which the search treats as having no
// candidates.
std::vector<std::string> folder_entries(const std::string& folder)
{
    std::vector<std::string> entries;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return entries;
    while (struct dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The root already ends in a slash: "/" and "a.md" give "/a.md", not "//a.md".
        entries.push_back(folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name));
    }
    ::closedir(listing);
    return entries;
}

FileStatus missing_status(const std::string& path, int error)
{
    FileStatus status;
    // Both errors mean nothing can exist at the path; others, such as a denied permission, only
    // say that it could not be examined.
    status.state = error == ENOENT || error == ENOTDIR ? "missing" : "unavailable";
    status.token = MissingToken;
    status.external = true;
    status.message = Error::localized(LocalizedMessage("backend.unavailableFile").message_with_path(path));
    return status;
}

FileStatus status_at_path(Document& document, bool follow);

// The document takes the new path; its stamp becomes the new file's, so a file that
// only moved reads as unchanged there.
FileStatus follow_renamed_file(Document& document, const std::string& target)
{
    // Cleared first, so that a failed stamp leaves the document with none instead of the old
    // file's.
    document.stamp.reset();
    if (auto stamp = filesystem::file_stamp(target))
        document.stamp = std::move(*stamp);
    document.path = target;
    document.missing = false;
    // Passing false keeps this to one level: if the target vanishes meanwhile, it is reported
    // missing and no second search starts.
    FileStatus status = status_at_path(document, false);
    status.info = filesystem::document_info(document);
    return status;
}

FileStatus status_at_path(Document& document, bool follow)
{
    // The path must be set: file_status tests it, and follow_renamed_file assigns it just before
    // calling.
    const std::string path = *document.path;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        int error = errno;
        if (follow && (error == ENOENT || error == ENOTDIR)) {
            if (auto target = find_renamed_file(document, path))
                return follow_renamed_file(document, *target);
        }
    }
    // Looked up again, since the file may have reappeared during the search. This second result
    // decides the state.
    bool queried = ::stat(path.c_str(), &info) == 0;
    int error = errno;
    // Written only after the search has read the previous check's value; setting it earlier would
    // let a copy be followed at the first miss.
    document.missing = !queried;
    if (!queried)
        return missing_status(path, error);

    FileStatus status;
    bool matches = filesystem::disk_matches_digest(document, path);
    if (auto stamp = filesystem::file_stamp(path))
        status.token = filesystem::stamp_text(*stamp);
    else
        status.token = UnavailableToken;
    status.external = !matches;
    // Read-only takes precedence over "changed", so a read-only file with other bytes shows its
    // change only through `external`.
    if (filesystem::is_read_only_file(path, info))
        status.state = "readonly";
    else
        status.state = matches ? "ready" : "changed";
    return status;
}

// The file is compared with the bytes the unsaved text was made from; it is never
// followed to a new name, since the document does not stand for it yet.
FileStatus recovered_file_status(const filesystem::RecoveredFile& recovered)
{
    const std::string& path = recovered.path;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return missing_status(path, errno);
    FileStatus status;
    auto stamp = filesystem::file_stamp(path);
    status.token = stamp ? filesystem::stamp_text(*stamp) : UnavailableToken;
    bool matches = false;
    // Without a recorded digest, or when the file cannot be digested, `matches` stays false and
    // the file counts as changed.
    if (recovered.digest) {
        auto digest = filesystem::file_digest(path);
        matches = digest && *digest && **digest == *recovered.digest;
    }
    status.external = !matches;
    if (filesystem::is_read_only_file(path, info))
        status.state = "readonly";
    else
        status.state = matches ? "ready" : "changed";
    return status;
}

}

FileStatus file_status(Document& document)
{
    if (!document.path) {
        if (!document.recovered_from)
            return FileStatus {};
        return recovered_file_status(*document.recovered_from);
    }
    return status_at_path(document, true);
}

std::optional<std::string> find_renamed_file(const Document& document, const std::string& old_path)
{
    auto folder = filesystem::parent_of(old_path);
    if (!folder)
        return std::nullopt;
    std::vector<std::string> candidates;
    for (const auto& entry : folder_entries(*folder)) {
        if (!may_follow_name(entry) || !is_regular_file(entry))
            continue;
        auto stamp = filesystem::file_stamp(entry);
        if (!stamp || !document.stamp)
            continue;
        // The same file wins at once, even if its bytes have changed or equal copies were
        // collected before it.
        if (same_file_identity(*stamp, *document.stamp))
            return entry;
        // Comparing sizes first spares reading and digesting files that cannot be equal.
        if (stamp->size != document.stamp->size || !document.digest)
            continue;
        auto digest = filesystem::file_digest(entry);
        if (digest && *digest && **digest == *document.digest)
            candidates.push_back(entry);
    }
    // A copy found only by its bytes is followed no sooner than the second check that
    // misses the path, and never when two files carry those bytes.
    if (document.missing && candidates.size() == 1)
        return candidates.front();
    return std::nullopt;
}

}
