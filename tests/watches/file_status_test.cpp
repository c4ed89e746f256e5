/*
 * Checks what the engine answers to "status" and "statuses" requests while shell commands change
 * the open files behind its back. Each test opens a document through the session, alters its file
 * on disk, asks again, and compares state, token, external flag and message with the answer
 * before. A token stands for one condition of the file, while the state comes from comparing
 * bytes, so the two can change separately. Where a file was moved or copied, the reply may also
 * carry "info" with the path the document now belongs to.
 */
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "database/database.h"
#include "database/history_store.h"
#include "database/recent_files.h"
#include "documents/support/session.h"

namespace kavelu::testing {

namespace {

class FileStatuses : public DocumentSession {
protected:
    void SetUp() override
    {
        DocumentSession::SetUp();
        // Resolved once, after the base has made the folder, so that paths built here compare
        // equal to those in replies and history rows even when the folder is reached through a
        // link.
        folder = std::filesystem::canonical(files).string();
    }

    // The default text is 8 bytes long, which the token check for "8:" relies on.
    std::string open(const std::string& name, const std::string& bytes = "# Notes\n") { return open_written(name, bytes); }

    nlohmann::json status(const std::string& id) { return ask({ { "type", "status" }, { "id", id } }); }

    nlohmann::json statuses(const nlohmann::json& ids) { return ask({ { "type", "statuses" }, { "ids", ids } }); }

    // The result also goes unquoted into shell commands, so names given here must not contain
    // spaces.
    std::string path_of(const std::string& name) const { return folder + "/" + name; }

    static nlohmann::json unavailable_message(const std::string& path)
    {
        return { { "code", "Localized" },
                 { "message", { { "key", "backend.unavailableFile" }, { "values", { { "path", path } } } } } };
    }

