// The text core against the tools a writer would otherwise use on the same input:
// opening a file (read, decode, digest, statistics) against wc and iconv, edits in a
// small and a very large rope, a safe write against cp and sync, and the memory an
// open 200 MiB file takes. One line per case: "name: ours X, peer Y, ratio Z".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "documents/document.h"
#include "filesystem/file_writer.h"

extern char** environ;

using namespace kavelu;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t MiB = 1 << 20;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs a program with its output thrown away; the wall time it took.
double run_peer(std::vector<std::string> argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "bench: cannot run %s\n", args[0]);
        std::exit(1);
    }
    int status;
    waitpid(pid, &status, 0);
    double took = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    return took;
}

std::string markdown_block(std::mt19937& random)
{
    static const char* const Words[] = { "the", "writer", "opens", "a", "long", "book", "and", "reads", "café", "naïve",
                                         "chapter", "notes", "with", "links", "to", "more", "pages", "中文", "text", "of" };
    std::string block = "## Chapter " + std::to_string(random() % 1000) + "\n\n";
    for (int paragraph = 0; paragraph < 4; ++paragraph) {
        int words = 40 + static_cast<int>(random() % 40);
        for (int w = 0; w < words; ++w) {
            if (w)
                block += ' ';
            block += Words[random() % std::size(Words)];
        }
        block += paragraph == 2 ? "\n\n- item one\n- item **two**\n\n" : ".\n\n";
    }
    return block;
}

void write_markdown(const std::string& path, std::uint64_t size)
{
    std::mt19937 random(42);
    std::ofstream out(path, std::ios::binary);
    std::string buffer;
    std::uint64_t written = 0;
    while (written < size) {
        buffer = markdown_block(random);
        if (written + buffer.size() > size)
            buffer.resize(size - written);
        // never cut a character in two
        while (!buffer.empty() && (static_cast<unsigned char>(buffer.back()) & 0x80))
            buffer.pop_back();
        if (buffer.empty())
            buffer = " ";
        out << buffer;
        written += buffer.size();
    }
}

std::uint64_t resident_bytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

double open_document(const std::string& path)
{
    auto start = Clock::now();
    auto document = filesystem::load_document(path);
    if (!document) {
        std::fprintf(stderr, "bench: %s\n", debug_error(document.error()).c_str());
        std::exit(1);
    }
    auto info = filesystem::document_info(*document);
    double took = seconds_since(start);
    if (info.bytes == 0)
        std::exit(1);
    return took;
}

template<typename Run>
double best_of(int times, Run run)
{
    double best = 1e30;
    for (int i = 0; i < times; ++i)
        best = std::min(best, run());
    return best;
}

void print_line(const std::string& name, const char* unit, double ours, double peer, const char* note = "")
{
    std::printf("%s: ours %.3f %s, peer %.3f %s, ratio %.2f%s\n", name.c_str(), ours, unit, peer, unit, ours / peer, note);
    std::fflush(stdout);
}

void bench_open(const std::string& folder, std::uint64_t size, const char* label, int repeats)
{
    std::string path = folder + "/open-" + label + ".md";
    write_markdown(path, size);
    open_document(path); // the page cache warm for both
    double peer = best_of(repeats, [&] { return run_peer({ "wc", "-l", "-w", "-m", path }); });
    double ours = best_of(repeats, [&] { return open_document(path); });
    print_line(std::string("open ") + label + " UTF-8 Markdown (vs wc -l -w -m)", "s", ours, peer, " (target <= 1.5)");
    std::filesystem::remove(path);
}

void bench_gb18030(const std::string& folder)
{
    std::string utf8 = folder + "/zh-utf8.md", gb = folder + "/zh-gb18030.md";
    {
        std::mt19937 random(5);
        static const char* const Words[] = { "我们", "学习", "汉语", "阅读", "书籍", "了解", "历史", "和", "文化", "春天",
                                             "来了", "花儿", "开了", "城市", "今天", "天气", "很好", "一起", "公园", "散步" };
        std::ofstream out(utf8, std::ios::binary);
        std::uint64_t written = 0;
        // Whole lines of 3-byte characters: about two bytes each in GB18030.
        while (written < 32 * MiB * 3 / 2) {
            std::string line = "## 第" + std::to_string(random() % 100) + "章\n\n";
            for (int w = 0; w < 60; ++w)
                line += Words[random() % std::size(Words)];
            line += "。\n\n";
            out << line;
            written += line.size();
        }
    }
    std::string command = "iconv -f UTF-8 -t GB18030 '" + utf8 + "' > '" + gb + "'";
    if (std::system(command.c_str()) != 0)
        std::exit(1);
    open_document(gb);
    double peer = best_of(3, [&] { return run_peer({ "iconv", "-f", "GB18030", "-t", "UTF-8", gb }); });
    double ours = best_of(3, [&] { return open_document(gb); });
    print_line("open 32 MiB GB18030 (vs iconv -f GB18030 -t UTF-8)", "s", ours, peer, " (target <= 1.0)");
    std::filesystem::remove(utf8);
    std::filesystem::remove(gb);
}

