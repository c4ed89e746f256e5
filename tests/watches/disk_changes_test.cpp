// Reviewing a file changed by another program and taking its text or keeping the
// editor's, through the request entry point with real files.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "documents/support/session.h"

namespace kavelu::testing {

namespace {

// The helpers wrap single requests and fetch the current revision or token themselves. A test that
// wants a stale value must hold on to an old one or write the request out.
class DiskChanges : public DocumentSession {
protected:
    std::string open(const std::string& name, const std::string& bytes) { return open_written(name, bytes); }

    // Another program's write, with a later modification time.
    void change_elsewhere(const std::string& name, const std::string& bytes)
    {
        write_file(name, bytes);
        auto const path = files / name;
        // The time is moved on by five seconds because a write right after the document was opened
        // could otherwise carry nearly the same time.
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    }

    std::uint64_t revision(const std::string& id)
    {
        // The smallest chunk is enough, since only the revision in the reply is wanted.
        return ask({ { "type", "chunk" }, { "id", id }, { "from", 0 }, { "length", 1 } }).at("revision").get<std::uint64_t>();
    }

    std::string token(const std::string& id) { return ask({ { "type", "status" }, { "id", id } }).at("token").get<std::string>(); }

    void type(const std::string& id, const std::string& text)
    {
        // Inserts at the very start of the document, so typing "all " before "mine" gives "all
        // mine". A failed check here ends only this helper, not the test that called it.
        auto edited = edit(id, revision(id), { change(0, 0, text) });
        ASSERT_FALSE(edited.contains("error")) << edited;
    }

    nlohmann::json prepare(const std::string& id, std::optional<std::string> expected = std::nullopt)
    {
        nlohmann::json request = { { "type", "prepareDisk" }, { "id", id }, { "revision", revision(id) } };
        // Without an expected token the field is left out of the request altogether.
        if (expected)
            request["expected"] = *expected;
        return ask(request);
    }

    nlohmann::json adopt(const std::string& id, const nlohmann::json& token)
    {
        return ask({ { "type", "adoptDisk" }, { "id", id }, { "token", token } });
    }

    nlohmann::json keep(const std::string& id)
    {
        // Both values are read just before the request, so this keep is up to date even after
        // typing or a change on disk.
        return ask({ { "type", "keepMine" }, { "id", id }, { "revision", revision(id) }, { "expected", token(id) } });
    }

    // The list comes newest first, so the front is the latest version.
    std::vector<std::string> causes(const std::string& id)
    {
        std::vector<std::string> out;
        for (auto const& version : ask({ { "type", "historyList" }, { "id", id } }))
            out.push_back(version.at("cause").get<std::string>());
        return out;
    }

