// The paste test kit through the request entry point: its dated folder, its twelve
// files and its checklist.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assets/png_reader.h"
#include "publish/support/publish_session.h"
#include "publish/test_kit.h"

namespace kavelu::publish {
namespace {

using nlohmann::json;

// Asks for paste test kits through the session and checks both the reply and the files on disk.
// One test reads a finished kit back and then asks again in the same folder; the other sends paths
// that cannot take a kit and looks at what is left behind. That second test counts directory
// entries at the end, so it relies on `files` being empty at the start.
class TestKits : public fixtures::PublishSession {
protected:
    // No document is opened first, so the id and preset are empty and the revision is 0. The
    // checklist text compared below is Traditional Chinese, matching the `lang` sent here.
    json kit(const std::string& folder)
    {
        return ask({ { "type", "publishTestKit" }, { "id", "" }, { "revision", 0 }, { "preset", "" }, { "lang", "zh-TW" },
                     { "folder", folder } });
    }

    static std::size_t count_of(const std::string& text, const std::string& what)
    {
        std::size_t count = 0;
        // Each search resumes after the whole match, so matches never overlap. `what` must not be
        // empty: the position would then stay put and the loop would not end.
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++count;
        return count;
    }
};

TEST_F(TestKits, WritesTwelveFilesInOrderAndNumbersASecondKitOfTheDay)
{
    auto first = kit(files.string());
    ASSERT_TRUE(first.contains("folder")) << first;
    EXPECT_EQ(first["files"], json({ "matrix.md", "matrix.png", "wechat.html", "wechat.txt", "zhihu.html", "zhihu.txt",
                                     "gdocs.html", "gdocs.txt", "notion.txt", "word-mail.html", "word-mail.txt",
                                     "CHECKLIST.md" }));
    std::filesystem::path folder = first["folder"].get<std::string>();
    EXPECT_EQ(folder.parent_path(), files);
    EXPECT_TRUE(folder.filename().string().starts_with("kavelu-paste-test-20")) << folder;
    // With the check above, exactly eight characters beginning with 20 must follow the prefix, so
    // the test need not know the day. A numbered name ending in " 2" would be two characters too
    // long.
    EXPECT_EQ(folder.filename().string().size(), std::string("kavelu-paste-test-").size() + 8);
    for (const auto& name : first["files"])
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / name.get<std::string>())) << name;

    EXPECT_EQ(read_file(folder / "matrix.md"), test_kit_fixture());
    auto picture = assets::decode_png_rgba(read_file(folder / "matrix.png"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 128u);
    EXPECT_EQ(picture->height, 128u);
    // The local picture was found and embedded; the web picture kept its address.
    auto gdocs = read_file(folder / "gdocs.html");
    EXPECT_TRUE(gdocs.starts_with("<meta charset=\"utf-8\">")) << gdocs.substr(0, 80);
    EXPECT_NE(gdocs.find("data:image/png;base64,"), std::string::npos);
    EXPECT_NE(read_file(folder / "notion.txt").find("一級標題 Heading 1"), std::string::npos);

    auto checklist = read_file(folder / "CHECKLIST.md");
    EXPECT_TRUE(checklist.starts_with("# Kavelu 貼上測試清單\n\n用 Kavelu 打開")) << checklist.substr(0, 80);
    EXPECT_EQ(count_of(checklist, "\n## "), 7u);
    for (const char* section : { "微信公眾號", "知乎", "Google Docs", "Notion", "Word・郵件", "飛書文件", "釘釘文檔" })
        EXPECT_NE(checklist.find(std::string("\n## ") + section + "\n"), std::string::npos) << section;
    // Counts rows ending in four empty cells: 140, as many as twenty for each of the seven
    // sections.
    EXPECT_EQ(count_of(checklist, " |  |  |  |  |\n"), 7u * 20u);
    EXPECT_NE(checklist.find("在「複製給…」選「微信公眾號」，圖片預設「逐張貼圖」。剪貼簿內容：`wechat.html`、`wechat.txt`。"),
              std::string::npos);
    EXPECT_NE(checklist.find("在「複製給…」選「Notion」，圖片預設「逐張貼圖」。剪貼簿內容：`notion.txt`（只有純文字，貼上時以 Markdown 文字傳送）。"),
              std::string::npos);

    auto second = kit(files.string());
    EXPECT_EQ(second["folder"], folder.string() + " 2") << second;
    EXPECT_EQ(second["files"].size(), 12u);
}

TEST_F(TestKits, RefusesAFileOrAMissingFolderAndWritesNothing)
{
    auto file = write_file("not-a-folder.md", "x");
    EXPECT_EQ(kit(file)["error"]["message"]["key"], "backend.pathMissing");
    EXPECT_EQ(kit(file)["error"]["message"]["values"]["path"], file);
    EXPECT_EQ(kit((files / "none").string())["error"]["message"]["key"], "backend.pathMissing");
    std::filesystem::create_directory_symlink(files, root / "link");
    // A link is followed to the folder it names, which is then used.
    EXPECT_TRUE(kit((root / "link").string()).contains("folder"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(files))
        names.push_back(entry.path().filename().string());
    // The two entries are not-a-folder.md and the kit written through the link. The link itself
    // stands in `root` and is not counted; anything left by a refused request would be a third.
    EXPECT_EQ(names.size(), 2u);
}

}
}
