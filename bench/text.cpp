// The text core against the tools a writer would otherwise use on the same input:
// opening a file until its first screen can be drawn (read, decode, digest,
// statistics, the first chunk) against wc and iconv; one edit in ropes of 1, 16 and
// 200 MiB, the median and the 99th percentile of each so that any growth with the
// size shows; a safe write against cp and sync; and the memory a 200 MiB file takes
// once open and once read to its end. Each pair is measured alternately in one run,
// the median of several. One line per case: "name: ours X, peer Y, ratio Z".
#include <algorithm>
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
#include "documents/document_edits.h"
#include "filesystem/file_writer.h"

extern char** environ;

using namespace kavelu;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t MiB = 1 << 20;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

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

// The process's anonymous memory the kernel holds in huge pages. The rope asks for
// them, and gets them as far as free memory allows at the moment: a chunk on small
// pages costs a longer page walk each time an edit reaches it cold, so the share
// granted sways the large text's edit from run to run.
std::uint64_t huge_page_bytes()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.starts_with("AnonHugePages:"))
            return std::strtoull(line.c_str() + 14, nullptr, 10) * 1024;
    return 0;
}

void print_huge_pages()
{
    std::printf("resident while editing: %.1f MiB, %.1f MiB of it in huge pages\n", static_cast<double>(resident_bytes()) / MiB,
                static_cast<double>(huge_page_bytes()) / MiB);
}

filesystem::Document load(const std::string& path)
{
    auto document = filesystem::load_document(path);
    if (!document) {
        std::fprintf(stderr, "bench: %s\n", debug_error(document.error()).c_str());
        std::exit(1);
    }
    return std::move(*document);
}

// Until the first screen can be drawn: the open reply and the first chunk of text.
double open_document(const std::string& path)
{
    auto start = Clock::now();
    auto document = load(path);
    auto info = filesystem::document_info(document);
    auto first = filesystem::read_chunk(document.text, document.revision, 0, filesystem::ChunkLimit);
    double took = seconds_since(start);
    if (info.bytes == 0 || first.text.empty())
        std::exit(1);
    return took;
}

void print_line(const std::string& name, const char* unit, double ours, double peer, const char* note = "")
{
    std::printf("%s: ours %.3f %s, peer %.3f %s, ratio %.2f%s\n", name.c_str(), ours, unit, peer, unit, ours / peer, note);
    std::fflush(stdout);
}

void bench_open(const std::string& folder, std::uint64_t size, const char* label, int runs, const char* note)
{
    std::string path = folder + "/open-" + label + ".md";
    write_markdown(path, size);
    open_document(path); // the page cache warm for both
    std::vector<double> ours, peer;
    for (int i = 0; i < runs; ++i) {
        peer.push_back(run_peer({ "wc", "-l", "-w", "-m", path }));
        ours.push_back(open_document(path));
    }
    print_line(std::string("open ") + label + " UTF-8 Markdown until the first screen (vs wc -l -w -m)", "s", median(ours), median(peer), note);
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
    std::vector<double> ours, peer;
    for (int i = 0; i < 3; ++i) {
        peer.push_back(run_peer({ "iconv", "-f", "GB18030", "-t", "UTF-8", gb }));
        ours.push_back(open_document(gb));
    }
    print_line("open 32 MiB GB18030 (vs iconv -f GB18030 -t UTF-8)", "s", median(ours), median(peer), " (target <= 1.0)");
    std::filesystem::remove(utf8);
    std::filesystem::remove(gb);
}

// One document under edits: one-character insertions and deletions at random UTF-16
// offsets, each timed alone, counts kept current as the edit request keeps them.
struct EditedDocument {
    explicit EditedDocument(const std::string& path, unsigned seed)
        : document(load(path))
        , random(seed)
    {
        filesystem::count_text_range(document);
    }

    void edit(int times, std::vector<double>& microseconds)
    {
        for (int i = 0; i < times; ++i) {
            std::uint64_t length = document.text.utf16_length();
            std::uint64_t at = random() % (length + 1);
            bool insert = (edits++ % 2) != 0;
            auto start = Clock::now();
            if (insert)
                filesystem::apply_changes_to_text(document, { { at, at, "x" } });
            else
                filesystem::apply_changes_to_text(document, { { at, std::min(length, at + 1), "" } });
            microseconds.push_back(seconds_since(start) * 1e6);
        }
    }

    filesystem::Document document;
    std::mt19937_64 random;
    std::uint64_t edits = 0;
};

int edit_count()
{
    char const* edits = std::getenv("KAVELU_BENCH_EDITS");
    return edits ? std::max(100, std::atoi(edits)) : 20000;
}

void bench_edits(const std::string& folder, const std::string& large)
{
    std::string small = folder + "/edit-1.md", middle = folder + "/edit-16.md";
    write_markdown(small, MiB);
    write_markdown(middle, 16 * MiB);
    struct Size {
        const char* label;
        std::unique_ptr<EditedDocument> document;
        std::vector<double> microseconds;
    } sizes[] = { { "1 MiB", std::make_unique<EditedDocument>(small, 9), {} },
                  { "16 MiB", std::make_unique<EditedDocument>(middle, 9), {} },
                  { "200 MiB", std::make_unique<EditedDocument>(large, 9), {} } };
    // Rounds, so that the three sizes share the machine's moods alike.
    constexpr int Rounds = 10;
    int per_round = edit_count() / Rounds;
    for (int round = 0; round < Rounds; ++round)
        for (auto& size : sizes)
            size.document->edit(per_round, size.microseconds);
    print_huge_pages();
    for (auto const& size : sizes)
        std::printf("one-character edit at a random UTF-16 offset in %s: median %.3f us, 99th percentile %.3f us (%zu edits)\n", size.label,
                    median(size.microseconds), percentile(size.microseconds, 0.99), size.microseconds.size());
    print_line("one edit in a 200 MiB rope, median (vs one edit in a 1 MiB rope)", "us", median(sizes[2].microseconds), median(sizes[0].microseconds),
               " (target <= 1.5)");
    print_line("one edit in a 200 MiB rope, 99th percentile (vs one edit in a 1 MiB rope)", "us", percentile(sizes[2].microseconds, 0.99),
               percentile(sizes[0].microseconds, 0.99));
    std::filesystem::remove(small);
    std::filesystem::remove(middle);
}

