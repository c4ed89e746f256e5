// The `edit` request (decode, validate, journal commit, apply, reply) for one
// character in a 1 MiB and in a 100 MiB document, whose ratio shows that an edit's
// cost follows the change and not the document; and `chunk` at the end of the
// 100 MiB document against `tail -c` reading the same stretch of its file.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Edits = 60;

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; with an
// even count the upper middle value is returned, such as the 31st smallest of 60.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Appends whole lines until the size is reached, so no multi-byte character is cut and the file
// exceeds `bytes` by less than one line. The extra reserve covers that overshoot.
std::string make_document(const std::filesystem::path& path, std::size_t bytes)
{
    const std::string line = "The quick brown fox jumps over the lazy dog, 敏捷的棕色狐狸跳过了懒狗。\n";
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

struct Measured {
    double edit_ms = 0;
    double chunk_ms = 0;
};

// Runs one document through open, an untimed first edit, the timed edits, the timed chunks and
// close. Any refused request ends the program, so no failed reply is counted as a fast one.
Measured measure(kavelu::Engine& engine, const std::string& path)
{
    auto opened = kavelu::requests::answer_request(engine, "main", { { "type", "open" }, { "path", path } });
    if (!opened.contains("id")) {
        std::fprintf(stderr, "documents bench: open failed: %s\n", opened.dump().c_str());
        std::exit(1);
    }
    std::string id = opened["id"];
    std::uint64_t total = 0;
    // A chunk of length zero is asked for only to learn the document's total length.
    auto probe = kavelu::requests::answer_request(engine, "main", { { "type", "chunk" }, { "id", id }, { "from", 0 }, { "length", 0 } });
    std::uint64_t total_utf16 = probe["total"];
    // Inserts one character at offset 1000 and replaces nothing, as `from` equals `to`. The caller
    // passes the number of edits already made as the revision: 0 for the first, then 1 to 60.
    auto edit = [&](std::uint64_t revision) {
        nlohmann::json request = { { "type", "edit" }, { "id", id }, { "revision", revision },
            { "changes", nlohmann::json::array({ { { "from", 1000 }, { "to", 1000 }, { "insert", "x" } } }) } };
        auto reply = kavelu::requests::answer_request(engine, "main", std::move(request));
        if (!reply.contains("revision")) {
            std::fprintf(stderr, "documents bench: edit failed: %s\n", reply.dump().c_str());
            std::exit(1);
        }
        total = reply["chars"];
        (void)total;
    };
    edit(0); // starts the journal: the base text is written once
    std::vector<double> times;
    for (int i = 1; i <= Edits; ++i) {
        auto start = Clock::now();
        edit(static_cast<std::uint64_t>(i));
        times.push_back(since(start));
    }
    Measured measured { median(times), 0 };
    std::vector<double> chunks;
    for (int i = 0; i < 20; ++i) {
        auto start = Clock::now();
        // The total was read before the 61 insertions, so the range still lies inside the
        // document. The subtraction is unsigned and needs at least 262144 units; the 1 MiB text
        // has about 728,000, at 59 for every 85 bytes.
        auto reply = kavelu::requests::answer_request(engine, "main",
            { { "type", "chunk" }, { "id", id }, { "from", total_utf16 - 262144 }, { "length", 262144 } });
        chunks.push_back(since(start));
        if (!reply.contains("text"))
            std::exit(1);
    }
    measured.chunk_ms = median(chunks);
    (void)total;
    kavelu::requests::answer_request(engine, "main", { { "type", "close" }, { "id", id }, { "discard", true } });
    return measured;
}

// Each time includes starting the shell and tail. A failing command gives 0, which main prints as
// a ratio of 0.
double tail_ms(const std::string& path)
{
    std::vector<double> times;
    std::string command = "tail -c 262144 '" + path + "' > /dev/null";
    for (int i = 0; i < 20; ++i) {
        auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
            return 0;
        times.push_back(since(start));
    }
    return median(times);
}

}

int main()
{
    // The process id keeps runs going on at the same time out of each other's folders.
    auto folder = std::filesystem::temp_directory_path() / ("kavelu-bench-documents-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto engine = kavelu::startup::create_engine(folder / "data", nullptr);
    if (!engine) {
        std::fprintf(stderr, "documents bench: %s\n", kavelu::display_error(engine.error()).c_str());
        return 1;
    }
    auto small = make_document(folder / "small.md", 1u << 20);
    auto large = make_document(folder / "large.md", 100u << 20);
    auto small_run = measure(**engine, small);
    auto large_run = measure(**engine, large);
    double tail = tail_ms(large);
    // The peer here is our own edit in the small document; a ratio near 1 means the cost does not
    // grow with the text.
    std::printf("edit_one_character: ours 100 MiB %.3f ms, peer 1 MiB %.3f ms, ratio %.2f\n", large_run.edit_ms,
                small_run.edit_ms, large_run.edit_ms / small_run.edit_ms);
    std::printf("chunk_end_of_100MiB: ours %.3f ms, peer tail -c 256 KiB %.3f ms, ratio %.2f\n",
                large_run.chunk_ms, tail, tail > 0 ? large_run.chunk_ms / tail : 0.0);
    std::error_code ignored;
    // With an error code passed, a failed removal does not throw after the results are printed.
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