double microseconds_per_edit(filesystem::Document& document)
{
    std::mt19937_64 random(9);
    filesystem::count_text_range(document);
    int Edits = std::getenv("KAVELU_BENCH_EDITS") ? std::atoi(std::getenv("KAVELU_BENCH_EDITS")) : 10000;
    auto start = Clock::now();
    for (int i = 0; i < Edits; ++i) {
        std::uint64_t length = document.text.utf16_length();
        std::uint64_t at = random() % (length + 1);
        if (i % 2)
            filesystem::apply_changes_to_text(document, { { at, at, "x" } });
        else
            filesystem::apply_changes_to_text(document, { { at, std::min(length, at + 1), "" } });
    }
    return seconds_since(start) * 1e6 / Edits;
}

void bench_edits(const std::string& folder)
{
    std::string small = folder + "/edit-1.md", large = folder + "/edit-200.md";
    write_markdown(small, MiB);
    write_markdown(large, 200 * MiB);
    double small_us, large_us;
    {
        auto document = filesystem::load_document(small);
        small_us = microseconds_per_edit(*document);
    }
    {
        auto document = filesystem::load_document(large);
        large_us = microseconds_per_edit(*document);
    }
    print_line("10000 one-character edits at random UTF-16 offsets (ours in a 200 MiB rope against peer in a 1 MiB rope)", "us/edit",
               large_us, small_us, " (target <= 3)");
    std::filesystem::remove(small);

    // Safe write of the same 200 MiB against cp and sync.
    auto document = filesystem::load_document(large);
    std::string target = folder + "/written.md", copy = folder + "/copied.md";
    auto start = Clock::now();
    auto written = filesystem::write_document_file(target, document->text, false, "LF", "UTF-8", {});
    double ours = seconds_since(start);
    if (!written)
        std::exit(1);
    run_peer({ "sync" });
    double peer = run_peer({ "cp", large, copy }) + run_peer({ "sync" });
    print_line("safe write 200 MiB (vs cp + sync)", "s", ours, peer, " (target <= 1.5)");
    std::filesystem::remove(target);
    std::filesystem::remove(copy);

    // Memory, in a fresh process so nothing earlier is counted.
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string report = folder + "/rss.txt";
    std::string command = "'" + self + "' --resident '" + large + "' > '" + report + "'";
    if (std::system(command.c_str()) != 0)
        std::exit(1);
    std::ifstream in(report);
    double resident = 0;
    in >> resident;
    print_line("resident memory after opening 200 MiB (peer: the file size)", "MiB", resident / MiB,
               static_cast<double>(std::filesystem::file_size(large)) / MiB, " (target <= 2.5)");
    std::filesystem::remove(large);
}

}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--resident") == 0) {
        auto document = filesystem::load_document(std::string(argv[2]));
        if (!document)
            return 1;
        filesystem::document_info(*document);
        std::printf("%llu\n", static_cast<unsigned long long>(resident_bytes()));
        return 0;
    }
    setenv("LC_ALL", "C.UTF-8", 1);
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
        // Only the opening of a file the caller made, a few times: for profiling.
        double best = best_of(5, [&] { return open_document(argv[2]); });
        std::printf("%.3f s\n", best);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--edits") == 0) {
        // Only the edits, in a file the caller made: for profiling.
        auto document = filesystem::load_document(std::string(argv[2]));
        std::printf("%.3f us/edit\n", microseconds_per_edit(*document));
        return 0;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "kavelu-bench-XXXXXX").string();
    std::string folder = ::mkdtemp(pattern.data());
    bench_open(folder, MiB, "1 MiB", 5);
    bench_open(folder, 32 * MiB, "32 MiB", 3);
    bench_open(folder, 200 * MiB, "200 MiB", 2);
    bench_gb18030(folder);
    bench_edits(folder);
    std::filesystem::remove_all(folder);
    return 0;
}
