/*
 * Runs git as a child process with bounded time and output, and builds from it a review of one
 * document against the last commit. git_review finds the repository, asks for the file's status
 * and its committed text, and compares that text with the one passed in. Each command goes through
 * run_git, which first lists the configured filter drivers and then runs the command with their
 * settings overridden, so it starts git twice. run_once does the spawning, reading and reaping for
 * both.
 */
#include "git.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/error_json.h"
#include "base/utf8.h"
#include "diff/unified.h"

extern char** environ;

namespace kavelu::git {

namespace {

using Clock = std::chrono::steady_clock;
// Holds for one run of git, reading and waiting together. A review makes up to six runs (three
// commands, each after a filter listing), so it can take close to thirty seconds.
constexpr auto run_limit = std::chrono::seconds(5);

Error timed_out()
{
    return Error::localized(LocalizedMessage("backend.timedOut").message_with_str("subject", "Git"));
}

Error read_failed()
{
    return Error::localized(LocalizedMessage("backend.readFailed").message_with_str("subject", "Git"));
}

std::mutex g_read_hook_lock;
std::function<void(std::size_t)> g_read_hook;

std::function<void(std::size_t)> read_hook()
{
    std::lock_guard lock(g_read_hook_lock);
    return g_read_hook;
}

Error over_limit()
{
    return Error::localized(
        LocalizedMessage("backend.limit").message_with_str("subject", "Git").message_with_str("limit", "20 MiB"));
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() { reset(); }
    // Setting -1 after closing makes a second call, or the destructor after an early reset, do
    // nothing; the number may by then belong to another open file.
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

struct Spawned {
    pid_t pid = 0;
    Descriptor output;
};

struct RawRun {
    int exit_code = -1;
    std::string bytes;
    bool over = false;
};

// Kills the child's whole group (a filter's grandchildren too) and reaps the child.
void kill_group(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

// One bounded run of `git` with exactly these arguments and extra environment.
Result<std::variant<RawRun, GitNotFound>> run_once(const std::string& folder, const std::vector<std::string>& arguments,
    const std::vector<std::string>& extra_environment)
{
    int pipe_ends[2];
    // Close-on-exec keeps both ends out of the child; the dup2 copy on its descriptor 1 does not
    // carry the flag.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return fail(Error::io_from_errno(errno));
    Descriptor read_end { pipe_ends[0] };
    Descriptor write_end { pipe_ends[1] };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.fd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child lead a new group numbered by its own pid; kill(-pid) relies on that
    // to reach git and what it starts, and not this process.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A started program inherits blocked and ignored signals; clearing both lets SIGPIPE, for one,
    // end a git whose reader has gone.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view const item(*entry);
        if (item.starts_with("GIT_OPTIONAL_LOCKS=") || item.starts_with("GIT_TERMINAL_PROMPT="))
            continue;
        environment.emplace_back(item);
    }
    environment.emplace_back("GIT_OPTIONAL_LOCKS=0");
    environment.emplace_back("GIT_TERMINAL_PROMPT=0");
    for (auto const& item : extra_environment)
        environment.push_back(item);
    std::vector<char*> envp;
    // The pointers lead into the strings themselves, so the vector must not grow or change from
    // here until the spawn.
    for (auto& item : environment)
        envp.push_back(item.data());
    envp.push_back(nullptr);

    std::vector<std::string> words { "git" };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp gives the error as its return value, not through errno.
    int const started = ::posix_spawnp(&pid, "git", &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (started == ENOENT)
        return GitNotFound {};
    if (started != 0)
        return fail(Error::io_from_errno(started));
    // The parent's copy of the write end must go: while it is open the pipe never reports its end.
    write_end.reset();

    auto const deadline = Clock::now() + run_limit;
    // A failing system call ends the run with the child's whole group.
    auto abandon = [pid](int error) -> Result<std::variant<RawRun, GitNotFound>> {
        kill_group(pid);
        return fail(Error::io_from_errno(error));
    };
    RawRun run;
    char buffer[65536];
    auto const hook = read_hook();
    // Read until the pipe ends or one byte past the limit, never past the deadline. A
    // read that breaks off (the output's memory cannot be had) ends the run with the
    // child's whole group, as a failed system call does.
    try {
        while (read_end.fd >= 0) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left < 0) {
                kill_group(pid);
                return fail(timed_out());
            }
            pollfd waiting { read_end.fd, POLLIN, 0 };
            // The time left is cut to whole milliseconds, so 0.4 ms gives 0 and would make poll
            // spin; the added 1 makes it wait. A timeout goes back to the deadline check above.
            int const ready = ::poll(&waiting, 1, static_cast<int>(left) + 1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return abandon(errno);
            if (ready == 0)
                continue;
            // With exactly output_limit bytes held there is room for 1, which tells too long from
            // just full. Each pass starts with at most output_limit bytes, so room is never 0,
            // which read would answer like the end of the pipe.
            std::size_t const room = std::min(sizeof buffer, output_limit + 1 - run.bytes.size());
            ssize_t const got = ::read(read_end.fd, buffer, room);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return abandon(errno);
            if (got == 0) {
                read_end.reset();
                break;
            }
            run.bytes.append(buffer, static_cast<std::size_t>(got));
            if (hook)
                hook(run.bytes.size());
            if (run.bytes.size() > output_limit) {
                run.over = true;
                read_end.reset();
            }
        }
    } catch (...) {
        kill_group(pid);
        return fail(read_failed());
    }
    // The output has ended; the child may still be running until the deadline.
    for (;;) {
        int status = 0;
        // WNOHANG with a short sleep, instead of a blocking wait, keeps the deadline in force for
        // a child that closed its output but runs on.
        pid_t const ended = ::waitpid(pid, &status, WNOHANG);
        if (ended < 0 && errno == EINTR)
            continue;
        if (ended < 0)
            return abandon(errno);
        if (ended == pid) {
            run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // What the group left behind goes with it.
            ::kill(-pid, SIGKILL);
            break;
        }
        if (Clock::now() > deadline) {
            kill_group(pid);
            return fail(timed_out());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return run;
}

std::vector<std::string> leading_arguments()
{
    // Options of git itself, which must stand before the subcommand. Literal pathspecs keep a file
    // name with "*" or a leading ":" from being read as a pattern; the protocol setting makes
    // refusal the default for transports.
    return { "--no-pager", "--literal-pathspecs", "-c", "core.fsmonitor=false", "-c", "protocol.allow=never" };
}

struct FilterSwitches {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

// Every filter driver the repository configures, switched off. A name that
// holds "=" cannot be written as `-c name=value`, so it goes through git's
// configuration variables of the environment.
Result<std::variant<FilterSwitches, GitNotFound>> filter_switches(const std::string& folder)
{
    auto arguments = leading_arguments();
    arguments.insert(arguments.end(), { "config", "--null", "--get-regexp", "^filter\\." });
    auto ran = TRY(run_once(folder, arguments, {}));
    if (std::holds_alternative<GitNotFound>(ran))
        return GitNotFound {};
    auto const& raw = std::get<RawRun>(ran);
    if (raw.over)
        return fail(over_limit());
    std::set<std::string> names;
    std::size_t at = 0;
    while (at < raw.bytes.size()) {
        std::size_t const end = std::min(raw.bytes.find('\0', at), raw.bytes.size());
        std::string_view const entry(raw.bytes.data() + at, end - at);
        // With --null an entry is the key, a newline and the value, closed by a NUL; a key without
        // a value has no newline and is taken whole.
        std::string_view const key = entry.substr(0, entry.find('\n'));
        std::size_t const last_dot = key.rfind('.');
        // "filter." is 7 characters. In "filter.a.b.clean" the last dot is at 10, so the name is
        // the 3 characters "a.b"; "filter.clean" has its last dot at 6 and names no driver.
        if (key.starts_with("filter.") && last_dot != std::string_view::npos && last_dot > 7)
            names.emplace(key.substr(7, last_dot - 7));
        at = end + 1;
    }
    FilterSwitches switches;
    std::size_t count = 0;
    for (auto const& name : names) {
        // The required setting is turned off as well, since git fails on a required driver that
        // has no command.
        for (auto const* setting : { ".clean=", ".smudge=", ".process=", ".required=false" }) {
            std::string const entry = "filter." + name + setting;
            if (name.find('=') == std::string::npos) {
                switches.arguments.push_back("-c");
                switches.arguments.push_back(entry);
            } else {
                std::string_view const value = std::string_view(setting).substr(std::string_view(setting).find('=') + 1);
                // For the name "a=b" and ".required=false" the entry is
                // "filter.a=b.required=false"; dropping "false" and its "=" leaves the key
                // "filter.a=b.required".
                std::string key = entry.substr(0, entry.size() - value.size() - 1);
                switches.environment.push_back("GIT_CONFIG_KEY_" + std::to_string(count) + "=" + key);
                switches.environment.push_back("GIT_CONFIG_VALUE_" + std::to_string(count) + "=" + std::string(value));
                ++count;
            }
        }
    }
    // One such name fills indexes 0 to 3, so the count is 4; git reads only as many pairs as the
    // count says.
    if (count > 0)
        switches.environment.push_back("GIT_CONFIG_COUNT=" + std::to_string(count));
    return switches;
}

GitReview unavailable(std::string key, std::uint64_t revision)
{
    GitReview review;
    review.message = LocalizedMessage(std::move(key));
    review.revision = revision;
    return review;
}

}

Result<GitRun> run_git(const std::string& folder, const std::vector<std::string>& arguments)
{
    auto found = TRY(filter_switches(folder));
    if (std::holds_alternative<GitNotFound>(found))
        return GitNotFound {};
    auto const& switches = std::get<FilterSwitches>(found);
    auto words = leading_arguments();
    words.insert(words.end(), switches.arguments.begin(), switches.arguments.end());
    words.insert(words.end(), arguments.begin(), arguments.end());
    auto ran = TRY(run_once(folder, words, switches.environment));
    if (std::holds_alternative<GitNotFound>(ran))
        return GitNotFound {};
    auto& raw = std::get<RawRun>(ran);
    if (raw.over)
        return fail(over_limit());
    // A command that ends with a failure is still a GitOutput, with success false; errors are kept
    // for runs that could not be completed.
    return GitOutput { raw.exit_code == 0, text::utf8_lossy(raw.bytes) };
}

// The first line is the repository's top folder, the second the prefix, which is blank at the top
// itself. Lines "/r" and "docs/" give that pair; an empty first line gives none.
std::optional<std::pair<std::string, std::string>> parse_rev_parse_lines(std::string_view text)
{
    auto trim = [](std::string_view line) {
        while (line.ends_with('\r'))
            line.remove_suffix(1);
        return std::string(line);
    };
    std::size_t const first_end = text.find('\n');
    std::string const top = trim(text.substr(0, first_end));
    std::string prefix;
    if (first_end != std::string_view::npos) {
        std::string_view const rest = text.substr(first_end + 1);
        prefix = trim(rest.substr(0, rest.find('\n')));
    }
    if (top.empty())
        return std::nullopt;
    return std::pair { top, prefix };
}

Result<GitReview> git_review(const std::optional<std::string>& path, std::string_view text, std::uint64_t revision)
{
    if (!path)
        return unavailable("backend.saveFirst", revision);
    if (text.size() > text_limit)
        return fail(over_limit());
    std::filesystem::path const file(*path);
    if (!file.has_parent_path() || !file.has_filename())
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.path")));

    auto located = TRY(run_git(file.parent_path().string(), { "rev-parse", "--show-toplevel", "--show-prefix" }));
    if (std::holds_alternative<GitNotFound>(located))
        return unavailable("backend.gitMissing", revision);
    auto const& where = std::get<GitOutput>(located);
    auto const lines = where.success ? parse_rev_parse_lines(where.stdout_text) : std::nullopt;
    if (!lines)
        return unavailable("backend.gitNotRepo", revision);
    auto const& [top, prefix] = *lines;
    // git ends a prefix with a slash, so "docs/" and "notes.md" join to "docs/notes.md", relative
    // to the top folder where the next two commands run.
    std::string const repository_path = prefix + text::utf8_lossy(file.filename().string());

    auto output_of = [](const GitRun& run) {
        return std::holds_alternative<GitOutput>(run) ? std::get<GitOutput>(run).stdout_text : std::string();
    };
    // The status is about the file on disk, the difference about the text passed in, so an unsaved
    // edit may show only in the difference.
    auto status_run = TRY(run_git(top, { "status", "--porcelain=v1", "--untracked-files=normal", "--", repository_path }));
    // For a file not in the last commit this run fails with nothing on its output, and the
    // comparison is made with an empty text.
    auto head_run = TRY(run_git(top, { "show", "--no-ext-diff", "--no-textconv", "HEAD:" + repository_path }));

    auto difference = diff::unified_diff_text(output_of(head_run), text);
    GitReview review;
    review.available = true;
    review.status = output_of(status_run);
    review.diff = std::move(difference.diff);
    review.truncated = difference.truncated;
    review.revision = revision;
    if (review.status.empty())
        review.message = LocalizedMessage("backend.gitClean");
    return review;
}

// An empty function removes the hook. A run copies the hook before it reads, so one already
// reading keeps the hook it began with, and the lock is not held while the hook is called.
void set_output_read_hook(std::function<void(std::size_t)> hook)
{
    std::lock_guard lock(g_read_hook_lock);
    g_read_hook = std::move(hook);
}

nlohmann::json write_git_review(const GitReview& review)
{
    return {
        { "available", review.available },
        { "status", review.status },
        { "message", review.message ? localized_message_to_json(*review.message) : nlohmann::json(nullptr) },
        { "diff", review.diff },
        { "revision", review.revision },
        { "truncated", review.truncated },
    };
}

}
