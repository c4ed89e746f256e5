// Recording a version of a 2 MiB text (hash, character difference, compression,
// the database write) against the floor of `zstd -3` and `sha256sum` on the same
// bytes, measured in the same run; one upkeep pass over 100,000 versions; and the
// `historyCompare` request of two 2 MiB Markdown texts, to its reply text, against
// GNU diff of the same texts written one block per line, the two run in turn.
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
#include "engine.h"
#include "history/block_compare.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"

#include <nlohmann/json.hpp>

using namespace kavelu;
using Clock = std::chrono::steady_clock;

static double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The fixed seed gives the same text on each run. The result can be a few bytes shorter than
// `size`, because the end is trimmed to a whole character.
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
    // The cut may fall inside a UTF-8 character. This drops trailing continuation bytes (10xxxxxx)
    // and lead bytes (0xC0 and up) until the text ends in ASCII. Whole characters go too: a text
    // ending in "文字" loses all six bytes.
    while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(text.back()) >= 0xC0)
        text.pop_back();
    return text;
}

// Gives the shortest time in milliseconds. `work` receives the run's index, so each run can use
// different input.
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
    // The 64 bytes left free keep the edited texts below 2 MiB too, since " EDIT0" adds only six.
    auto base = make_text(2 * 1024 * 1024 - 64);
    (void)database::record_version(*database, "/bench/doc.md", base, 1000, "open", std::nullopt, 120, 300);

    // Each recording changes a few words in the middle of the text, as an edit session would.
    double const ours = best_of(7, [&](int i) {
        // Each run starts from `base` again, so the edits do not pile up. The copy and the
        // insertion are inside the measured time.
        std::string text = base;
        // The search starts 97 bytes further on in each run, so run 3 looks from 291 bytes past
        // the middle. Inserting in front of the space found makes the addition a word of its own.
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
    // Each run also pays for starting a shell and two programs, which work one after the other.
    // The file was written beforehand and is not timed.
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
        // The lock and the transaction live in this block, so both are gone before
        // maintain_history() gets the same database. One transaction for all the rows saves a
        // commit for each.
        auto locked = database->lock();
        auto transaction = database::Transaction::begin(locked.connection()).value();
        (void)locked->execute("INSERT INTO history_blobs VALUES('h', x'28b52ffd2000010000', 0)");
        for (int p = 0; p < Paths; ++p) {
            auto const path = "/bench/notes/" + std::to_string(p) + ".md";
            for (int v = 0; v < PerPath; ++v) {
                // `?2` fills both `at` and `first_at`, and every row names the single blob 'h'
                // inserted above.
                auto statement = locked->prepare("INSERT INTO history_versions(path,at,first_at,cause,name,hash,chars,added,removed,authorship,sealed) VALUES(?1,?2,?2,'edit',NULL,'h',0,0,0,NULL,1)").value();
                (void)statement.bind_text(1, path);
                (void)statement.bind_integer(2, now - (PerPath - v) * 3'000 - p);
                (void)statement.run();
            }
        }
        (void)transaction.commit();
    }
    // A single pass is timed, since a second one would start from whatever the first left in the
    // table.
    auto start = Clock::now();
    auto deleted = database::maintain_history(*database, now);
    double const elapsed = milliseconds_since(start);
    if (!deleted) {
        std::fprintf(stderr, "history bench: %s\n", display_error(deleted.error()).c_str());
        std::exit(1);
    }
    std::printf("history_upkeep: %d versions %.1f ms\n", Paths * PerPath, elapsed);
}

// About 2 MiB of Markdown: headings, paragraphs and list items, each block
// numbered so that no two are alike.
static std::vector<std::string> make_blocks(std::size_t size)
{
    static char const* const words[] = { "the", "history", "keeps", "every", "version", "of", "a", "file", "Größe", "文字", "naïve", "draft" };
    std::mt19937 random(7);
    std::vector<std::string> blocks;
    std::size_t total = 0;
    while (total < size) {
        std::string block;
        auto const n = blocks.size();
        // Ten blocks in a row hold one heading, one list item and eight paragraphs: block 20 is a
        // heading, 25 a list item.
        if (n % 10 == 0)
            block = "## Section " + std::to_string(n);
        else if (n % 10 == 5)
            block = "- item " + std::to_string(n) + "\n  - nested " + words[random() % 12];
        else {
            block = "Paragraph " + std::to_string(n) + ":";
            for (int w = 0; w < 30; ++w) {
                block += ' ';
                block += words[random() % 12];
                // The break after the 15th word makes a paragraph span two lines, so
                // one_block_per_line() has something to replace.
                if (w == 14)
                    block += '\n';
            }
        }
        // The two extra bytes stand for the blank line that joins the blocks, so the total follows
        // the length of the joined text.
        total += block.size() + 2;
        blocks.push_back(std::move(block));
    }
    return blocks;
}

static std::string join_blocks(const std::vector<std::string>& blocks, char const* separator)
{
    std::string text;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i)
            text += separator;
        text += blocks[i];
    }
    return text;
}

// The same blocks written one per line for diff: the line feeds inside a block
// become a character that the texts do not use.
static std::string one_block_per_line(const std::vector<std::string>& blocks)
{
    std::string text;
    // Each block is copied, so the replacement does not reach the caller's blocks.
    for (auto block : blocks) {
        std::replace(block.begin(), block.end(), '\n', '\x1f');
        text += block;
        text += '\n';
    }
    return text;
}

