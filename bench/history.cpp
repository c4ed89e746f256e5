// Recording a version of a 2 MiB text (hash, character difference, compression,
// the database write) against the floor of `zstd -3` and `sha256sum` on the same
// bytes, measured in the same run; then one upkeep pass over 100,000 versions.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/history_store.h"
#include "database/history_upkeep.h"
#include "database/transaction.h"

using namespace kavelu;
using Clock = std::chrono::steady_clock;

static double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

static std::string make_text(std::size_t size)
{
    static char const* const words[] = { "the", "history", "keeps", "every", "version", "of", "a", "file", "Größe", "文字", "naïve", "draft" };
    std::mt19937 random(11);
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) {
        text += words[random() % 12];
        text += (random() % 12 == 0) ? "\n" : " ";
    }
    text.resize(size);
    while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(text.back()) >= 0xC0)
        text.pop_back();
    return text;
}

static double best_of(int runs, auto&& work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        work(i);
        best = std::min(best, milliseconds_since(start));
    }
    return best;
}

static void run_shell(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "history bench: %s failed\n", command.c_str());
        std::exit(1);
    }
}

static void bench_record(const std::filesystem::path& folder)
{
    auto database = database::open_database(folder / "record").value();
    auto base = make_text(2 * 1024 * 1024 - 64);
    (void)database::record_version(*database, "/bench/doc.md", base, 1000, "open", std::nullopt, 120, 300);

    // Each recording changes a few words in the middle of the text, as an edit session would.
    double const ours = best_of(7, [&](int i) {
        std::string text = base;
        auto const at = text.find(' ', text.size() / 2 + static_cast<std::size_t>(i) * 97);
        text.insert(at, " EDIT" + std::to_string(i));
        auto outcome = database::record_version(*database, "/bench/doc.md", text, 2000 + i * 1000, "open", std::nullopt, 120, 300);
        if (!outcome) {
            std::fprintf(stderr, "history bench: %s\n", display_error(outcome.error()).c_str());
            std::exit(1);
        }
    });

    auto const file = folder / "text.md";
    std::ofstream(file, std::ios::binary) << base;
    double const floor = best_of(7, [&](int) {
        run_shell("zstd -3 -q -c '" + file.string() + "' > /dev/null && sha256sum '" + file.string() + "' > /dev/null");
    });
    std::printf("history_record: ours %.1f ms, zstd+sha256sum %.1f ms, ratio %.2f\n", ours, floor, ours / floor);
}

static void bench_upkeep(const std::filesystem::path& folder)
{
    auto database = database::open_database(folder / "upkeep").value();
    constexpr int Paths = 1000, PerPath = 100;
    std::int64_t const now = 1'800'000'000;
    {
        auto locked = database->lock();
        auto transaction = database::Transaction::begin(locked.connection()).value();
        (void)locked->execute("INSERT INTO history_blobs VALUES('h', x'28b52ffd2000010000', 0)");
        for (int p = 0; p < Paths; ++p) {
            auto const path = "/bench/notes/" + std::to_string(p) + ".md";
            for (int v = 0; v < PerPath; ++v) {
                auto statement = locked->prepare("INSERT INTO history_versions(path,at,first_at,cause,name,hash,chars,added,removed,authorship,sealed) VALUES(?1,?2,?2,'edit',NULL,'h',0,0,0,NULL,1)").value();
                (void)statement.bind_text(1, path);
                (void)statement.bind_integer(2, now - (PerPath - v) * 3'000 - p);
                (void)statement.run();
            }
        }
        (void)transaction.commit();
    }
    auto start = Clock::now();
    auto deleted = database::maintain_history(*database, now);
    double const elapsed = milliseconds_since(start);
    if (!deleted) {
        std::fprintf(stderr, "history bench: %s\n", display_error(deleted.error()).c_str());
        std::exit(1);
    }
    std::printf("history_upkeep: %d versions %.1f ms\n", Paths * PerPath, elapsed);
}

int main()
{
    char pattern[] = "/tmp/kavelu-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    std::filesystem::path const folder = pattern;
    bench_record(folder);
    bench_upkeep(folder);
    std::filesystem::remove_all(folder);
}
