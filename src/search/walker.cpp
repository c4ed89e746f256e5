/*
 * Walks a folder tree depth first and hands entries, and failures as text, to a visitor whose
 * false answer ends the walk. Walk keeps a stack of folders and a stack of ignore rules, and
 * consults the rules before an entry below the root is shown. Lister's threads read folders ahead,
 * while the visitor is called on the caller's thread. The two sides meet in WalkPlace, a path of
 * entry indexes, so a listing's entries must keep their order once offered. Rules from above the
 * root are loaded first, those of a folder as it is entered.
 */
#include "search/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/utf8.h"
#include "filesystem/regular_file.h"
#include "search/ignore_rules.h"

namespace kavelu::search {

namespace {

// Ignore files larger than this are not read.
constexpr std::size_t IgnoreFileLimit = 16u << 20;

// Missing is kept apart from Failed because an absent ignore file is the normal case and goes
// unreported, while Failed comes with an errno value for a message.
enum class ReadOutcome { Read, Missing, Failed };

// Links are followed here. On Failed, `out` may hold the part read so far, so a caller must not
// use it.
ReadOutcome read_small_file(int folder, const char* name, std::string& out, int& error)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the test for a regular
    // file below then turns it away.
    int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return errno == ENOENT || errno == ENOTDIR ? ReadOutcome::Missing : ReadOutcome::Failed;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return ReadOutcome::Failed;
    }
    out.clear();
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            ::close(fd);
            return ReadOutcome::Failed;
        }
        if (got == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(got));
        // Tested while reading, so a file that grows meanwhile is caught too. A file of exactly 16
        // MiB is accepted.
        if (out.size() > IgnoreFileLimit) {
            error = EFBIG;
            ::close(fd);
            return ReadOutcome::Failed;
        }
    }
    ::close(fd);
    return ReadOutcome::Read;
}

// Missing, unreadable and oversized files all give the empty string, which the callers treat as a
// file without content.
std::string read_path(const std::string& path)
{
    std::string out;
    int error = 0;
    if (read_small_file(AT_FDCWD, path.c_str(), out, error) != ReadOutcome::Read)
        out.clear();
    return out;
}

std::string join(std::string_view folder, std::string_view name)
{
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (out.empty() || out.back() != '/')
        out += '/';
    out.append(name);
    return out;
}

// "/a/b" gives "/a" and "/a" gives "/". The root is its own parent here, so a loop upwards has to
// stop at "/" itself, as load_parents does. A path without a slash gives the empty string.
std::string parent_of(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return std::string(s);
}

// A repository: the rules of its exclude file and of the global excludes file, both
// read against the repository's top folder.
struct Repository {
    // Held without a trailing slash, and empty for "/", so that paths relative to the repository
    // begin at top.size() + 1.
    std::u32string top;
    IgnoreFile exclude;
};

// The folder a ".git" entry names: itself, or the "gitdir:" of a linked work tree,
// whose shared part holds the exclude file.
std::string git_folder(int folder, const std::string& top)
{
    std::string dot_git = join(top, ".git");
    struct stat info;
    if (::fstatat(folder, ".git", &info, 0) != 0)
        return {};
    if (S_ISDIR(info.st_mode))
        return dot_git;
    std::string text = read_path(dot_git);
    if (!text.starts_with("gitdir:"))
        return {};
    // Seven is the length of "gitdir:". From "gitdir: ../main/.git/worktrees/w" the path after the
    // blank is kept, and joined to `top` because it does not begin with a slash.
    std::string gitdir = trimmed(std::string_view(text).substr(7));
    if (auto end = gitdir.find('\n'); end != std::string::npos)
        gitdir = trimmed(std::string_view(gitdir).substr(0, end));
    if (!gitdir.starts_with('/'))
        gitdir = join(top, gitdir);
    std::string common = trimmed(read_path(join(gitdir, "commondir")));
    if (common.empty())
        return gitdir;
    return common.starts_with('/') ? common : join(gitdir, common);
}

