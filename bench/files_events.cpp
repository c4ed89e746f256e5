// The delay from a write by another process to its event in the engine's ring, against
// `inotifywait -m` watching the same folder and seeing the same write. Both clocks start
// before the writing process is spawned, so the spawn is in both figures.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine.h"
#include "filesystem/event_ring.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"

// Runs forty rounds in which a child shell writes a new file into the watched folder, and measures
// how long each side takes to report its path. The main thread polls the engine's ring for the
// path, while a reader thread stamps inotifywait's lines as they arrive. The main thread can
// therefore look up the peer's time after the engine's without adding to it. The peer has to be
// running before the first round. If it can't start, only the engine's median is printed.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rounds = 40;

// Takes a copy, so sorting leaves the caller's vector in order. With an even count it gives the
// upper of the two middle values: 40 figures give index 20, the 21st smallest. The vector must not
// be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Gives the child's pid, or -1 if it could not be started. The caller has to wait for the child,
// or it stays a zombie.
pid_t spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions)
{
    // These pointers lead into the strings of `arguments`, which outlive the call. The cast is
    // needed because posix_spawnp takes `char* const*`, though it does not write to the strings.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

/// The peer: `inotifywait -m` printing each changed path; a reader thread notes when
/// each line arrives.
class Peer {
public:
    // Call once per object: assigning a second thread to `m_reader` while the first is joinable
    // would end the program.
    bool start(const std::string& folder)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        m_pid = spawn({ "inotifywait", "-m", "-q", "-e", "modify,close_write,create,moved_to", "--format", "%w%f", folder },
                      &actions);
        // The parent has to give up its copy of the write end. If it kept one, read() would not
        // see the end of the pipe when inotifywait exits, and the join in the destructor would
        // hang.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (m_pid < 0) {
            ::close(fds[0]);
            return false;
        }
        // Set before the thread starts, because read_lines() uses it without the lock.
        m_fd = fds[0];
        m_reader = std::thread([this] { read_lines(); });
        return true;
    }

    // The order matters: ending inotifywait closes the last write end, which makes read() return 0
    // and lets the reader finish. The descriptor is closed only after the join, so it is not
    // pulled away from a running read.
    ~Peer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    /// Waits for a line naming `path`; the time it arrived, or none after `limit`.
    std::optional<Clock::time_point> wait_for(const std::string& path, Clock::duration limit)
    {
        // The result is the time the reader stored, so neither a late call nor the pause between
        // looks makes the peer seem slower.
        auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            {
                // The inner block releases the lock before the sleep, so the reader can add lines
                // meanwhile.
                std::lock_guard lock(m_lock);
                for (const auto& [line, at] : m_lines)
                    if (line == path)
                        return at;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return std::nullopt;
    }

private:
    void read_lines()
    {
        std::string pending;
        char buffer[4096];
        for (;;) {
            ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                return;
            // Taken before the splitting and the wait for the lock, so neither is counted. Lines
            // that came in one read share this time.
            auto now = Clock::now();
            pending.append(buffer, static_cast<std::size_t>(length));
            // A read may stop inside a path, so the rest stays in `pending`. If "a.md\nb." is
            // followed by "md\n", the first read yields a.md and the second b.md, with the second
            // read's time.
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                std::lock_guard lock(m_lock);
                m_lines.emplace_back(pending.substr(0, end), now);
                pending.erase(0, end + 1);
            }
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::vector<std::pair<std::string, Clock::time_point>> m_lines;
};

/// Polls the ring until an event names `path`; the time it was seen.
std::optional<Clock::time_point> wait_in_ring(kavelu::Engine& engine, std::uint64_t after, const std::string& path,
                                              Clock::duration limit)
{
    auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        bool seen = engine.event_ring->with([&](kavelu::filesystem::EventRing& ring) {
            for (const auto& event : kavelu::filesystem::events_after(ring, after))
                if (std::find(event.paths.begin(), event.paths.end(), path) != event.paths.end())
                    return true;
            return false;
        });
        // The time is taken when a poll finds the event, so up to one sleep between polls counts
        // in the engine's figure.
        if (seen)
            return Clock::now();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return std::nullopt;
}

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

}

int main()
{
    auto root = std::filesystem::temp_directory_path() / ("kavelu-files-events-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "files");
    // Paths are later compared as exact strings, so symbolic links in the temporary path are
    // resolved once here.
    std::string folder = std::filesystem::canonical(root / "files").string();
    auto engine = kavelu::startup::create_engine(root / "data", nullptr);
    if (!engine) {
        std::fprintf(stderr, "files_events: %s\n", kavelu::display_error(engine.error()).c_str());
        return 1;
    }
    std::ofstream(folder + "/open.md") << "# Open\n";
    auto opened = kavelu::requests::answer_request(**engine, "main", { { "type", "open" }, { "path", folder + "/open.md" } });
    if (!opened.contains("id")) {
        std::fprintf(stderr, "files_events: open failed: %s\n", opened.dump().c_str());
        return 1;
    }

    Peer peer;
    bool with_peer = peer.start(folder);
    if (with_peer)
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // inotifywait sets its watches
    std::vector<double> ours, theirs;
    for (int round = 0; round < Rounds; ++round) {
        std::string path = folder + "/round-" + std::to_string(round) + ".md";
        // Read before the writer starts, so its event cannot already lie behind this mark.
        std::uint64_t after = (*engine)->event_ring->with([](kavelu::filesystem::EventRing& ring) { return ring.sequence; });
        auto start = Clock::now();
        // The path arrives as `$0`, outside the script text, so the shell does not parse it.
        pid_t writer = spawn({ "sh", "-c", "printf x > \"$0\"", path }, nullptr);
        auto seen = wait_in_ring(**engine, after, path, std::chrono::seconds(5));
        ::waitpid(writer, nullptr, 0);
        if (!seen) {
            std::fprintf(stderr, "files_events: no event for %s\n", path.c_str());
            return 1;
        }
        ours.push_back(milliseconds(*seen - start));
        if (with_peer) {
            auto line = peer.wait_for(path, std::chrono::seconds(5));
            if (line)
                theirs.push_back(milliseconds(*line - start));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    double our_median = median(ours);
    if (with_peer && !theirs.empty()) {
        double peer_median = median(theirs);
        std::printf("files_events: ours %.2f ms, inotifywait %.2f ms, ratio %.2f\n", our_median, peer_median,
                    our_median / peer_median);
    } else {
        std::printf("files_events: ours %.2f ms (inotifywait not found, no peer measured)\n", our_median);
    }
    engine->reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
