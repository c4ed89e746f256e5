// A writer's round with a file of 105 MB through the request tool, the engine in a
// process of its own as the program runs it: `open`, the first `edit` (one character
// at the start, which begins the recovery journal) and `save`, each request timed from
// its line sent to its reply read. Against `sed -i` making the same edit in the same
// file, and the save alone against `cp` and `sync` of the file. The file is made at run
// time from the UTF-8 text files of /usr/share. Rounds alternate ours and the peers,
// the median of each is printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "peer_timing.h"

using namespace kavelu::bench;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t FileSize = 105'000'000;
constexpr int Rounds = 5;

[[noreturn]] void stop(const std::string& why)
{
    std::fprintf(stderr, "open-edit-save: %s\n", why.c_str());
    std::exit(1);
}

// The text files of /usr/share that are well-formed UTF-8 with LF line ends, joined in
// the walk's order until `size` bytes, cut at a line's start.
std::size_t write_corpus(const fs::path& path, std::uint64_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::uint64_t written = 0;
    std::size_t files = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it("/usr/share", fs::directory_options::skip_permission_denied, error), end;
         it != end && written < size; it.increment(error)) {
        if (error)
            break;
        if (it->is_symlink(error) || !it->is_regular_file(error) || it->file_size(error) > (8u << 20))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.empty() || text.find('\0') != std::string::npos || text.find('\r') != std::string::npos
            || !kavelu::text::is_valid_utf8(text))
            continue;
        if (written + text.size() > size) {
            std::size_t line = text.rfind('\n', size - written - 1);
            text.resize(line == std::string::npos ? 0 : line + 1);
        }
        out << text;
        written += text.size();
        ++files;
    }
    if (written < size / 2)
        stop("too little text in /usr/share");
    return files;
}

// The request tool over two pipes: one request line in, one reply line out.
class RequestTool {
public:
    explicit RequestTool(const fs::path& data)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            stop("no pipes");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string tool = KAVELU_REQUEST_TOOL, folder = data.string();
        char* argv[] = { tool.data(), folder.data(), nullptr };
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ) != 0)
            stop("cannot start " + tool);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_to = ::fdopen(in[1], "w");
        m_from = ::fdopen(out[0], "r");
    }
    ~RequestTool()
    {
        std::fclose(m_to);
        std::fclose(m_from);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

    nlohmann::json ask(const nlohmann::json& request, double& took)
    {
        std::string line = nlohmann::json { { "window", "main" }, { "request", request } }.dump() + "\n";
        auto start = Clock::now();
        std::fputs(line.c_str(), m_to);
        std::fflush(m_to);
        char* reply = nullptr;
        std::size_t capacity = 0;
        ssize_t got = ::getline(&reply, &capacity, m_from);
        took = since(start);
        std::string text = got > 0 ? std::string(reply, static_cast<std::size_t>(got)) : std::string();
        std::free(reply);
        auto answer = nlohmann::json::parse(text, nullptr, false);
        if (answer.is_discarded() || (answer.is_object() && (answer.contains("error") || answer.contains("rejected"))))
            stop(request["type"].get<std::string>() + " failed: " + text);
        return answer;
    }

private:
    pid_t m_pid = 0;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
};

struct Round {
    double open = 0, edit = 0, save = 0;
    double total() const { return open + edit + save; }
};

Round our_round(const fs::path& folder, const std::string& file)
{
    fs::path data = folder / "data";
    fs::remove_all(data);
    RequestTool tool(data);
    Round round;
    double ignored = 0;
    tool.ask({ { "type", "recoveries" } }, ignored); // the engine is up
    auto opened = tool.ask({ { "type", "open" }, { "path", file } }, round.open);
    std::string id = opened["id"];
    tool.ask({ { "type", "edit" }, { "id", id }, { "revision", 0 },
               { "changes", nlohmann::json::array({ { { "from", 0 }, { "to", 0 }, { "insert", "x" } } }) } },
             round.edit);
    auto saved = tool.ask({ { "type", "save" }, { "id", id } }, round.save);
    if (saved["dirty"] != false)
        stop("the save left the document unsaved");
    return round;
}

}

int main()
{
    fs::path folder = fs::temp_directory_path() / ("kavelu-bench-open-edit-save-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string file = (folder / "large.md").string(), copy = (folder / "copy.md").string();
    std::size_t files = write_corpus(file, FileSize);
    std::printf("open-edit-save: %.1f MB of text from %zu files of /usr/share\n", static_cast<double>(fs::file_size(file)) / 1e6, files);
    std::fflush(stdout);
    std::vector<double> ours, opens, edits, saves, sed, copies;
    for (int i = 0; i < Rounds; ++i) {
        time_peer({ "sync" });
        Round round = our_round(folder, file);
        ours.push_back(round.total());
        opens.push_back(round.open);
        edits.push_back(round.edit);
        saves.push_back(round.save);
        time_peer({ "sync" });
        sed.push_back(time_peer({ "sed", "-i", "1s/^/x/", file }));
        time_peer({ "sync" });
        copies.push_back(time_peer({ "cp", file, copy }) + time_peer({ "sync" }));
        fs::remove(copy);
    }
    std::printf("open-edit-save: ours %.0f ms (open %.0f, first edit %.0f, save %.0f), sed -i %.0f ms, ratio %.2f\n", median(ours),
                median(opens), median(edits), median(saves), median(sed), median(ours) / median(sed));
    std::printf("open-edit-save save: ours %.0f ms, cp + sync %.0f ms, ratio %.2f\n", median(saves), median(copies),
                median(saves) / median(copies));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