// One level of the rule stack. Frames lie outermost first, so a search from the back meets the
// nearest rules first. Either pointer is null when the folder gave no such rules; a frame with
// both null is not pushed.
struct RuleFrame {
    /// Length of the folder's path (code points), where paths below it begin.
    std::size_t prefix = 0;
    std::shared_ptr<IgnoreFile> ignore;
    std::shared_ptr<IgnoreFile> gitignore;
};

struct ListedEntry {
    std::string name;
    /// DT_REG, DT_DIR, DT_LNK or DT_UNKNOWN (anything else, or not examined).
    unsigned char type;
    /// The failure of examining an entry the listing gave no type for.
    int examine_error = 0;
};

// An open folder, closed with its last holder: the walk and the listings of its
// subfolders made ahead of it share it.
using FolderHandle = filesystem::OpenFile;

// What a folder holds, as one listing found it: its entries but the hidden ones (each
// with its type, examined where the listing gave none), and which of the hidden ones
// that matter are there.
struct Listing {
    std::shared_ptr<const FolderHandle> handle;
    /// The folder could not be opened, or listed to its end.
    int open_error = 0;
    // Unlike an open error, this leaves `entries` usable: what was read before the failure is
    // still walked if the visitor lets the walk go on.
    int list_error = 0;
    std::vector<ListedEntry> entries;
    bool git = false;
    bool jj = false;
    bool has_ignore = false;
    bool has_gitignore = false;
};

// Opens `name` in the folder `parent` (a path, with AT_FDCWD) without following a link
// and lists it.
Listing list_folder(int parent, const char* name)
{
    Listing listing;
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        listing.open_error = errno;
        return listing;
    }
    listing.handle = std::make_shared<const FolderHandle>(fd);
    // closedir closes the descriptor given to fdopendir, so the stream gets a duplicate and `fd`
    // stays open in the handle for later fstatat and openat calls.
    DIR* found = ::fdopendir(::dup(fd));
    if (!found) {
        listing.open_error = errno;
        listing.handle.reset();
        return listing;
    }
    // readdir returns null both at the end and on failure, and errno tells the two apart. It is
    // cleared again after push_back, which may have changed it.
    errno = 0;
    while (dirent* entry = ::readdir(found)) {
        std::string_view entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..")
            continue;
        if (entry_name[0] == '.') {
            listing.git = listing.git || entry_name == ".git";
            listing.jj = listing.jj || entry_name == ".jj";
            listing.has_ignore = listing.has_ignore || entry_name == ".ignore";
            listing.has_gitignore = listing.has_gitignore || entry_name == ".gitignore";
            continue;
        }
        listing.entries.push_back({ std::string(entry_name), entry->d_type });
        errno = 0;
    }
    listing.list_error = errno;
    ::closedir(found);
    // Done before the listing is offered to anyone, because erasing an entry shifts the indexes
    // that places are built from.
    for (auto it = listing.entries.begin(); it != listing.entries.end();) {
        ListedEntry& entry = *it;
        if (entry.type == DT_REG || entry.type == DT_DIR || entry.type == DT_LNK) {
            ++it;
            continue;
        }
        struct stat info;
        if (entry.type == DT_UNKNOWN && ::fstatat(fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry gone since the listing is passed over.
            if (errno == ENOENT) {
                it = listing.entries.erase(it);
                continue;
            }
            // The entry stays in the list, and run() reports the error when its turn comes, which
            // keeps failures in the order of the walk.
            entry.examine_error = errno;
        } else if (entry.type == DT_UNKNOWN) {
            entry.type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_UNKNOWN;
        } else {
            entry.type = DT_UNKNOWN;
        }
        ++it;
    }
    return listing;
}

// A folder's place in the walk: the index of each entry taken from the root down.
using WalkPlace = std::vector<std::uint32_t>;

