#include <filesystem>
#include <fstream>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

#include "support/session.h"

namespace kavelu::testing {

namespace {

// A data folder on a tmpfs of its own, small enough to fill: only root may mount one.
class FullDataFolder : public DocumentSession {
protected:
    void SetUp() override
    {
        DocumentSession::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root can mount a small file system for the data folder";
        small = root / "small";
        std::filesystem::create_directories(small);
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0)
            GTEST_SKIP() << "a tmpfs cannot be mounted here";
        mounted = true;
        start_engine_over(small / "data");
    }

    void TearDown() override
    {
        engine.reset();
        if (mounted)
            ::umount2(small.c_str(), MNT_DETACH);
        DocumentSession::TearDown();
    }

    // Fills the data folder's file system to its last byte.
    void fill()
    {
        std::ofstream filler(small / "filler", std::ios::binary);
        std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
    }

    void make_room() { std::filesystem::remove(small / "filler"); }

    // A new engine over the small data folder, as after a crash.
    void start_engine_over(const std::filesystem::path& data)
    {
        engine.reset();
        auto created = startup::create_engine(data, nullptr);
        ASSERT_TRUE(created) << display_error(created.error());
        engine = *created;
    }

    std::filesystem::path small;
    bool mounted = false;
};

}

// A full data folder never stands between the writer and the document's own file:
// edits are taken and saved, the replies say that recovery is off, the document closes;
// once there is room again the journal begins afresh and brings the text back.
TEST_F(FullDataFolder, SavingNeverDependsOnTheDataFolder)
{
    auto path = write_file("kept.md", "first line\n");
    std::string id = ask({ { "type", "open" }, { "path", path } })["id"];
    fill();
    std::string typed(20000, 'a');
    auto edited = edit(id, 0, { change(0, 0, typed) });
    ASSERT_EQ(edited["revision"], 1) << edited;
    EXPECT_EQ(edited["recoveryOff"], true);
    auto saved = ask({ { "type", "save" }, { "id", id } });
    ASSERT_EQ(saved["dirty"], false) << saved;
    EXPECT_EQ(saved["recoveryOff"], true);
    EXPECT_EQ(read_file(path), typed + "first line\n");

    // Back to room: the next edit journals from the text it has, and a crash now
    // brings every edit back.
    make_room();
    auto again = edit(id, 1, { change(0, 0, "> ") });
    EXPECT_FALSE(again.contains("recoveryOff")) << again;
    start_engine_over(small / "data");
    auto recovered = ask({ { "type", "recover" }, { "id", id } });
    ASSERT_EQ(recovered["revision"], 2) << recovered;
    auto text = text_of(id);
    EXPECT_EQ(text.size(), typed.size() + 13);
    EXPECT_TRUE(text == "> " + typed + "first line\n") << text.substr(0, 40);

    // Full again: an untitled document takes its keys and still closes.
    fill();
    std::string untitled = ask({ { "type", "openUntitled" }, { "text", "" } })["id"];
    EXPECT_EQ(edit(untitled, 0, { change(0, 0, typed) })["recoveryOff"], true);
    EXPECT_EQ(ask({ { "type", "close" }, { "id", untitled }, { "discard", true } }), nullptr);
}

// A document on a full disk: the save says which file and what to do, and leaves the
// file and its folder as they were.
TEST_F(FullDataFolder, AFullDiskUnderTheDocumentIsSaidInWords)
{
    auto folder = small / "documents";
    std::filesystem::create_directories(folder);
    auto path = (folder / "full.md").string();
    std::ofstream(path) << "kept\n";
    std::string id = ask({ { "type", "open" }, { "path", path } })["id"];
    ASSERT_EQ(edit(id, 0, { change(0, 0, std::string(20000, 'b')) })["revision"], 1);
    fill();
    auto saved = ask({ { "type", "save" }, { "id", id } });
    auto message = saved["error"]["message"];
    EXPECT_EQ(saved["error"]["code"], "Localized") << saved;
    EXPECT_EQ(message["key"], "backend.saveFailed");
    EXPECT_EQ(message["values"]["path"], path);
    EXPECT_EQ(message["labels"]["advice"], "ui.adviceDiskFull");
    EXPECT_EQ(read_file(path), "kept\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "full.md" });
}

}