// Ends the program on a refused request, so callers can index the reply without checking for an
// error first.
static nlohmann::json ask(Engine& engine, nlohmann::json request)
{
    auto reply = requests::answer_request(engine, "main", std::move(request));
    if (reply.is_object() && (reply.contains("error") || reply.contains("rejected"))) {
        std::fprintf(stderr, "history bench: %s\n", reply.dump().c_str());
        std::exit(1);
    }
    return reply;
}

static void bench_compare(const std::filesystem::path& folder)
{
    auto const old_blocks = make_blocks(2 * 1024 * 1024 - 4096);
    std::string const old_text = join_blocks(old_blocks, "\n\n");
    auto const file = folder / "compared.md";
    std::ofstream(file, std::ios::binary) << old_text;
    auto engine = startup::create_engine(folder / "compare-data", nullptr).value();
    auto const id = ask(*engine, { { "type", "open" }, { "path", file.string() } })["id"].get<std::string>();
    // Taken before any edit, so this version is the old side of the comparison in all three cases.
    auto const version = ask(*engine, { { "type", "historyList" }, { "id", id } })[0]["id"];

    struct Case {
        char const* name;
        // The step between changed blocks: 1000 changes blocks 0, 1000, 2000 and so on, 3 changes
        // every third, and 1 changes them all.
        std::size_t every;
    } const cases[] = { { "few", 1000 }, { "many", 3 }, { "all", 1 } };
    for (auto const& c : cases) {
        // Starts from the old blocks in each case, although the open document still holds the text
        // of the case before.
        auto new_blocks = old_blocks;
        for (std::size_t i = 0; i < new_blocks.size(); i += c.every)
            new_blocks[i].insert(new_blocks[i].size() / 2, " changed");
        std::string const new_text = join_blocks(new_blocks, "\n\n");
        // The document's current length serves as the end of the edit below, so that one change
        // replaces the whole text.
        auto const total = ask(*engine, { { "type", "chunk" }, { "id", id }, { "from", 0 }, { "length", 1 } })["total"];
        // Asked for again in each case, because the edit of the case before has altered the
        // document.
        auto const revision = ask(*engine, { { "type", "chunk" }, { "id", id }, { "from", 0 }, { "length", 1 } })["revision"];
        ask(*engine, { { "type", "edit" }, { "id", id }, { "revision", revision },
                       { "changes", nlohmann::json::array({ { { "from", 0 }, { "to", total }, { "insert", new_text } } }) } });

        std::ofstream(folder / "old.txt", std::ios::binary) << one_block_per_line(old_blocks);
        std::ofstream(folder / "new.txt", std::ios::binary) << one_block_per_line(new_blocks);
        auto const command = "diff '" + (folder / "old.txt").string() + "' '" + (folder / "new.txt").string() + "' > /dev/null";

        // Ours is measured to the reply's JSON text, as the page receives it, and
        // alternately with diff so that both meet the same load: which of the two
        // goes first changes every round, so neither always finds the caches the
        // other left. Medians of 21 rounds, after one of each unmeasured.
        std::string reply;
        std::vector<double> ours_times, peer_times;
        auto run_ours = [&] {
            // Empties the cache before the clock starts. Otherwise a later round could be answered
            // from the comparison an earlier one left there.
            engine->comparison_cache.with([](auto& entry) { entry.reset(); });
            auto const start = Clock::now();
            reply = requests::answer_request_text(*engine, "main", { { "type", "historyCompare" }, { "id", id }, { "version", version } });
            return milliseconds_since(start);
        };
        auto run_peer = [&] {
            auto const start = Clock::now();
            int const status = std::system(command.c_str());
            double const elapsed = milliseconds_since(start);
            // diff exits with 1 when the files differ, as they do here, and above 1 on trouble.
            // That is why run_shell(), which takes any non-zero status as failure, is not used.
            if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
                std::fprintf(stderr, "history bench: diff failed\n");
                std::exit(1);
            }
            return elapsed;
        };
        run_ours();
        run_peer();
        for (int round = 0; round < 21; ++round) {
            if (round % 2 == 0) {
                ours_times.push_back(run_ours());
                peer_times.push_back(run_peer());
            } else {
                peer_times.push_back(run_peer());
                ours_times.push_back(run_ours());
            }
        }
        // Every round overwrites `reply`, so this reads the last one. Parsing happens after the
        // timing.
        auto const summary = nlohmann::json::parse(reply)["summary"];
        if (summary.is_null()) {
            std::fprintf(stderr, "history bench: %s\n", reply.substr(0, 200).c_str());
            std::exit(1);
        }
        // With 21 times, index 10 is the exact middle, ten on either side.
        auto median = [](std::vector<double> times) {
            std::sort(times.begin(), times.end());
            return times[times.size() / 2];
        };
        double const ours = median(ours_times), peer = median(peer_times);
        std::printf("compare-%s: ours %.1f ms, diff %.1f ms, ratio %.2f (%s changed of %zu blocks)\n", c.name, ours, peer, ours / peer,
                    summary["changed"].dump().c_str(), old_blocks.size());
    }
}

int main()
{
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kavelu-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    std::filesystem::path const folder = pattern;
    // The three benches keep their databases in separate subfolders, so none finds rows from
    // another.
    bench_record(folder);
    bench_upkeep(folder);
    bench_compare(folder);
    std::filesystem::remove_all(folder);
}