// True for the folder itself as well: {2, 0} and {2, 0, 7} lie in {2, 0}, while {2} and {2, 1} do
// not. Vectors compare lexicographically, so the places in one folder are neighbours in the
// ordered maps and start at lower_bound(folder).
bool lies_in(const WalkPlace& place, const WalkPlace& folder)
{
    return place.size() >= folder.size() && std::equal(folder.begin(), folder.end(), place.begin());
}

// Lists folders ahead of the walk on a few threads: each folder listed hands its
// subfolders on to be listed in turn, the one first in the walk's order first, at most
// `Ahead` listings under way or made and not taken yet (each holds its folder open).
// The walk takes each listing in its own order and lists a folder itself when no thread
// has begun it, so it never waits for a listing that is not under way.
class Lister {
public:
    explicit Lister(std::size_t threads)
    {
        for (std::size_t i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    ~Lister()
    {
        {
            std::lock_guard guard(m_lock);
            // Set under the lock, so that no thread can test it, miss the change and then sleep
            // through the wake-up. A listing under way is finished before its thread ends.
            m_closing = true;
            m_pending.clear();
        }
        m_work.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

    // The listing of the root, made now.
    Listing list_root(const std::string& root)
    {
        // The folder is read without the lock, as in take() and work(), so a slow one does not
        // hold up the other threads.
        Listing listing = list_folder(AT_FDCWD, root.c_str());
        std::lock_guard guard(m_lock);
        offer(WalkPlace {}, listing);
        return listing;
    }

    // The listing of the folder `name` of `parent` at `place`: made ahead, or made now.
    Listing take(const WalkPlace& place, const std::shared_ptr<const FolderHandle>& parent, const std::string& name)
    {
        std::unique_lock guard(m_lock);
        if (m_under_way.contains(place) || m_made.contains(place)) {
            if (!m_made.contains(place)) {
                // Tells the thread that finishes this listing to wake the walk. It points at the
                // caller's `place`, which outlives the wait.
                m_awaited = &place;
                m_taken.wait(guard, [&] { return m_made.contains(place); });
                m_awaited = nullptr;
            }
            Listing listing = std::move(m_made.extract(place).mapped());
            made_fewer();
            return listing;
        }
        // Erased before the lock is let go, so that no thread can begin the same folder while it
        // is listed here.
        m_pending.erase(place);
        guard.unlock();
        Listing listing = list_folder(parent->get(), name.c_str());
        guard.lock();
        offer(place, listing);
        return listing;
    }

    // The walk will not enter the folder at `place`: nothing below it is listed, and what
    // was listed of it is let go.
    void drop(const WalkPlace& place)
    {
        // Declared before the guard and so destroyed after it: the folders let go are closed once
        // the lock is free.
        std::vector<Listing> released;
        std::lock_guard guard(m_lock);
        for (auto it = m_pending.lower_bound(place); it != m_pending.end() && lies_in(it->first, place);)
            it = m_pending.erase(it);
        for (auto it = m_made.lower_bound(place); it != m_made.end() && lies_in(it->first, place);) {
            released.push_back(std::move(it->second));
            it = m_made.erase(it);
        }
        // A listing under way cannot be called back, so the folder is noted and work() throws the
        // result away. One such listing is enough to need the note, which covers everything below
        // `place`.
        auto under_way = m_under_way.lower_bound(place);
        if (under_way != m_under_way.end() && lies_in(*under_way, place))
            m_dropped.push_back(place);
        if (!released.empty())
            made_fewer();
    }

private:
    // Holding the parent's handle keeps it open until `name` has been opened relative to it, even
    // if the walk has left the parent by then.
    struct Pending {
        std::shared_ptr<const FolderHandle> parent;
        std::string name;
    };
    // Listings under way or made and not taken: at most `Ahead`; once that many, the
    // threads rest until the walk has taken half of them.
    static constexpr std::size_t Ahead = 128;

    std::size_t ahead() const { return m_made.size() + m_under_way.size(); }

    // Under the lock: a listing was taken or let go.
    void made_fewer()
    {
        // Once 128 listings are reached, the threads start again at 64 and not at 127, so they are
        // not woken for each single listing taken. Listings the walk makes itself are not counted.
        if (m_full && ahead() <= Ahead / 2) {
            m_full = false;
            m_work.notify_all();
        }
    }

    // Under the lock: the subfolders of a folder just listed, to be listed ahead.
    void offer(const WalkPlace& place, const Listing& listing)
    {
        // Without threads nothing is recorded, and take() lists each folder when the walk reaches
        // it.
        if (!listing.handle || m_threads.empty())
            return;
        std::size_t offered = 0;
        for (std::size_t i = 0; i < listing.entries.size(); ++i) {
            if (listing.entries[i].type != DT_DIR)
                continue;
            // Entry 5 of the folder at {2, 0} gets the place {2, 0, 5}. run() builds the same
            // value from its own index, which is how take() finds the listing.
            WalkPlace child = place;
            child.push_back(static_cast<std::uint32_t>(i));
            m_pending.emplace(std::move(child), Pending { listing.handle, listing.entries[i].name });
            ++offered;
        }
        // With 10 subfolders and 3 threads resting, 3 are woken. A thread woken while m_full is
        // set goes back to waiting.
        for (std::size_t i = 0; i < std::min(offered, m_resting); ++i)
            m_work.notify_one();
    }

    void work()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            while (!m_closing && (m_pending.empty() || m_full)) {
                ++m_resting;
                m_work.wait(guard);
                --m_resting;
            }
            if (m_closing)
                return;
            // The smallest place is the one the walk reaches first: {0}, {0, 3}, {1} is also the
            // order of a depth-first descent.
            auto first = m_pending.begin();
            WalkPlace place = first->first;
            Pending job = std::move(first->second);
            m_pending.erase(first);
            // Leaves `m_pending` and enters `m_under_way` within one hold of the lock, so take()
            // cannot miss it and list the folder a second time.
            m_under_way.insert(place);
            if (ahead() >= Ahead)
                m_full = true;
            guard.unlock();
            Listing listing = list_folder(job.parent->get(), job.name.c_str());
            // This may be the parent's last holder, so it is let go while the lock is free.
            job.parent.reset();
            guard.lock();
            m_under_way.erase(place);
            bool dropped = std::any_of(m_dropped.begin(), m_dropped.end(), [&](const WalkPlace& folder) { return lies_in(place, folder); });
            // A note concerns listings that were under way when drop() made it, since drop()
            // removed the pending and finished ones itself. With none under way the notes have
            // served. The test against them comes first, as this listing may be the last one.
            if (m_under_way.empty())
                m_dropped.clear();
            if (dropped) {
                made_fewer();
                // Its folder is closed without the lock.
                guard.unlock();
                listing = {};
                guard.lock();
                continue;
            }
            offer(place, listing);
            // Compared here because the next line moves `place` away.
            bool awaited = m_awaited && *m_awaited == place;
            m_made.emplace(std::move(place), std::move(listing));
            if (awaited)
                m_taken.notify_one();
        }
    }

    std::mutex m_lock;
    // The threads wait on `m_work`, the walk on `m_taken` for the listing it awaits.
    std::condition_variable m_work;
    std::condition_variable m_taken;
    std::map<WalkPlace, Pending> m_pending;
    std::set<WalkPlace> m_under_way;
    std::map<WalkPlace, Listing> m_made;
    std::vector<WalkPlace> m_dropped;
    const WalkPlace* m_awaited = nullptr;
    std::size_t m_resting = 0;
    bool m_full = false;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

struct Folder {
    std::string path;
    std::u32string path32;
    std::shared_ptr<const FolderHandle> handle;
    // Borrowed from `handle`, which closes it; valid as long as this folder holds the handle.
    int fd = -1;
    std::vector<ListedEntry> entries;
    std::size_t next = 0;
    std::size_t depth = 0;
    std::size_t rule_frames = 0;
    /// Index into the repositories of the walk, or none outside one.
    std::optional<std::size_t> repository;
    WalkPlace place;
};

class Walk {
public:
    Walk(const std::string& root, const WalkVisitor& visit, std::size_t listers)
        : m_root(root)
        , m_visit(visit)
        , m_lister(listers)
    {
    }

    void run();

private:
    bool fail(std::string text)
    {
        WalkItem item;
        item.failure = text;
        return m_visit(item);
    }
    void load_parents();
    std::shared_ptr<IgnoreFile> load_rules(int folder, const char* name, const std::string& folder_path, bool count);
    const IgnoreFile& global_excludes();
    // Takes in a folder's listing; false after a failure (already given to the visitor,
    // whose answer is in `go_on`).
    bool open_folder(Folder& folder, Listing listing, bool& go_on);
    bool ignored(const Folder& folder, std::string_view name, bool is_folder);

    const std::string& m_root;
    const WalkVisitor& m_visit;
    bool m_stopped = false;
    std::vector<RuleFrame> m_frames;
    std::vector<Repository> m_repositories;
    std::optional<std::size_t> m_parent_repository;
    std::optional<IgnoreFile> m_global;
    std::u32string m_candidate;
    Lister m_lister;
};

const IgnoreFile& Walk::global_excludes()
{
    // Read at the first need and then kept, so a walk in which no entry gets as far as the global
    // rules does not open the file.
    if (!m_global) {
        m_global.emplace();
        if (auto path = global_excludes_path())
            *m_global = parse_ignore_file(read_path(*path));
    }
    return *m_global;
}

// Gives null for a file that is missing, unreadable or without rules. `count` decides whether read
// failures and bad lines reach the visitor; if the visitor then answers false, m_stopped is set
// and run() ends before the root is listed.
std::shared_ptr<IgnoreFile> Walk::load_rules(int folder, const char* name, const std::string& folder_path, bool count)
{
    std::string text;
    int error = 0;
    auto outcome = read_small_file(folder, name, text, error);
    if (outcome == ReadOutcome::Missing)
        return nullptr;
    if (outcome == ReadOutcome::Failed) {
        if (count && !fail("cannot read " + join(folder_path, name) + ": " + io_error_text(error)))
            m_stopped = true;
        return nullptr;
    }
    auto file = std::make_shared<IgnoreFile>(parse_ignore_file(text));
    if (count && file->bad_lines > 0
        && !fail(join(folder_path, name) + ": " + std::to_string(file->bad_lines) + " lines are not globs"))
        m_stopped = true;
    if (file->rules.empty())
        return nullptr;
    return file;
}

// The ignore files of the folders above the root, outermost first.
void Walk::load_parents()
{
    std::vector<std::string> parents;
    for (std::string at = parent_of(m_root); !at.empty(); at = at == "/" ? std::string() : parent_of(at))
        parents.push_back(at);
    bool in_repository = false;
    // Outermost first, because frames are stacked in that order and because `in_repository` may
    // turn true on the way down: a .gitignore above the outermost repository is not read, those
    // from its top folder down are.
    for (auto it = parents.rbegin(); it != parents.rend() && !m_stopped; ++it) {
        const std::string& path = *it;
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        bool git = ::fstatat(fd, ".git", &info, AT_SYMLINK_NOFOLLOW) == 0;
        bool jj = ::fstatat(fd, ".jj", &info, AT_SYMLINK_NOFOLLOW) == 0;
        std::u32string path32 = path == "/" ? std::u32string() : decode_lossy(path);
        if (git || jj) {
            in_repository = true;
            Repository repository { path32, {} };
            if (git) {
                std::string gitdir = git_folder(fd, path);
                if (!gitdir.empty())
                    repository.exclude = parse_ignore_file(read_path(join(gitdir, "info/exclude")));
            }
            m_repositories.push_back(std::move(repository));
            m_parent_repository = m_repositories.size() - 1;
        }
        RuleFrame frame;
        frame.prefix = path32.size();
        frame.ignore = load_rules(fd, ".ignore", path, true);
        if (in_repository && !m_stopped)
            frame.gitignore = load_rules(fd, ".gitignore", path, true);
        ::close(fd);
        if (frame.ignore || frame.gitignore)
            m_frames.push_back(std::move(frame));
    }
}

bool Walk::open_folder(Folder& folder, Listing listing, bool& go_on)
{
    if (listing.open_error != 0) {
        go_on = fail("cannot list " + folder.path + ": " + io_error_text(listing.open_error));
        return false;
    }
    folder.handle = std::move(listing.handle);
    folder.fd = folder.handle->get();
    folder.entries = std::move(listing.entries);
    bool git = listing.git, jj = listing.jj, has_ignore = listing.has_ignore, has_gitignore = listing.has_gitignore;
    if (listing.list_error != 0) {
        go_on = fail("cannot list " + folder.path + ": " + io_error_text(listing.list_error));
        if (!go_on)
            return false;
    }

    // A repository that begins here replaces the inherited one for this folder and, as children
    // copy the index, for those below. It is an index and not a pointer because the vector may
    // move its elements as it grows. With .jj alone the exclude rules stay empty, but .gitignore
    // files still count.
    if (git || jj) {
        Repository repository { folder.path32, {} };
        if (git) {
            std::string gitdir = git_folder(folder.fd, folder.path);
            if (!gitdir.empty())
                repository.exclude = parse_ignore_file(read_path(join(gitdir, "info/exclude")));
        }
        m_repositories.push_back(std::move(repository));
        folder.repository = m_repositories.size() - 1;
    }
    // Taken before this folder's own frame is pushed, so that run() can cut the stack back to it
    // when the folder is done.
    folder.rule_frames = m_frames.size();
    if (has_ignore || (has_gitignore && folder.repository)) {
        // A faulty ignore file inside the walk is not a failure: what it holds that reads
        // as rules applies.
        RuleFrame frame;
        frame.prefix = folder.path32.size();
        if (has_ignore)
            frame.ignore = load_rules(folder.fd, ".ignore", folder.path, false);
        if (has_gitignore && folder.repository)
            frame.gitignore = load_rules(folder.fd, ".gitignore", folder.path, false);
        if (frame.ignore || frame.gitignore)
            m_frames.push_back(std::move(frame));
    }
    return true;
}

// The first source with a verdict decides: .ignore files from the nearest folder outwards, then
// .gitignore files likewise, then the repository's exclude file, then the global excludes. A
// nearer file can thus bring back an entry that a farther one hides. Outside a repository the
// .ignore files alone are asked.
bool Walk::ignored(const Folder& folder, std::string_view name, bool is_folder)
{
    const Repository* repository = folder.repository ? &m_repositories[*folder.repository] : nullptr;
    if (m_frames.empty() && !repository)
        return false;
    m_candidate = folder.path32;
    m_candidate += U'/';
    std::size_t name_at = m_candidate.size();
    m_candidate += decode_lossy(name);
    // This view and `name32` point into m_candidate, which must not change until the verdict is
    // returned.
    std::u32string_view candidate = m_candidate;
    std::u32string_view name32 = candidate.substr(name_at);
    // In "/a/b" the prefix is 4, so "/a/b/c.txt" loses 5 code points, the slash included, and
    // "c.txt" is left. For "/" the prefix is 0 and "/etc" becomes "etc".
    auto below = [&](std::size_t prefix) { return candidate.substr(std::min(prefix + 1, candidate.size())); };

    for (auto frame = m_frames.rbegin(); frame != m_frames.rend(); ++frame) {
        if (!frame->ignore)
            continue;
        auto verdict = match_ignore_rules(*frame->ignore, below(frame->prefix), name32, is_folder);
        if (verdict != IgnoreVerdict::None)
            return verdict == IgnoreVerdict::Ignore;
    }
    if (!repository)
        return false;
    for (auto frame = m_frames.rbegin(); frame != m_frames.rend(); ++frame) {
        if (!frame->gitignore)
            continue;
        auto verdict = match_ignore_rules(*frame->gitignore, below(frame->prefix), name32, is_folder);
        if (verdict != IgnoreVerdict::None)
            return verdict == IgnoreVerdict::Ignore;
    }
    auto relative = below(repository->top.size());
    auto verdict = match_ignore_rules(repository->exclude, relative, name32, is_folder);
    if (verdict != IgnoreVerdict::None)
        return verdict == IgnoreVerdict::Ignore;
    return match_ignore_rules(global_excludes(), relative, name32, is_folder) == IgnoreVerdict::Ignore;
}

void Walk::run()
{
    load_parents();
    if (m_stopped)
        return;
    std::vector<Folder> stack;
    Folder root;
    root.path = m_root;
    // Empty for "/", so that adding a slash and a name gives "/etc" and not "//etc".
    root.path32 = m_root == "/" ? std::u32string() : decode_lossy(m_root);
    root.repository = m_parent_repository;
    bool go_on = true;
    if (!open_folder(root, m_lister.list_root(m_root), go_on))
        return;
    {
        WalkEntry entry { m_root, m_root, EntryKind::Folder, root.fd, 0 };
        if (auto slash = m_root.rfind('/'); slash != std::string::npos && m_root.size() > 1)
            entry.name = std::string_view(m_root).substr(slash + 1);
        WalkItem item;
        item.entry = &entry;
        if (!go_on || !m_visit(item))
            return;
    }
    stack.push_back(std::move(root));
    std::string path;
    while (!stack.empty()) {
        Folder& folder = stack.back();
        if (folder.next == folder.entries.size()) {
            // Takes the folder's own rules away, so that they do not reach its siblings. It comes
            // before pop_back, which destroys `folder`.
            m_frames.resize(folder.rule_frames);
            stack.pop_back();
            continue;
        }
        const std::size_t index = folder.next++;
        const ListedEntry& listed = folder.entries[index];
        EntryKind kind = EntryKind::Other;
        unsigned char type = listed.type;
        if (listed.examine_error != 0) {
            if (!fail("cannot examine " + join(folder.path, listed.name) + ": " + io_error_text(listed.examine_error)))
                break;
            continue;
        }
        if (type == DT_REG)
            kind = EntryKind::File;
        else if (type == DT_DIR)
            kind = EntryKind::Folder;
        else if (type == DT_LNK)
            kind = EntryKind::Link;
        WalkPlace place;
        if (kind == EntryKind::Folder) {
            place = folder.place;
            place.push_back(static_cast<std::uint32_t>(index));
        }
        // Tested before the visit: an ignored folder is neither shown nor entered, so rules
        // further down cannot bring back what lies in it.
        if (ignored(folder, listed.name, kind == EntryKind::Folder)) {
            // Without this its subtree would still be read ahead, and listings that nobody takes
            // would fill up `Ahead` and could bring the threads to rest for good.
            if (kind == EntryKind::Folder)
                m_lister.drop(place);
            continue;
        }
        path = join(folder.path, listed.name);
        WalkEntry entry { path, listed.name, kind, folder.fd, folder.depth + 1 };
        WalkItem item;
        item.entry = &entry;
        if (!m_visit(item))
            break;
        // Links stop here too: they are shown but not entered, so a link to a folder above cannot
        // make the walk endless.
        if (kind != EntryKind::Folder)
            continue;
        Folder child;
        child.place = std::move(place);
        child.path = path;
        child.path32 = folder.path32;
        child.path32 += U'/';
        child.path32 += decode_lossy(listed.name);
        child.depth = folder.depth + 1;
        child.repository = folder.repository;
        bool child_go_on = true;
        if (!open_folder(child, m_lister.take(child.place, folder.handle, listed.name), child_go_on)) {
            if (!child_go_on)
                break;
            continue;
        }
        if (!child_go_on)
            break;
        // May move the stack's elements and so invalidate `folder` and `listed`; it has to stay
        // the last step of the loop.
        stack.push_back(std::move(child));
    }
}

}

void walk_folder(const std::string& root, const WalkVisitor& visit, std::size_t listers)
{
    Walk walk(root, visit, listers);
    walk.run();
}

// Looks for `excludesfile` in the `core` section, both compared without regard to ASCII case. A
// later value that is not empty replaces an earlier one.
std::optional<std::string> config_excludes_file(std::string_view config)
{
    std::optional<std::string> found;
    bool in_core = false;
    while (!config.empty()) {
        std::size_t end = config.find('\n');
        std::string line = trimmed(config.substr(0, end));
        config.remove_prefix(end == std::string_view::npos ? config.size() : end + 1);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            auto close = line.find(']');
            // For "[core]" `close` is 5, so four characters are taken. A header without "]" gives
            // an empty name, and the keys after it are skipped until the next header.
            std::string section = trimmed(std::string_view(line).substr(1, close == std::string::npos ? 0 : close - 1));
            for (auto& c : section)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            in_core = section == "core";
            // A key may follow its header on the same line, as in "[core] excludesfile = x", so
            // the rest goes on to the key test.
            line = close == std::string::npos ? std::string() : trimmed(std::string_view(line).substr(close + 1));
            if (line.empty())
                continue;
        }
        if (!in_core)
            continue;
        auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = trimmed(std::string_view(line).substr(0, equals));
        for (auto& c : key)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (key != "excludesfile")
            continue;
        // The value: quotes group, a backslash escapes, "#" or ";" outside quotes ends it.
        std::string value;
        bool quoted = false;
        std::string_view raw = std::string_view(line).substr(equals + 1);
        // From `"~/my #1" # note` the quotes are dropped, the first "#" is kept because `quoted`
        // is set, and the second ends the value; trimming then leaves "~/my #1". A backslash at
        // the very end stands for itself.
        for (std::size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\\' && i + 1 < raw.size()) {
                char next = raw[++i];
                value += next == 't' ? '\t' : next == 'n' ? '\n' : next;
            } else if (!quoted && (c == '#' || c == ';')) {
                break;
            } else {
                value += c;
            }
        }
        value = trimmed(value);
        if (!value.empty())
            found = value;
    }
    return found;
}

// Asks ~/.gitconfig first, then git/config in the configuration folder, and falls back to
// git/ignore there. An empty variable counts as unset. Whether the file exists is not tested, as
// read_path turns a missing one into empty text.
std::optional<std::string> global_excludes_path()
{
    const char* home = std::getenv("HOME");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config_home;
    if (xdg && *xdg)
        config_home = xdg;
    else if (home && *home)
        config_home = join(home, ".config");
    std::optional<std::string> chosen;
    if (home && *home)
        chosen = config_excludes_file(read_path(join(home, ".gitconfig")));
    if (!chosen && !config_home.empty())
        chosen = config_excludes_file(read_path(join(config_home, "git/config")));
    if (chosen) {
        // With HOME as "/home/u", "~/ign" becomes "/home/u/ign". Any other form is returned as
        // written.
        if (chosen->starts_with("~/") && home && *home)
            return join(home, chosen->substr(2));
        return chosen;
    }
    if (config_home.empty())
        return std::nullopt;
    return join(config_home, "git/ignore");
}

}