    // Throws if the reply holds no error, so a request that wrongly succeeds fails the test.
    static std::string code(const nlohmann::json& reply) { return reply.at("error").at("code").get<std::string>(); }
};

TEST_F(DiskChanges, ACleanDocumentTakesTheDiskText)
{
    auto const id = open("notes.md", "# Notes\n");
    change_elsewhere("notes.md", "# Notes\nadded elsewhere\n");
    // Taken before the prepare: the adopted text must be exactly one revision later, so preparing
    // may not count as a change.
    auto const before = revision(id);
    auto prepared = prepare(id, token(id));
    ASSERT_TRUE(prepared.contains("token")) << prepared;
    // There was no unsaved text, so there is nothing to back up.
    EXPECT_TRUE(prepared.at("backup").is_null());
    // The disk text can be read with the token before it is adopted; the document still holds its
    // own text at this point.
    auto chunk = ask({ { "type", "diskChunk" }, { "id", id }, { "token", prepared["token"] }, { "from", 0 } });
    EXPECT_EQ(chunk.at("text"), "# Notes\nadded elsewhere\n") << chunk;
    auto info = adopt(id, prepared["token"]);
    ASSERT_FALSE(info.contains("error")) << info;
    EXPECT_EQ(info.at("revision"), before + 1);
    EXPECT_EQ(info.at("dirty"), false);
    EXPECT_EQ(text_of(id), "# Notes\nadded elsewhere\n");
    EXPECT_EQ(ask({ { "type", "status" }, { "id", id } }).at("state"), "ready");
    EXPECT_EQ(causes(id).front(), "external");
}

TEST_F(DiskChanges, UnsavedTextIsBackedUpInTheDocumentsOwnForm)
{
    // A CRLF file without an extension: the backup keeps the line ends and gets ".md".
    auto const id = open("README", "one\r\ntwo\r\n");
    // The editor now holds "mine", "one", "two" with plain newlines. The backup must turn all
    // three line ends into CRLF, the typed one included.
    type(id, "mine\n");
    change_elsewhere("README", "disk\r\n");
    auto prepared = prepare(id);
    ASSERT_TRUE(prepared.at("backup").is_string()) << prepared;
    std::string const backup = prepared["backup"];
    EXPECT_TRUE(std::filesystem::path(backup).filename().string().starts_with("README.conflict-mine-"));
    EXPECT_TRUE(backup.ends_with(".md"));
    EXPECT_EQ(read_file(backup), "mine\r\none\r\ntwo\r\n");
    ASSERT_FALSE(adopt(id, prepared["token"]).contains("error"));
    // The CRLF read from disk shows as a plain newline in the editor's text.
    EXPECT_EQ(text_of(id), "disk\n");
    auto const listed = causes(id);
    // Checked before indexing. The unsaved text must stand in the history just below the adopted
    // one, so that it can be found there as well as in the backup.
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(listed[0], "external");
    EXPECT_EQ(listed[1], "edit");
}

TEST_F(DiskChanges, StaleStepsAreRefusedAndLoseNothing)
{
    auto const id = open("notes.md", "start\n");
    change_elsewhere("notes.md", "disk\n");
    auto wrong = prepare(id, std::string("not-the-token"));
    EXPECT_EQ(code(wrong), "Conflict");

    auto first = prepare(id);
    // A second prepare replaces the first, so the first token is refused for reading and for
    // adopting although nothing else has changed.
    auto second = prepare(id);
    EXPECT_EQ(code(ask({ { "type", "diskChunk" }, { "id", id }, { "token", first["token"] }, { "from", 0 } })), "Revision");
    EXPECT_EQ(code(adopt(id, first["token"])), "Revision");

    // Typing after the prepare wins over the disk text.
    type(id, "typed ");
    // This token is the latest one, but the document has moved on since it was given; adopting now
    // would drop the typed text.
    EXPECT_EQ(code(adopt(id, second["token"])), "Revision");
    EXPECT_EQ(text_of(id), "typed start\n");
    // A prepare based on an old revision is refused in the same way.
    EXPECT_EQ(code(ask({ { "type", "prepareDisk" }, { "id", id }, { "revision", 0 } })), "Revision");
}

TEST_F(DiskChanges, KeepingMineBacksUpTheFileAndWritesTheEditorText)
{
    auto const id = open("notes.md", "mine\n");
    type(id, "all ");
    change_elsewhere("notes.md", "theirs\n");
    // Read before the keep overwrites the file, because the backup must carry the time of the text
    // it saves.
    auto const disk_time = std::filesystem::last_write_time(files / "notes.md");
    auto kept = keep(id);
    ASSERT_TRUE(kept.at("backup").is_string()) << kept;
    EXPECT_EQ(read_file(kept["backup"]), "theirs\n");
    EXPECT_EQ(std::filesystem::last_write_time(std::string(kept["backup"])), disk_time);
    EXPECT_EQ(read_file((files / "notes.md").string()), "all mine\n");
    EXPECT_EQ(kept.at("info").at("dirty"), false);
    EXPECT_EQ(causes(id).front(), "edit");

    // With the file gone there is nothing to back up, and keeping writes it anew from the editor's
    // text.
    std::filesystem::remove(files / "notes.md");
    auto rewritten = keep(id);
    EXPECT_TRUE(rewritten.at("backup").is_null()) << rewritten;
    EXPECT_EQ(read_file((files / "notes.md").string()), "all mine\n");

    // The revision is current here, so the refusal comes from the token alone: Conflict stands for
    // the disk file, Revision for the document or its prepared text.
    EXPECT_EQ(code(ask({ { "type", "keepMine" }, { "id", id }, { "revision", revision(id) }, { "expected", "old" } })), "Conflict");
}

TEST_F(DiskChanges, KeepingMineConsumesThePreparedDiskText)
{
    auto const id = open("notes.md", "mine\n");
    change_elsewhere("notes.md", "theirs\n");
    auto prepared = prepare(id);
    ASSERT_TRUE(prepared.contains("token")) << prepared;

    // A keep refused for a stale token leaves the prepared text to be taken.
    EXPECT_EQ(code(ask({ { "type", "keepMine" }, { "id", id }, { "revision", revision(id) }, { "expected", "old" } })), "Conflict");
    auto chunk = ask({ { "type", "diskChunk" }, { "id", id }, { "token", prepared["token"] }, { "from", 0 } });
    EXPECT_EQ(chunk.at("text"), "theirs\n") << chunk;

    // A keep that succeeds drops the prepared text. Its token must then fail for both reading and
    // adopting, or the text just overruled could still replace the editor's.
    ASSERT_FALSE(keep(id).contains("error"));
    EXPECT_EQ(code(ask({ { "type", "diskChunk" }, { "id", id }, { "token", prepared["token"] }, { "from", 0 } })), "Revision");
    EXPECT_EQ(code(adopt(id, prepared["token"])), "Revision");
    EXPECT_EQ(text_of(id), "mine\n");
    EXPECT_EQ(read_file((files / "notes.md").string()), "mine\n");
}

TEST_F(DiskChanges, KeepingMineOverAnUnwritableFileChangesNothing)
{
    auto const id = open("locked.md", "mine\n");
    change_elsewhere("locked.md", "theirs\n");
    auto const path = (files / "locked.md").string();
    // An immutable file refuses writes even from root, which permission bits would not. Setting
    // the flag takes privileges and a file system that supports it, so the test is skipped
    // elsewhere.
    if (std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the file system cannot make a file immutable";
    // The whole status is compared before and after, so a refused keep may not alter any field of
    // it.
    auto const status_before = ask({ { "type", "status" }, { "id", id } });
    auto refused = keep(id);
    EXPECT_TRUE(refused.contains("error")) << refused;
    EXPECT_EQ(ask({ { "type", "status" }, { "id", id } }), status_before);
    EXPECT_EQ(status_before.at("state"), "readonly");
    // The flag must come off again, or the file could not be deleted afterwards. The checks above
    // do not end the test when they fail, so this line is still reached.
    std::system(("chattr -i '" + path + "'").c_str());
    EXPECT_EQ(read_file(path), "theirs\n");
}

TEST_F(DiskChanges, ReviewComparesTheDiskTextWithTheEditorText)
{
    auto const id = open("notes.md", "a\nb\n");
    change_elsewhere("notes.md", "a\nc\n");
    auto review = ask({ { "type", "reviewConflict" }, { "id", id } });
    // The disk text is the old side and the editor's the new one: c, on disk, is removed and b, in
    // the editor, is added.
    EXPECT_EQ(review.at("diff"), "--- disk / HEAD\n+++ Kavelu\n@@ -1,2 +1,2 @@\n a\n-c\n+b\n") << review;
    EXPECT_EQ(review.at("token"), token(id));

    // A deleted file compares as empty text: the old side is 0,0 and both editor lines are
    // additions.
    std::filesystem::remove(files / "notes.md");
    review = ask({ { "type", "reviewConflict" }, { "id", id } });
    EXPECT_EQ(review.at("diff"), "--- disk / HEAD\n+++ Kavelu\n@@ -0,0 +1,2 @@\n+a\n+b\n") << review;

    // One line of 21 MiB is more than a review accepts; it must answer with the limit error
    // instead of a diff.
    auto const big = open("big.md", std::string(21 * 1024 * 1024, 'x'));
    auto refused = ask({ { "type", "reviewConflict" }, { "id", big } });
    EXPECT_EQ(refused.at("error").at("message").at("key"), "backend.limit") << refused;
}

}

}
