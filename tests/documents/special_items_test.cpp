// Paths that are not what they seem, through the request entry point: FIFOs, device
// nodes (made with mknod, so only as root), folders and links to them are neither
// opened nor saved over, and the engine goes on answering; a path holding U+0000 is
// refused before anything looks at it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/scratch.h"
#include "support/session.h"

namespace kavelu::testing {

namespace {

nlohmann::json not_regular(const std::string& name)
{
    return { { "error", { { "code", "Localized" }, { "message", { { "key", "backend.notRegularFile" }, { "values", { { "name", name } } } } } } } };
}

// The kind of item at the path, links not followed, as `ls -l` tells them apart.
char kind_of(const std::filesystem::path& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return '?';
    if (S_ISREG(status.st_mode))
        return '-';
    if (S_ISDIR(status.st_mode))
        return 'd';
    if (S_ISFIFO(status.st_mode))
        return 'p';
    if (S_ISCHR(status.st_mode))
        return 'c';
    if (S_ISLNK(status.st_mode))
        return 'l';
    return '?';
}

class SpecialItems : public DocumentSession {
protected:
    void SetUp() override
    {
        DocumentSession::SetUp();
        ASSERT_EQ(::mkfifo((files / "notes.md").c_str(), 0644), 0);
        std::filesystem::create_directory(files / "folder.md");
        std::filesystem::create_symlink(files / "notes.md", files / "link-to-fifo.md");
        // Copies of /dev/null and /dev/full: saving over the second once destroyed it.
        if (::geteuid() == 0) {
            ASSERT_EQ(::mknod((files / "null.md").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
            ASSERT_EQ(::mknod((files / "full.md").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
        }
    }

    struct Item {
        std::string name;
        char kind;
        std::string refused_as;
    };

    std::vector<Item> items() const
    {
        std::vector<Item> list { { "notes.md", 'p', "notes.md" }, { "folder.md", 'd', "folder.md" },
                                 // A link is followed: the FIFO is what would be written.
                                 { "link-to-fifo.md", 'l', "notes.md" } };
        if (::geteuid() == 0) {
            list.push_back({ "null.md", 'c', "null.md" });
            list.push_back({ "full.md", 'c', "full.md" });
        }
        return list;
    }

    std::vector<std::string> names_in_files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(files))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}

TEST_F(SpecialItems, NothingButARegularFileIsSavedOver)
{
    if (::geteuid() != 0)
        std::printf("not root: the device node cases are left out\n");
    std::string id = ask({ { "type", "openUntitled" }, { "text", "words\n" } })["id"];
    auto before = names_in_files();
    for (const auto& item : items()) {
        SCOPED_TRACE(item.name);
        auto path = files / item.name;
        EXPECT_EQ(ask({ { "type", "save" }, { "id", id }, { "path", path.string() } }), not_regular(item.refused_as));
        EXPECT_EQ(kind_of(path), item.kind);
    }
    // Nothing was written beside them either, and the document still has no file.
    EXPECT_EQ(names_in_files(), before);
    // A link to a regular file still saves into the file it names, the link kept.
    auto file = write_file("real.md", "old\n");
    std::filesystem::create_symlink(file, files / "link.md");
    auto saved = ask({ { "type", "save" }, { "id", id }, { "path", (files / "link.md").string() } });
    EXPECT_EQ(saved["path"], file) << saved;
    EXPECT_EQ(read_file(file), "words\n");
    EXPECT_EQ(kind_of(files / "link.md"), 'l');
}

TEST_F(SpecialItems, NothingButARegularFileIsOpenedAndTheEngineGoesOn)
{
    for (const auto& item : items()) {
        SCOPED_TRACE(item.name);
        auto path = (files / item.name).string();
        // A folder is no file to read for a drop: refused as a path, as before.
        nlohmann::json expected { { "error", { { "code", "Localized" }, { "message", { { "key", "backend.invalid" }, { "labels", { { "subject", "backend.path" } } } } } } } };
        EXPECT_EQ(ask({ { "type", "open" }, { "path", path } }), not_regular(item.refused_as));
        EXPECT_EQ(ask({ { "type", "readText" }, { "path", path } }), item.kind == 'd' ? expected : not_regular(item.name));
        EXPECT_EQ(kind_of(path), item.kind);
    }
    // The next open answers.
    auto plain = write_file("plain.md", "plain\n");
    auto opened = ask({ { "type", "open" }, { "path", plain } });
    ASSERT_TRUE(opened.contains("id")) << opened;
    EXPECT_EQ(text_of(opened["id"]), "plain\n");
}

TEST_F(SpecialItems, APathHoldingNulIsRefusedWhereverThePageSendsOne)
{
    auto plain = write_file("a.md", "a\n");
    std::string cut = plain + std::string("\0.png", 5);
    std::string id = ask({ { "type", "openUntitled" }, { "text", "x" } })["id"];
    const std::string refusal = "invalid args `request` for command `request`: invalid value: string \"" + plain
        + "\\0.png\", expected a path without NUL characters";
    std::vector<nlohmann::json> requests {
        { { "type", "open" }, { "path", cut } },
        { { "type", "save" }, { "id", id }, { "path", cut } },
        { { "type", "readText" }, { "path", cut } },
        { { "type", "createDirectory" }, { "path", cut } },
        { { "type", "movePath" }, { "from", cut }, { "to", files.string() } },
        { { "type", "trash" }, { "paths", { cut } } },
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request["type"].get<std::string>());
        EXPECT_EQ(ask(request), nlohmann::json({ { "rejected", refusal } }));
    }
    EXPECT_EQ(read_file(plain), "a\n");
    EXPECT_EQ(names_in_files().size(), 4u + (::geteuid() == 0 ? 2u : 0u)) << "nothing made or moved";
    // A picture reference percent-encodes its NUL.
    EXPECT_EQ(ask({ { "type", "image" }, { "id", id }, { "src", "a.md%00.png" } })["error"]["message"]["labels"]["subject"], "backend.path");
}

// The request tool reads its lines as the page's requests are read: one nested 70,000
// deep is refused, and the tool answers the next line.
TEST_F(SpecialItems, ARequestNestedPastTheLimitIsRefusedAndTheNextAnswered)
{
    std::string deep = "{\"window\":\"main\",\"request\":{\"type\":\"open\",\"path\":" + std::string(70000, '[')
        + std::string(70000, ']') + "}}\n";
    auto input = root / "lines";
    std::ofstream(input) << deep << "{\"window\":\"main\",\"request\":{\"type\":\"recent\"}}\n";
    std::string tool = std::string(KAVELU_TEST_BIN) + "/kavelu-request";
    std::string answers = run_command("'" + tool + "' '" + (root / "tool-data").string() + "' < '" + input.string() + "' 2>/dev/null; echo \"exit $?\"");
    EXPECT_EQ(answers, "{\"rejected\":\"invalid args `request` for command `request`: recursion limit exceeded at line 1 column 175\"}\n[]\nexit 0\n");
}

}
