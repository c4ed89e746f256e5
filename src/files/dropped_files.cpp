/*
 * Reads the text of a small dropped file, and finds on disk a file that was dropped without its
 * path. The search looks in the candidate folders first and in their direct subfolders when those
 * give no match. One DropSearch carries the entry count, the start time and the matches through
 * both passes, so the budget covers the search as a whole. A path is answered when exactly one
 * match was found, since several files can share a name, size and time.
 */
#include "files/dropped_files.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "database/recent_files.h"
#include "filesystem/page_paths.h"
#include "filesystem/paths.h"
#include "filesystem/regular_file.h"
#include "text/encoding_detection.h"

namespace kavelu::filesystem {

namespace {

constexpr std::int64_t SameTimeMs = 2000;

// Reads until the limit or the end of the file, whichever comes first, because a single read may
// return fewer bytes than asked for.
Result<std::string> read_at_most(const std::string& path, std::size_t limit)
{
    struct stat status;
    OpenFile file = TRY(open_regular_file(path, status));
    int fd = file.get();
    std::string bytes(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        ssize_t got = ::read(fd, bytes.data() + filled, limit - filled);
        // A read interrupted by a signal is tried again and is not an error.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(Error::io_from_errno(errno));
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    // The buffer was made at the full limit, so it is cut to the bytes that arrived.
    bytes.resize(filled);
    return bytes;
}

std::string with_lf_line_ends(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        // A CR gives one LF whether or not an LF follows it, and that following LF is skipped: CR
        // LF CR becomes two line ends, not three.
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return out;
}

std::int64_t modified_ms_of(const struct stat& info)
{
    // 5 s and 250000000 ns give 5250; the part below a millisecond is cut off.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// State of one search. It refers to the caller's DroppedFile without copying it, so that object
// must outlive the search.
class DropSearch {
public:
    DropSearch(const DroppedFile& dropped, const DropSearchBudget& budget)
        : m_dropped(dropped)
        , m_budget(budget)
        , m_started(std::chrono::steady_clock::now())
    {
    }

    // Looks at one folder's entries; its subfolders are added to `subfolders` when
    // given.
    void search_folder(const std::string& folder, std::vector<std::string>* subfolders)
    {
        DIR* listing = ::opendir(folder.c_str());
        // A folder that cannot be opened is passed over and the search goes on with the others.
        if (!listing)
            return;
        std::string prefix = folder == "/" ? "/" : folder + "/";
        while (const dirent* entry = ::readdir(listing)) {
            // Checked before an entry is counted, so 2000 allowed entries means 2000 examined,
            // with "." and ".." among them. Once the budget is spent, later folders stop at their
            // first entry.
            if (out_of_budget())
                break;
            ++m_examined;
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            bool directory = entry->d_type == DT_DIR;
            // Some file systems do not report the entry type, so it is asked for here. Links are
            // not followed: a link to a folder does not count as a directory and is never
            // descended into.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat info;
                directory = ::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
            }
            if (directory) {
                // Hidden folders are not kept for the second pass, and in that pass nothing is
                // kept, which limits the depth to one level.
                if (subfolders && !name.starts_with('.'))
                    subfolders->push_back(prefix + std::string(name));
                continue;
            }
            // The name is compared first, so that stat runs just for entries with the right name.
            if (name == m_dropped.name && matches(prefix + std::string(name)))
                m_matches.push_back(prefix + std::string(name));
        }
        ::closedir(listing);
    }

    std::vector<std::string>& matches() { return m_matches; }

private:
    bool out_of_budget() const
    {
        return m_examined >= m_budget.entries || std::chrono::steady_clock::now() - m_started >= m_budget.time;
    }

    bool matches(const std::string& path) const
    {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))
            return false;
        if (static_cast<std::uint64_t>(info.st_size) != m_dropped.size || info.st_mtim.tv_sec < 0)
            return false;
        // The tolerance applies both ways: for a dropped time of 10000, file times from 8000 to
        // 12000 match.
        std::int64_t difference = modified_ms_of(info) - m_dropped.modified_ms;
        return difference >= -SameTimeMs && difference <= SameTimeMs;
    }

    const DroppedFile& m_dropped;
    DropSearchBudget m_budget;
    std::chrono::steady_clock::time_point m_started;
    std::uint64_t m_examined = 0;
    std::vector<std::string> m_matches;
};

}

Result<std::string> handle_read_text(const std::string& path)
{
    TRY(require_absolute_path(path));
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return fail(Error::io_from_errno(errno));
    if (S_ISDIR(info.st_mode))
        return fail(invalid_path_error());
    // Refuses a large file before any of it is read; the check after the read covers a file that
    // grew in between.
    if (static_cast<std::uint64_t>(info.st_size) > DroppedTextLimit)
        return fail(localized_error("ui.dropTooLarge"));
    // Asking for one byte past the limit tells a file of exactly 262144 bytes, which is accepted,
    // from a longer one.
    std::string bytes = TRY(read_at_most(path, DroppedTextLimit + 1));
    if (bytes.size() > DroppedTextLimit)
        return fail(localized_error("ui.dropTooLarge"));
    auto decoded = text::detect_encoding(bytes);
    if (!decoded)
        return fail(localized_error("ui.dropBinary"));
    return with_lf_line_ends(decoded->text);
}

std::optional<std::string> handle_locate_dropped(const std::vector<std::string>& candidates, const DroppedFile& dropped,
                                                 const DropSearchBudget& budget)
{
    DropSearch search(dropped, budget);
    std::vector<std::string> roots;
    for (const auto& candidate : candidates) {
        auto resolved = resolve_path(candidate);
        // A candidate that cannot be resolved is tried as given. Comparing resolved paths keeps
        // one folder listed twice from using up the budget twice.
        std::string root = resolved ? *resolved : candidate;
        if (!is_existing_folder(root) || std::find(roots.begin(), roots.end(), root) != roots.end())
            continue;
        roots.push_back(std::move(root));
    }
    std::vector<std::string> subfolders;
    for (const auto& root : roots)
        search.search_folder(root, &subfolders);
    if (search.matches().empty()) {
        for (const auto& folder : subfolders) {
            // A subfolder that is itself a candidate was already searched in the first pass.
            if (std::find(roots.begin(), roots.end(), folder) == roots.end())
                search.search_folder(folder, nullptr);
        }
    }
    auto& matches = search.matches();
    // Sorting brings equal paths together for unique, so a path recorded twice still counts as one
    // match.
    std::sort(matches.begin(), matches.end());
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
    if (matches.size() != 1)
        return std::nullopt;
    return matches.front();
}

Result<std::vector<std::string>> drop_candidate_folders(Engine& engine)
{
    // The folders are copied out so that the workspaces lock is released before the database is
    // read.
    std::vector<std::string> folders = engine.workspaces.with([](auto& map) {
        std::vector<std::string> copied;
        for (const auto& [label, folder] : map)
            copied.push_back(folder.native());
        return copied;
    });
    // An error from the database fails the whole call, even when workspaces were found.
    for (const auto& recent : TRY(database::list_recent(*TRY(engine_database(engine))))) {
        if (recent.missing)
            continue;
        if (recent.kind == database::RecentWorkspaceKind) {
            folders.push_back(recent.path);
        } else if (auto parent = parent_of(recent.path)) {
            folders.push_back(*parent);
        }
    }
    return folders;
}

}