    std::string folder;
};

}

TEST_F(FileStatuses, ADocumentWithoutAFileIsReadyAndUnsaved)
{
    auto untitled = ask({ { "type", "open" } });
    auto reply = status(untitled["id"]);
    // The whole object is compared, so a stray member such as "info" would fail the test as well.
    EXPECT_EQ(reply, (nlohmann::json { { "external", false }, { "message", nullptr }, { "state", "ready" },
                                       { "token", "unsaved" } }));
}

TEST_F(FileStatuses, StatesAndTokensFollowTheFileOnDisk)
{
    auto id = open("a.md");
    auto first = status(id);
    EXPECT_EQ(first["state"], "ready");
    EXPECT_EQ(first["external"], false);
    EXPECT_FALSE(first.contains("info"));
    std::string token = first["token"];
    struct stat info;
    ASSERT_EQ(::stat(path_of("a.md").c_str(), &info), 0);
    // Size, modified time in nanoseconds, then device, inode and birth time.
    EXPECT_TRUE(token.starts_with("8:")) << token;
    // The colons on both sides keep the inode from matching a part of some longer number in the
    // token.
    EXPECT_NE(token.find(":" + std::to_string(info.st_ino) + ":"), std::string::npos) << token;
    // Asking twice without touching the file must give the same token, or a caller would see a
    // change at every check.
    EXPECT_EQ(status(id)["token"], token);

    // Touched without a change of content: still ready, under a new token.
    run_elsewhere("touch -d \"2001-02-03 04:05:06\" " + path_of("a.md"));
    auto touched = status(id);
    EXPECT_EQ(touched["state"], "ready");
    EXPECT_EQ(touched["external"], false);
    EXPECT_NE(touched["token"], token);

    // Read-only by its mode, though this process could still write it.
    ::chmod(path_of("a.md").c_str(), 0444);
    auto read_only = status(id);
    EXPECT_EQ(read_only["state"], "readonly");
    EXPECT_EQ(read_only["external"], false);
    ::chmod(path_of("a.md").c_str(), 0644);

    // "# Other\n" is 8 bytes too and the redirect keeps the inode, so neither gives the change
    // away. The modified time, set to 2001 above, is what moves the token on.
    run_elsewhere("printf \"# Other\\n\" > " + path_of("a.md"));
    auto changed = status(id);
    EXPECT_EQ(changed["state"], "changed");
    EXPECT_EQ(changed["external"], true);
    EXPECT_EQ(changed["message"], nullptr);
    EXPECT_NE(changed["token"], touched["token"]);

    ::chmod(path_of("a.md").c_str(), 0400);
    // Read-only wins over changed in the state, so only the external flag still tells that the
    // bytes differ.
    auto changed_read_only = status(id);
    EXPECT_EQ(changed_read_only["state"], "readonly");
    EXPECT_EQ(changed_read_only["external"], true);
    ::chmod(path_of("a.md").c_str(), 0644);

    run_elsewhere("rm " + path_of("a.md"));
    auto missing = status(id);
    EXPECT_EQ(missing, (nlohmann::json { { "external", true }, { "message", unavailable_message(path_of("a.md")) },
                                         { "state", "missing" }, { "token", "missing" } }));
}

TEST_F(FileStatuses, AFileReplacedByACopyUnderItsOwnNameIsJudgedByItsBytes)
{
    // Another editor's atomic save: a new file (a new inode) moved over the old one.
    auto id = open("b.md");
    std::string token = status(id)["token"];
    // With -p the copy keeps its modified time, and the size is the same as well, which leaves the
    // inode and birth time to make the token differ.
    run_elsewhere("cp -p " + path_of("b.md") + " " + path_of("b.new") + " && mv " + path_of("b.new") + " " + path_of("b.md"));
    auto same = status(id);
    EXPECT_EQ(same["state"], "ready");
    EXPECT_EQ(same["external"], false);
    EXPECT_NE(same["token"], token);
    EXPECT_FALSE(same.contains("info"));
    run_elsewhere("printf \"# Theirs\\n\" > " + path_of("b.new") + " && mv " + path_of("b.new") + " " + path_of("b.md"));
    auto changed = status(id);
    EXPECT_EQ(changed["state"], "changed");
    EXPECT_EQ(changed["external"], true);
    EXPECT_NE(changed["token"], same["token"]);
}

TEST_F(FileStatuses, AFileRenamedByAnotherProgramIsFollowedAtTheFirstCheck)
{
    auto id = open("draft.md");
    // Without versions under the old name, finding none there after the move would prove nothing.
    ASSERT_FALSE(database::list_versions(*engine->database, path_of("draft.md"))->empty());
    run_elsewhere("mv " + path_of("draft.md") + " " + path_of("final.md"));
    // A plain move keeps the inode, so one check is enough here, unlike the copies in a later
    // test.
    auto reply = statuses({ id });
    ASSERT_TRUE(reply.contains(id)) << reply;
    auto followed = reply[id];
    EXPECT_EQ(followed["state"], "ready");
    EXPECT_EQ(followed["external"], false);
    ASSERT_TRUE(followed.contains("info")) << followed;
    EXPECT_EQ(followed["info"]["path"], path_of("final.md"));
    EXPECT_EQ(followed["info"]["name"], "final.md");
    EXPECT_EQ(followed["info"]["id"], id);
    // The recent list and the history follow the file; the next check is plain.
    auto recent = database::list_recent(*engine->database).value();
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front().path, path_of("final.md"));
    EXPECT_FALSE(database::list_versions(*engine->database, path_of("final.md"))->empty());
    EXPECT_TRUE(database::list_versions(*engine->database, path_of("draft.md"))->empty());
    auto again = status(id);
    EXPECT_FALSE(again.contains("info"));
    EXPECT_EQ(again["state"], "ready");
    // The document now saves to the file it followed.
    auto edited = edit(id, 0, { change(0, 0, "x") });
    ASSERT_EQ(edited["revision"], 1) << edited;
    ASSERT_EQ(ask({ { "type", "save" }, { "id", id } })["dirty"], false);
    // The 8 original bytes follow the inserted "x", at the new path.
    EXPECT_EQ(read_file(path_of("final.md")), "x# Notes\n");
}

