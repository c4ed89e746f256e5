/*
 * Tests `readText`, which answers a small text file's contents, and `locateDropped`, which finds a
 * path from a name, a size and a modification time. The fixture wraps both requests and stamps
 * files with exact times, because the search compares them. The tests that locate through a
 * request open a workspace first, which gives the search a root. The last test calls the search
 * directly, so that it can pass its own roots and budget.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>

#include "files/dropped_files.h"
#include "support/files_session.h"

namespace kavelu::testing {

namespace {

class Dropped : public FilesSession {
protected:
    nlohmann::json read_text(const std::string& path) { return ask({ { "type", "readText" }, { "path", path } }); }

    // Sets a file's modification time, in milliseconds since 1970.
    static void set_modified_ms(const std::string& path, std::int64_t ms)
    {
        // `utimes` takes the access time first and the modification time second; both get the same
        // value. 1700000001500 ms becomes 1700000001 s and 500000 µs.
        timeval times[2];
        for (auto& time : times) {
            time.tv_sec = ms / 1000;
            time.tv_usec = (ms % 1000) * 1000;
        }
        ASSERT_EQ(::utimes(path.c_str(), times), 0);
    }

    nlohmann::json locate(const std::string& name, std::uint64_t size, std::int64_t modified_ms)
    {
        return ask({ { "type", "locateDropped" }, { "name", name }, { "size", size }, { "modifiedMs", modified_ms } });
    }
};

constexpr std::int64_t Noon = 1700000000000;

}

TEST_F(Dropped, ReadTextTakesSmallTextFilesWithLfLineEnds)
{
    EXPECT_EQ(read_text(write_file("mixed.txt", "a\r\nb\rc\n")), "a\nb\nc\n");
    // The explicit length keeps the zero bytes: a little-endian byte order mark, then two UTF-16
    // characters. The mark is not part of the answer.
    EXPECT_EQ(read_text(write_file("utf16.txt", std::string("\xff\xfe" "h\0i\0", 6))), "hi");
    // 256 KiB is the last size accepted; one byte more is refused.
    EXPECT_EQ(read_text(write_file("limit.md", std::string(262144, 'x'))).get<std::string>().size(), 262144u);
    EXPECT_EQ(read_text(write_file("over.md", std::string(262145, 'x'))), localized("ui.dropTooLarge"));
    EXPECT_EQ(read_text(write_file("p.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16))), localized("ui.dropBinary"));
    EXPECT_EQ(read_text(folder("dir")), invalid_subject("backend.path"));
    EXPECT_EQ(read_text(path_of("missing.md"))["error"]["code"], "Io");
}

TEST_F(Dropped, LocateFindsTheOneFileWithinTwoSeconds)
{
    folder("w/sub");
    ASSERT_TRUE(ask({ { "type", "workspace" }, { "path", path_of("w") } }).is_string());
    auto deep = write_file("w/sub/notes.md", "12345");
    set_modified_ms(deep, Noon);
    EXPECT_EQ(locate("notes.md", 5, Noon + 1500), deep);
    EXPECT_EQ(locate("notes.md", 5, Noon - 1500), deep);
    EXPECT_EQ(locate("notes.md", 5, Noon + 2500), nullptr);
    EXPECT_EQ(locate("notes.md", 6, Noon), nullptr);
    EXPECT_EQ(locate("Notes.md", 5, Noon), nullptr);

    // A match in a root is preferred to the level below.
    auto top = write_file("w/notes.md", "12345");
    set_modified_ms(top, Noon);
    EXPECT_EQ(locate("notes.md", 5, Noon), top);
}

TEST_F(Dropped, TwoMatchesAnswerNothing)
{
    folder("w");
    folder("elsewhere");
    ASSERT_TRUE(ask({ { "type", "workspace" }, { "path", path_of("w") } }).is_string());
    auto recent = write_file("elsewhere/seen.md", "seen");
    std::string id = ask({ { "type", "open" }, { "path", recent } })["id"];
    ASSERT_FALSE(id.empty());
    auto a = write_file("w/notes.md", "same");
    auto b = write_file("elsewhere/notes.md", "same");
    set_modified_ms(a, Noon);
    // The copy in `elsewhere` still has the time it was written, so only the workspace's file
    // matches. Once both carry the same time, the answer is null rather than a choice between
    // them.
    EXPECT_EQ(locate("notes.md", 4, Noon), a);
    set_modified_ms(b, Noon);
    EXPECT_EQ(locate("notes.md", 4, Noon), nullptr);
}

TEST_F(Dropped, TheSearchStopsAtItsEntryBudget)
{
    // The file lies one level down, so a budget spent on the folder itself never
    // reaches it, whatever order the entries come in.
    folder("w/sub");
    for (int i = 0; i < 50; ++i)
        write_file("w/filler" + std::to_string(i) + ".md", "");
    auto target = write_file("w/sub/zz.md", "x");
    set_modified_ms(target, Noon);
    filesystem::DroppedFile dropped { "zz.md", 1, Noon };
    EXPECT_EQ(filesystem::handle_locate_dropped({ path_of("w") }, dropped, {}), target);
    // `w` itself holds 51 entries, the 50 fillers and `sub`, so a budget of ten runs out there.
    EXPECT_EQ(filesystem::handle_locate_dropped({ path_of("w") }, dropped, { 10, std::chrono::milliseconds(200) }), std::nullopt);
}

}