void bench_write(const std::string& folder, const std::string& large)
{
    // Safe write of the same 200 MiB against cp and sync.
    auto document = load(large);
    std::string target = folder + "/written.md", copy = folder + "/copied.md";
    std::vector<double> ours, peer;
    for (int i = 0; i < 3; ++i) {
        run_peer({ "sync" });
        auto start = Clock::now();
        auto written = filesystem::write_document_file(target, document.text, false, "LF", "UTF-8", {});
        ours.push_back(seconds_since(start));
        if (!written)
            std::exit(1);
        run_peer({ "sync" });
        peer.push_back(run_peer({ "cp", large, copy }) + run_peer({ "sync" }));
        std::filesystem::remove(target);
        std::filesystem::remove(copy);
    }
    print_line("safe write 200 MiB (vs cp + sync)", "s", median(ours), median(peer), " (target <= 1.5)");
}

void bench_memory(const std::string& folder, const std::string& large)
{
    // In a fresh process, so nothing earlier is counted.
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string small = folder + "/warm.md";
    write_markdown(small, 64 << 10);
    std::string report = folder + "/rss.txt";
    std::string command = "'" + self + "' --resident '" + small + "' '" + large + "' > '" + report + "'";
    if (std::system(command.c_str()) != 0)
        std::exit(1);
    std::ifstream in(report);
    double before = 0, opened = 0, read_through = 0;
    in >> before >> opened >> read_through;
    double file = static_cast<double>(std::filesystem::file_size(large)) / MiB;
    print_line("resident memory added by opening 200 MiB (peer: the file size)", "MiB", (opened - before) / MiB, file, " (target <= 1.05)");
    print_line("resident memory added by opening 200 MiB and reading it to its end (peer: the file size)", "MiB", (read_through - before) / MiB, file,
               " (target <= 1.05)");
    print_line("resident memory of the whole process, libraries included, with 200 MiB open (peer: the file size)", "MiB", opened / MiB, file);
    std::filesystem::remove(small);
}

// The resident memory of this process with a small document open (the libraries
// and the engine's own tables touched), then with the large one open as well, then
// after its text was read out chunk by chunk as the page reads it while scrolling.
int report_resident(const std::string& small, const std::string& large)
{
    auto warm = load(small);
    filesystem::document_info(warm);
    (void)filesystem::read_chunk(warm.text, warm.revision, 0, filesystem::ChunkLimit);
    std::uint64_t before = resident_bytes();
    auto document = load(large);
    filesystem::document_info(document);
    (void)filesystem::read_chunk(document.text, document.revision, 0, filesystem::ChunkLimit);
    std::uint64_t opened = resident_bytes();
    std::uint64_t total = document.text.utf16_length();
    for (std::uint64_t from = 0; from < total;) {
        auto chunk = filesystem::read_chunk(document.text, document.revision, from, filesystem::ChunkLimit);
        if (chunk.to <= from)
            break;
        from = chunk.to;
    }
    std::uint64_t read_through = resident_bytes();
    std::printf("%llu %llu %llu\n", static_cast<unsigned long long>(before), static_cast<unsigned long long>(opened),
                static_cast<unsigned long long>(read_through));
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--resident") == 0)
        return report_resident(argv[2], argv[3]);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
        // Only the opening of a file the caller made, a few times: for profiling.
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i)
            runs.push_back(open_document(argv[2]));
        std::printf("%.3f s\n", median(runs));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--edits") == 0) {
        // Only the edits, in a file the caller made: for profiling.
        EditedDocument document(argv[2], 9);
        std::vector<double> microseconds;
        document.edit(edit_count(), microseconds);
        std::printf("median %.3f us/edit, 99th percentile %.3f us\n", median(microseconds), percentile(microseconds, 0.99));
        print_huge_pages();
        return 0;
    }
    // "--edit-rounds": only the rounds of edits of the three sizes, a few seconds instead
    // of minutes, so that two builds of the rope can be compared run after run.
    bool edits_only = argc == 2 && std::strcmp(argv[1], "--edit-rounds") == 0;
    std::string pattern = (std::filesystem::temp_directory_path() / "kavelu-bench-XXXXXX").string();
    std::string folder = ::mkdtemp(pattern.data());
    if (!edits_only) {
        bench_open(folder, MiB, "1 MiB", 9, " (target <= 1.5)");
        bench_open(folder, 32 * MiB, "32 MiB", 5, " (target <= 1.5)");
        bench_open(folder, 200 * MiB, "200 MiB", 5, " (target <= 0.5)");
        bench_gb18030(folder);
    }
    std::string large = folder + "/edit-200.md";
    write_markdown(large, 200 * MiB);
    bench_edits(folder, large);
    if (!edits_only) {
        bench_write(folder, large);
        bench_memory(folder, large);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