TEST_F(FileStatuses, OnlyMarkdownAndTextNamesAreFollowed)
{
    struct Case {
        const char* to;
        bool followed;
    };
    // "LOUD.MD" shows that the extension is matched without regard to case.
    for (const auto& c : { Case { "kept.bak", false }, Case { "LOUD.MD", true }, Case { "plain.txt", true } }) {
        SCOPED_TRACE(c.to);
        auto id = open("from.md");
        run_elsewhere("mv " + path_of("from.md") + " " + path_of(c.to));
        auto reply = status(id);
        EXPECT_EQ(reply.contains("info"), c.followed) << reply;
        EXPECT_EQ(reply["state"], c.followed ? "ready" : "missing");
        ask({ { "type", "close" }, { "id", id }, { "discard", true } });
        // Clears the folder so that the next round starts with no file of the earlier one.
        std::filesystem::remove(path_of(c.to));
    }
}

// A copy has an inode of its own, so it can only be recognised by its bytes. The first check
// reports the file missing, and the second follows the copy if no other file matches.
TEST_F(FileStatuses, ACopyUnderAnotherNameIsFollowedAtTheSecondCheckWhenItIsTheOnlyOne)
{
    auto id = open("orig.md");
    run_elsewhere("cp " + path_of("orig.md") + " " + path_of("copy.md") + " && rm " + path_of("orig.md"));
    auto first = status(id);
    EXPECT_EQ(first["state"], "missing");
    EXPECT_FALSE(first.contains("info"));
    auto second = status(id);
    ASSERT_TRUE(second.contains("info")) << second;
    EXPECT_EQ(second["info"]["path"], path_of("copy.md"));
    EXPECT_EQ(second["state"], "ready");
    EXPECT_EQ(second["external"], false);

    // Other bytes than before, because copy.md still lies in the folder and must not count as a
    // candidate.
    auto other = open("twin.md", "same bytes\n");
    run_elsewhere("cp " + path_of("twin.md") + " " + path_of("twin-1.md") + " && cp " + path_of("twin.md") + " "
                  + path_of("twin-2.md") + " && rm " + path_of("twin.md"));
    // Two equal copies leave no single answer, so the document stays missing even after the second
    // check, where a lone copy would be followed.
    for (int check = 0; check < 3; ++check) {
        auto reply = status(other);
        EXPECT_EQ(reply["state"], "missing");
        EXPECT_FALSE(reply.contains("info"));
    }
}

TEST_F(FileStatuses, APathThatCannotBeQueriedIsUnavailable)
{
    auto id = open("loop.md");
    // A link to itself: the path exists, but cannot be examined.
    run_elsewhere("rm " + path_of("loop.md") + " && ln -s " + path_of("loop.md") + " " + path_of("loop.md"));
    auto reply = status(id);
    EXPECT_EQ(reply, (nlohmann::json { { "external", true }, { "message", unavailable_message(path_of("loop.md")) },
                                       { "state", "unavailable" }, { "token", "missing" } }));
}

TEST_F(FileStatuses, StatusesAnswersOpenIdsUpToTheLimit)
{
    auto id = open("one.md");
    EXPECT_EQ(statuses(nlohmann::json::array()), nlohmann::json::object());
    // An id that is not open is left out instead of failing the request, and a repeated id gives
    // one entry.
    auto reply = statuses({ id, "not-open", id });
    ASSERT_EQ(reply.size(), 1u) << reply;
    EXPECT_EQ(reply[id]["state"], "ready");

    // Exactly 1000 ids are accepted, and the open one in the last place shows that the list is
    // read to its end.
    std::vector<std::string> many(1000, "not-open");
    many[999] = id;
    EXPECT_EQ(statuses(many).size(), 1u);
    // The 1001st entry repeats an id, so the limit counts entries and not distinct ids.
    many.push_back(id);
    EXPECT_EQ(statuses(many),
              error_json({ { "code", "Localized" },
                           { "message",
                             { { "key", "backend.limit" }, { "labels", { { "subject", "ui.newTab" } } },
                               { "values", { { "limit", "1000" } } } } } }));
    // Asked for singly, an id that is not open is an error.
    EXPECT_EQ(status("not-open"),
              error_json({ { "code", "Localized" }, { "message", { { "key", "backend.closed" } } } }));
}

TEST_F(FileStatuses, AnyWindowMayAsk)
{
    auto id = open("shared.md");
    EXPECT_EQ(ask({ { "type", "status" }, { "id", id } }, "other")["state"], "ready");
    EXPECT_TRUE(ask({ { "type", "statuses" }, { "ids", { id } } }, "other").contains(id));
}

}
