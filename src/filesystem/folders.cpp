#include "filesystem/folders.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "filesystem/folder_listings.h"
#include "filesystem/page_paths.h"
#include "filesystem/paths.h"
#include "text/name_order.h"

namespace kavelu::filesystem {

namespace {

constexpr std::uint64_t NumberedFolderLimit = 999;

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using OpenFolder = std::unique_ptr<DIR, FolderCloser>;

bool is_left_out_name(std::string_view name)
{
    return name.starts_with('.') || name == "target" || name == "node_modules";
}

// The entry's kind as enumerated; a file system that does not say is asked without
// following a link.
unsigned char entry_type(DIR* folder, const dirent& entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type;
    struct stat info;
    if (::fstatat(::dirfd(folder), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    if (S_ISDIR(info.st_mode))
        return DT_DIR;
    if (S_ISLNK(info.st_mode))
        return DT_LNK;
    return DT_REG;
}

// The next raw entry; none at the end. A read error fails the listing.
Result<const dirent*> next_entry(DIR* folder)
{
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (!entry && errno != 0)
        return fail(Error::io_from_errno(errno));
    return entry;
}

// What changes when an entry of the folder is made, removed or renamed.
struct FolderStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FolderStamp&) const = default;
};

std::int64_t stamp_nanoseconds(const struct statx_timestamp& t)
{
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

Result<FolderStamp> folder_stamp(const std::string& folder)
{
    struct statx info {};
    if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_INO | STATX_MTIME | STATX_CTIME, &info) != 0)
        return fail(Error::io_from_errno(errno));
    return FolderStamp { (std::uint64_t(info.stx_dev_major) << 32) | info.stx_dev_minor, info.stx_ino,
                         stamp_nanoseconds(info.stx_mtime), stamp_nanoseconds(info.stx_ctime) };
}

// The file system's clock as it stamps a change, and how coarse it is.
std::int64_t file_clock_now()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t file_clock_step()
{
    struct timespec step {};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &step) != 0)
        return 1000000000;
    return std::int64_t(step.tv_sec) * 1000000000 + step.tv_nsec;
}

}

struct FolderListings::Listing {
    std::string folder;
    FolderStamp stamp;
    /// The language whose order `entries` stand in.
    std::string language;
    /// Every raw entry of the folder, in the order pages are cut from.
    std::vector<Entry> entries;
};

FolderListings::FolderListings() = default;
FolderListings::~FolderListings() = default;

namespace {

// Every raw entry of the folder. A read error fails the listing.
Result<std::vector<FolderListings::Entry>> read_entries(const std::string& folder)
{
    OpenFolder stream(::opendir(folder.c_str()));
    if (!stream)
        return fail(Error::io_from_errno(errno));
    std::vector<FolderListings::Entry> entries;
    while (const dirent* entry = TRY(next_entry(stream.get())))
        entries.push_back({ entry->d_name, entry_type(stream.get(), *entry) });
    return entries;
}

// Folders first, then names in the reader's language; names that language holds equal
// stand in byte order, so the order is the same at every reading.
void sort_entries(std::vector<FolderListings::Entry>& entries, std::string_view language)
{
    text::NameOrder order(language);
    struct Keyed {
        bool folder;
        std::string key;
        FolderListings::Entry* entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (auto& entry : entries)
        keyed.push_back({ entry.type == DT_DIR, order.key(entry.name), &entry });
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.folder != b.folder)
            return a.folder;
        if (int c = a.key.compare(b.key); c != 0)
            return c < 0;
        return a.entry->name < b.entry->name;
    });
    std::vector<FolderListings::Entry> sorted;
    sorted.reserve(entries.size());
    for (auto& k : keyed)
        sorted.push_back(std::move(*k.entry));
    entries = std::move(sorted);
}

