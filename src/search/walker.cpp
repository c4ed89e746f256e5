#include "search/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/utf8.h"
#include "search/ignore_rules.h"

namespace kavelu::search {

namespace {

// Ignore files larger than this are not read.
constexpr std::size_t IgnoreFileLimit = 16u << 20;

enum class ReadOutcome { Read, Missing, Failed };

ReadOutcome read_small_file(int folder, const char* name, std::string& out, int& error)
{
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
        if (out.size() > IgnoreFileLimit) {
            error = EFBIG;
            ::close(fd);
            return ReadOutcome::Failed;
        }
    }
    ::close(fd);
    return ReadOutcome::Read;
}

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

struct RuleFrame {
    /// Length of the folder's path (code points), where paths below it begin.
    std::size_t prefix = 0;
    std::shared_ptr<IgnoreFile> ignore;
    std::shared_ptr<IgnoreFile> gitignore;
};

struct ListedEntry {
    std::string name;
    unsigned char type;
};

struct Folder {
    std::string path;
    std::u32string path32;
    int fd = -1;
    std::vector<ListedEntry> entries;
    std::size_t next = 0;
    std::size_t depth = 0;
    std::size_t rule_frames = 0;
    /// Index into the repositories of the walk, or none outside one.
    std::optional<std::size_t> repository;
};

class Walk {
public:
    Walk(const std::string& root, const WalkVisitor& visit)
        : m_root(root)
        , m_visit(visit)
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
    // Opens and lists a folder; false after a failure (already given to the visitor, whose
    // answer is in `go_on`).
    bool open_folder(Folder& folder, bool& go_on);
    bool ignored(const Folder& folder, std::string_view name, bool is_folder);

    const std::string& m_root;
    const WalkVisitor& m_visit;
    bool m_stopped = false;
    std::vector<RuleFrame> m_frames;
    std::vector<Repository> m_repositories;
    std::optional<std::size_t> m_parent_repository;
    std::optional<IgnoreFile> m_global;
    std::u32string m_candidate;
};

const IgnoreFile& Walk::global_excludes()
{
    if (!m_global) {
        m_global.emplace();
        if (auto path = global_excludes_path())
            *m_global = parse_ignore_file(read_path(*path));
    }
    return *m_global;
}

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

bool Walk::open_folder(Folder& folder, bool& go_on)
{
    folder.fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (folder.fd < 0) {
        go_on = fail("cannot list " + folder.path + ": " + io_error_text(errno));
        return false;
    }
    DIR* listing = ::fdopendir(::dup(folder.fd));
    if (!listing) {
        go_on = fail("cannot list " + folder.path + ": " + io_error_text(errno));
        ::close(folder.fd);
        folder.fd = -1;
        return false;
    }
    bool git = false;
    bool jj = false;
    bool has_ignore = false;
    bool has_gitignore = false;
    errno = 0;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (name[0] == '.') {
            git = git || name == ".git";
            jj = jj || name == ".jj";
            has_ignore = has_ignore || name == ".ignore";
            has_gitignore = has_gitignore || name == ".gitignore";
            continue;
        }
        folder.entries.push_back({ std::string(name), entry->d_type });
        errno = 0;
    }
    int list_error = errno;
    ::closedir(listing);
    if (list_error != 0) {
        go_on = fail("cannot list " + folder.path + ": " + io_error_text(list_error));
        if (!go_on)
            return false;
    }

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

bool Walk::ignored(const Folder& folder, std::string_view name, bool is_folder)
{
    const Repository* repository = folder.repository ? &m_repositories[*folder.repository] : nullptr;
    if (m_frames.empty() && !repository)
        return false;
    m_candidate = folder.path32;
    m_candidate += U'/';
    std::size_t name_at = m_candidate.size();
    m_candidate += decode_lossy(name);
    std::u32string_view candidate = m_candidate;
    std::u32string_view name32 = candidate.substr(name_at);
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
    root.path32 = m_root == "/" ? std::u32string() : decode_lossy(m_root);
    root.repository = m_parent_repository;
    bool go_on = true;
    if (!open_folder(root, go_on))
        return;
    {
        WalkEntry entry { m_root, m_root, EntryKind::Folder, root.fd, 0 };
        if (auto slash = m_root.rfind('/'); slash != std::string::npos && m_root.size() > 1)
            entry.name = std::string_view(m_root).substr(slash + 1);
        WalkItem item;
        item.entry = &entry;
        if (!go_on || !m_visit(item)) {
            ::close(root.fd);
            return;
        }
    }
    stack.push_back(std::move(root));
    std::string path;
    while (!stack.empty()) {
        Folder& folder = stack.back();
        if (folder.next == folder.entries.size()) {
            ::close(folder.fd);
            m_frames.resize(folder.rule_frames);
            stack.pop_back();
            continue;
        }
        const ListedEntry& listed = folder.entries[folder.next++];
        EntryKind kind = EntryKind::Other;
        unsigned char type = listed.type;
        if (type == DT_UNKNOWN) {
            struct stat info;
            if (::fstatat(folder.fd, listed.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT && !fail("cannot examine " + join(folder.path, listed.name) + ": "
                                             + io_error_text(errno)))
                    break;
                continue;
            }
            type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_UNKNOWN;
        }
        if (type == DT_REG)
            kind = EntryKind::File;
        else if (type == DT_DIR)
            kind = EntryKind::Folder;
        else if (type == DT_LNK)
            kind = EntryKind::Link;
        if (ignored(folder, listed.name, kind == EntryKind::Folder))
            continue;
        path = join(folder.path, listed.name);
        WalkEntry entry { path, listed.name, kind, folder.fd, folder.depth + 1 };
        WalkItem item;
        item.entry = &entry;
        if (!m_visit(item))
            break;
        if (kind != EntryKind::Folder)
            continue;
        Folder child;
        child.path = path;
        child.path32 = folder.path32;
        child.path32 += U'/';
        child.path32 += decode_lossy(listed.name);
        child.depth = folder.depth + 1;
        child.repository = folder.repository;
        bool child_go_on = true;
        if (!open_folder(child, child_go_on)) {
            if (!child_go_on)
                break;
            continue;
        }
        if (!child_go_on) {
            ::close(child.fd);
            break;
        }
        stack.push_back(std::move(child));
    }
    for (auto& folder : stack)
        if (folder.fd >= 0)
            ::close(folder.fd);
}

}

void walk_folder(const std::string& root, const WalkVisitor& visit)
{
    Walk walk(root, visit);
    walk.run();
}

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
            std::string section = trimmed(std::string_view(line).substr(1, close == std::string::npos ? 0 : close - 1));
            for (auto& c : section)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            in_core = section == "core";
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
        if (chosen->starts_with("~/") && home && *home)
            return join(home, chosen->substr(2));
        return chosen;
    }
    if (config_home.empty())
        return std::nullopt;
    return join(config_home, "git/ignore");
}

}