// The listing of `folder` as it is now, in the order of `language`: the kept one while
// the folder's stamp has not moved (sorted again for another language), else a fresh
// enumeration. Making, removing or renaming an entry sets the folder's modification
// time to the file system's clock, which moves in ticks: a modification time within
// one tick of the moment the enumeration starts could still be followed by a change
// that leaves it as it is, so such a listing serves this request only.
Result<FolderListings::Listing*> listing_of(FolderListings& listings, const std::string& folder, std::string_view language,
                                            std::unique_ptr<FolderListings::Listing>& unkept)
{
    auto& kept = listings.listings;
    auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& l) { return l->folder == folder; });
    std::int64_t started = file_clock_now();
    auto stamp = folder_stamp(folder);
    if (found != kept.end() && (!stamp || *stamp != (*found)->stamp)) {
        kept.erase(found);
        found = kept.end();
    }
    if (!stamp)
        return fail(stamp.error());
    if (found != kept.end()) {
        std::rotate(found, found + 1, kept.end());
        auto* listing = kept.back().get();
        if (listing->language != language) {
            sort_entries(listing->entries, language);
            listing->language = language;
        }
        return listing;
    }
    auto listing = std::make_unique<FolderListings::Listing>();
    listing->folder = folder;
    listing->stamp = *stamp;
    listing->language = language;
    listing->entries = TRY(read_entries(folder));
    sort_entries(listing->entries, language);
    std::int64_t settled = started - file_clock_step();
    if (stamp->modified_ns >= settled) {
        unkept = std::move(listing);
        return unkept.get();
    }
    if (kept.size() >= FolderListings::Kept)
        kept.erase(kept.begin());
    kept.push_back(std::move(listing));
    return kept.back().get();
}

}

Result<DirectoryPage> handle_directory(FolderListings& listings, const std::string& workspace, const std::string& path,
                                       std::uint64_t offset, bool show_text_files, std::string_view language)
{
    TRY(require_absolute_path(path));
    std::string folder = TRY(resolve_path(path));
    std::string root = TRY(resolve_path(workspace));
    if (!is_at_or_under(folder, root))
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "ui.workspace")));
    std::lock_guard guard(listings.lock);
    std::unique_ptr<FolderListings::Listing> unkept;
    const auto& entries = TRY(listing_of(listings, folder, language, unkept))->entries;
    DirectoryPage page;
    std::string prefix = folder == "/" ? "/" : folder + "/";
    for (std::uint64_t consumed = offset; consumed < entries.size();) {
        const auto& entry = entries[consumed];
        ++consumed;
        std::string_view name = entry.name;
        if (is_left_out_name(name))
            continue;
        unsigned char type = entry.type;
        if (type == DT_LNK)
            continue;
        bool directory = type == DT_DIR;
        if (!directory && !is_document_file(name, show_text_files))
            continue;
        page.entries.push_back({ std::string(name), prefix + std::string(name), directory });
        if (page.entries.size() == DirectoryPageSize) {
            if (consumed < entries.size())
                page.next = consumed;
            return page;
        }
    }
    return page;
}

Result<std::string> handle_create_directory(const std::string& path)
{
    TRY(require_absolute_path(path));
    std::string_view name = file_name_of(path);
    if (!is_valid_file_name(name))
        return fail(localized_error("backend.invalidName"));
    for (std::uint64_t i = 1; i <= NumberedFolderLimit; ++i) {
        std::string candidate = i == 1 ? path : numbered_name(path, i, true);
        if (::mkdir(candidate.c_str(), 0777) == 0)
            return candidate;
        if (errno != EEXIST)
            return fail(Error::localized(LocalizedMessage("backend.ioFailure")
                                             .message_with_label("operation", "ui.newFolder")
                                             .message_with_path(path)
                                             .message_with_io_detail(errno)));
    }
    return fail(Error::localized(LocalizedMessage("backend.nameTaken").message_with_str("name", name)));
}

Result<void> handle_remove_directory(const std::string& path)
{
    TRY(require_absolute_path(path));
    if (::rmdir(path.c_str()) != 0)
        return fail(io_failure_error("ui.delete", path, errno));
    return {};
}

}
