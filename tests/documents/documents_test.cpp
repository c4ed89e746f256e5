/*
 * Drives an engine through JSON requests and checks its replies together with the bytes on disk,
 * through the life of a document: open, edit, save, conflict, rename, close and recovery. A test
 * takes the id from the reply that opened the document and sends it back with the revision its
 * edit was made against; an accepted edit raises the revision by one. Unsaved edits go to a
 * journal in the data folder, and start_engine in the middle of a test stands for a restart, after
 * which a recover request with the same id brings the text back. Offsets count UTF-16 units, so a
 * character outside the basic plane takes two.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/recovery_store.h"
#include "support/session.h"

namespace kavelu::testing {

namespace {

// The answer for an id that is not open, whether it was closed earlier or was unknown from the
// start. These constants are whole replies: comparing with them also fails on an extra or missing
// field.
const nlohmann::json Closed = { { "error", { { "code", "Localized" }, { "message", { { "key", "backend.closed" } } } } } };
// The answer to an edit whose revision is not the document's current one, older or newer.
const nlohmann::json Stale = { { "error", { { "code", "Revision" } } } };
// One answer for several faults in a change list: overlap, wrong order, an offset past the end, an
// end before its start, or an offset that splits a surrogate pair.
const nlohmann::json EditRange = { { "error", { { "code", "Localized" },
    { "message", { { "key", "backend.invalid" }, { "labels", { { "subject", "backend.editRange" } } } } } } } };
// The answer to a save when the file no longer holds what the document was made from. It carries
// the code alone, without a message.
const nlohmann::json ConflictReply = { { "error", { { "code", "Conflict" } } } };
// The answer when the target path is open in another document of the same window; a path held by a
// different window gives other_window instead.
const nlohmann::json Duplicate = { { "error", { { "code", "Localized" }, { "message", { { "key", "backend.duplicateFile" } } } } } };

// Builds the refusal for a document held by another window. The label names the window that holds
// it, not the one that asked, so requests from "second" are compared with other_window("main").
nlohmann::json other_window(const std::string& label)
{
    return { { "error", { { "code", "OtherWindow" }, { "message", label } } } };
}

}

// Written as byte escapes so that the encoding of the source file cannot change it. The characters
// that the edit below replaces take two bytes each, so replacing 2 characters drops 4 bytes, which
// is why the expected result uses substr(4).
const std::string GbText = "\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4\xB5\xC4\xB6\xCE\xC2\xE4\xA3\xAC\xD3\xC3\xC0\xB4\xBC\xEC\xB2\xE9\xB1\xE0\xC2\xEB\xB5\xC4\xCA\xB6\xB1\xF0\xCA\xC7\xB7\xF1\xD5\xFD\xC8\xB7\xA1\xA3\x0D\x0A\xB5\xDA\xB6\xFE\xD0\xD0\xB1\xA3\xB3\xD6\xB2\xBB\xB1\xE4\xA1\xA3\x0D\x0A";

using Documents = DocumentSession;

// Each case makes one edit in decoded text and compares the whole saved file, so a changed line
// ending, a lost byte-order mark or a re-encoded character outside the edit would show.
TEST_F(Documents, OpenEditSaveReopenKeepsTheBytesOutsideTheEdit)
{
    struct Case {
        const char* name;
        std::string bytes;
        // Offsets into the text as the document holds it, not into the file's bytes. In crlf.md a
        // line break counts as one unit, so "two" is 4 to 7; in bom.md the mark is not counted, so
        // "title" starts at 0.
        std::uint64_t from, to;
        std::string insert;
        std::string expected;
        const char* encoding;
    };
    std::vector<Case> cases {
        { "crlf.md", "one\r\ntwo\r\nthree\r\n", 4, 7, "2", "one\r\n2\r\nthree\r\n", "UTF-8" },
        { "bom.md", "\xEF\xBB\xBFtitle\nbody\n", 0, 5, "Title", "\xEF\xBB\xBFTitle\nbody\n", "UTF-8" },
        // Two lines of Chinese in GB18030; the first two characters are replaced.
        { "gb.txt", GbText, 0, 2, "AB", std::string("AB") + GbText.substr(4), "gb18030" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = write_file(c.name, c.bytes);
        auto opened = ask({ { "type", "open" }, { "path", path } });
        ASSERT_TRUE(opened.contains("id")) << opened;
        // The encoding name reported for bom.md is left open here; that case is judged by the
        // three leading bytes of the saved file.
        if (std::string(c.name) != "bom.md")
            EXPECT_EQ(opened["encoding"], c.encoding);
        std::string id = opened["id"];
        auto edited = edit(id, 0, { change(c.from, c.to, c.insert) });
        ASSERT_EQ(edited["revision"], 1) << edited;
        EXPECT_EQ(edited["dirty"], true);
        auto saved = ask({ { "type", "save" }, { "id", id } });
        ASSERT_EQ(saved["dirty"], false) << saved;
        EXPECT_EQ(read_file(path), c.expected);
        // Closing with discard false succeeds only because the save left nothing unsaved;
        // OpenUntitledCloseAndChunks shows the refusal for a changed document.
        EXPECT_EQ(ask({ { "type", "close" }, { "id", id }, { "discard", false } }), nullptr);
        auto again = ask({ { "type", "open" }, { "path", path } });
        ASSERT_TRUE(again.contains("id"));
        // Closing ended the old document, so the same path comes back under a new id with its
        // revision counted from 0 again.
        EXPECT_NE(again["id"], id);
        EXPECT_EQ(again["revision"], 0);
    }
    // Every case edited its document and so began a journal; an empty list shows that saving and
    // closing left none behind.
    EXPECT_EQ(ask({ { "type", "recoveries" } }), nlohmann::json::array());
}

// A refused edit must leave no trace: the text, the revision, the list of recoveries and the
// recovery folder are all checked after the refusals.
TEST_F(Documents, RefusedEditsAnswerExactlyAndWriteNothing)
{
    // Four units long: "a" is 0, the emoji takes 1 and 2, "z" is 3. Offset 2 therefore falls
    // inside the pair, and 5 is past the end.
    auto path = write_file("a.md", "a\xF0\x9F\x98\x80z");
    auto opened = ask({ { "type", "open" }, { "path", path } });
    std::string id = opened["id"];
    struct Case {
        const char* name;
        std::uint64_t revision;
        nlohmann::json changes;
        nlohmann::json reply;
    };
    std::vector<Case> cases {
        { "stale revision", 1, nlohmann::json::array(), Stale },
        { "overlapping", 0, { change(0, 2, "x"), change(1, 3, "y") }, EditRange },
        { "descending", 0, { change(3, 4, "x"), change(0, 1, "y") }, EditRange },
        { "past the end", 0, nlohmann::json::array({ change(0, 5, "x") }), EditRange },
        { "inside a surrogate pair", 0, nlohmann::json::array({ change(2, 2, "x") }), EditRange },
        { "to before from", 0, nlohmann::json::array({ change(2, 1, "") }), EditRange },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edit(id, c.revision, c.changes), c.reply);
    }
    EXPECT_EQ(text_of(id), "a\xF0\x9F\x98\x80z");
    EXPECT_EQ(ask({ { "type", "recoveries" } }), nlohmann::json::array());
    // The base text of a journal is stored under the document's id. Neither opening a file nor a
    // refused edit may create it.
    EXPECT_FALSE(std::filesystem::exists(root / "data" / "recovery" / id));
    EXPECT_EQ(edit("no-such-id", 0, nlohmann::json::array()), Closed);

    // Both offsets refer to the text before the list; a change may begin where the last ended.
    auto accepted = edit(id, 0, { change(0, 1, "x"), change(1, 3, "y") });
    // Two changes in one request make one revision. "x" replaces 0 to 1 and "y" replaces the emoji
    // at 1 to 3; applying the first does not shift the offsets of the second.
    EXPECT_EQ(accepted["revision"], 1) << accepted;
    EXPECT_EQ(text_of(id), "xyz");
    // Revision 0 was right a moment ago and is stale now; an empty change list does not get round
    // the check.
    EXPECT_EQ(edit(id, 0, nlohmann::json::array()), Stale);
}

// Requests without a window label act as "main". The second window may read a chunk of main's
// document, but its edit, save and close are refused.
TEST_F(Documents, AnotherWindowsDocumentIsRefusedButCanBeRead)
{
    auto path = write_file("held.md", "held\n");
    std::string id = ask({ { "type", "open" }, { "path", path } })["id"];
    EXPECT_EQ(edit(id, 0, { change(0, 0, "x") }, "second"), other_window("main"));
    // The target is a free path, so the refusal comes from who holds the document and not from
    // where it would be written; copy.md must not appear.
    EXPECT_EQ(ask({ { "type", "save" }, { "id", id }, { "path", (files / "copy.md").string() } }, "second"), other_window("main"));
    EXPECT_EQ(ask({ { "type", "close" }, { "id", id }, { "discard", true } }, "second"), other_window("main"));
    EXPECT_EQ(ask({ { "type", "chunk" }, { "id", id }, { "from", 0 }, { "length", 10 } }, "second")["text"], "held\n");
    // Opening it from the second window queues the path for the holder.
    EXPECT_EQ(ask({ { "type", "open" }, { "path", path } }, "second"), other_window("main"));
    // The holder asks here, and receives the path that the second window tried to open.
    EXPECT_EQ(ask({ { "type", "openedFiles" } }), nlohmann::json::array({ path }));
    EXPECT_FALSE(std::filesystem::exists(files / "copy.md"));
    EXPECT_EQ(read_file(path), "held\n");
}

// The file is rewritten behind the engine's back after an edit was made, so both the unsaved text
// and the foreign bytes have to survive the refused save.
TEST_F(Documents, AFileChangedOnDiskIsNeverOverwritten)
{
    auto path = write_file("c.md", "mine\n");
    std::string id = ask({ { "type", "open" }, { "path", path } })["id"];
    ASSERT_EQ(edit(id, 0, { change(0, 4, "MINE") })["revision"], 1);
    write_file("c.md", "theirs, longer\n");
    EXPECT_EQ(ask({ { "type", "save" }, { "id", id } }), ConflictReply);
    // Saving twice matters: the first refusal must not take the new file contents as known, or the
    // second save would overwrite them.
    EXPECT_EQ(ask({ { "type", "save" }, { "id", id } }), ConflictReply);
    EXPECT_EQ(read_file(path), "theirs, longer\n");
    // A refused save also leaves a line in conflicts.log with the path and the reason.
    auto log = read_file((root / "data" / "conflicts.log").string());
    EXPECT_NE(log.find("on reconciling for " + path), std::string::npos) << log;
    EXPECT_NE(log.find("the bytes differ"), std::string::npos);
    // The unsaved text is still journaled.
    EXPECT_EQ(ask({ { "type", "recoveries" } }).size(), 1u);
}

// A link put where the open file was leads the name to another file: a change on disk
// like any other. Nothing is written into the file the link leads to, whether the
// writer saves with or without unsaved edits, and the tab keeps its own name.
TEST_F(Documents, ALinkPutInPlaceOfTheFileIsAChangeOnDisk)
{
    struct Case {
        const char* name;
        // What the file behind the link holds. Whether this equals the opened bytes "doc\n"
        // decides between a conflict and a normal save.
        std::string other;
        bool edited;
        // Null marks the case where the save goes through; it is not itself an expected reply.
        nlohmann::json reply;
    };
    std::vector<Case> cases {
        { "another text, edited", "other text\n", true, ConflictReply },
        { "another text, clean", "other text\n", false, ConflictReply },
        { "the same bytes, edited", "doc\n", true, nullptr },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each round keeps doc.md and other.md of one case apart from the link that
        // an earlier case left behind.
        std::string folder = "round" + std::to_string(++round);
        std::filesystem::create_directories(files / folder);
        auto doc = write_file(folder + "/doc.md", "doc\n");
        auto other = write_file(folder + "/other.md", c.other);
        std::string id = ask({ { "type", "open" }, { "path", doc } })["id"];
        std::uint64_t revision = 0;
        // The edit is sent with revision 0 and must answer 1, the value the variable holds after
        // the increment.
        if (c.edited)
            ASSERT_EQ(edit(id, revision++, { change(0, 0, "my ") })["revision"], revision);
        // The link target is relative, so it resolves inside the round's own folder, to the
        // other.md written above.
        run_elsewhere("cd " + (files / folder).string() + " && rm doc.md && ln -s other.md doc.md");
        auto saved = ask({ { "type", "save" }, { "id", id } });
        // Holds for all three cases: neither a refused save nor a successful one may write through
        // the link.
        EXPECT_EQ(read_file(other), c.other);
        if (c.reply.is_null()) {
            // The name leads to the same bytes: the document's text goes to the name
            // itself, and the file the link led to stays as it was.
            EXPECT_EQ(saved["name"], "doc.md") << saved;
            EXPECT_EQ(saved["dirty"], false);
            EXPECT_FALSE(std::filesystem::is_symlink(doc));
            EXPECT_EQ(read_file(doc), "my doc\n");
        } else {
            EXPECT_EQ(saved, c.reply);
            EXPECT_TRUE(std::filesystem::is_symlink(doc));
            // The refusal does not settle anything: the document still counts as changed on disk,
            // and the link is still in place.
            EXPECT_EQ(ask({ { "type", "status" }, { "id", id } })["state"], "changed");
        }
        // Discard is needed because a refused save leaves the edited document unsaved.
        auto info = ask({ { "type", "close" }, { "id", id }, { "discard", true } });
        EXPECT_EQ(info, nullptr);
    }
}

// A file deleted while open has nothing to reload: Ctrl+S says it was deleted, and
// saving to its name again puts the document back.
TEST_F(Documents, AFileDeletedWhileOpenIsSaidSoAndSavedAgain)
{
    auto path = write_file("gone.md", "text\n");
    std::string id = ask({ { "type", "open" }, { "path", path } })["id"];
    ASSERT_EQ(edit(id, 0, { change(0, 0, "my ") })["revision"], 1);
    std::filesystem::remove(path);
    // A save without a path does not bring the file back; it is refused with the deleted path in
    // the message, so the caller can offer that name.
    auto refused = ask({ { "type", "save" }, { "id", id } });
    EXPECT_EQ(refused, error_json({ { "code", "Localized" }, { "message", { { "key", "backend.fileDeleted" }, { "values", { { "path", path } } } } } }));
    EXPECT_FALSE(std::filesystem::exists(path));
    // Naming the path explicitly is what allows the file to be created again, with the edited
    // text.
    auto saved = ask({ { "type", "save" }, { "id", id }, { "path", path } });
    EXPECT_EQ(saved["dirty"], false) << saved;
    EXPECT_EQ(read_file(path), "my text\n");
}

// Covers a save to a path that is already open, first by the same window and then by another; the
// two give different refusals, and the target file keeps its bytes both times.
TEST_F(Documents, APathOpenElsewhereIsRefusedOnSaveAs)
{
    auto a = write_file("a.md", "a\n");
    auto b = write_file("b.md", "b\n");
    std::string first = ask({ { "type", "open" }, { "path", a } })["id"];
    std::string second = ask({ { "type", "open" }, { "path", b } })["id"];
    ASSERT_EQ(edit(first, 0, { change(0, 1, "A") })["revision"], 1);
    EXPECT_EQ(ask({ { "type", "save" }, { "id", first }, { "path", b } }), Duplicate);
    EXPECT_EQ(read_file(b), "b\n");

    // An untitled document will do here: the refusal depends on who holds the target path, not on
    // where the saved document came from.
    std::string other = ask({ { "type", "openUntitled" }, { "text", "x" } }, "second")["id"];
    EXPECT_EQ(ask({ { "type", "save" }, { "id", other }, { "path", a } }, "second"), other_window("main"));
    EXPECT_EQ(read_file(a), "a\n");

    // Saving to its own path passes the check, and "save as" moves the document.
    auto moved = ask({ { "type", "save" }, { "id", first }, { "path", (files / "c.md").string() } });
    EXPECT_EQ(moved["name"], "c.md") << moved;
    EXPECT_EQ(read_file((files / "c.md").string()), "A\n");
    // Saving under another name writes a new file and leaves the old one with its last saved
    // bytes, not with the edit.
    EXPECT_EQ(read_file(a), "a\n");
    (void)second;
}

// The engine is restarted without a save or close, so the text can only come back from the stored
// base and the edits replayed on it.
TEST_F(Documents, RecoveryAfterRestartGivesTheJournaledText)
{
    // CR LF kept in an untitled text: the journal replays onto the exact base bytes.
    std::string id = ask({ { "type", "openUntitled" }, { "text", "one\r\ntwo" } })["id"];
    // CR and LF count as two units in an untitled text: "one" is 0 to 3, the break 3 to 5, so 5 is
    // the start of "two". In an opened file the same break counts as one.
    ASSERT_EQ(edit(id, 0, { change(5, 5, "2:") })["revision"], 1);
    ASSERT_EQ(edit(id, 1, { change(0, 0, "\xF0\x9F\x98\x80") })["revision"], 2);
    std::string before = text_of(id);
    ASSERT_EQ(before, "\xF0\x9F\x98\x80one\r\n2:two");

    start_engine();
    auto listed = ask({ { "type", "recoveries" } });
    ASSERT_EQ(listed.size(), 1u) << listed;
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["name"], "未命名.md");
    auto recovered = ask({ { "type", "recover" }, { "id", id } });
    // The revision continues from the journal: base 0 plus two replayed edits gives 2, which is
    // the number the next edit has to send.
    EXPECT_EQ(recovered["revision"], 2) << recovered;
    EXPECT_EQ(recovered["dirty"], true);
    EXPECT_EQ(text_of(id), before);
    // Recovering again gives the open document; the journal goes on from there.
    EXPECT_EQ(ask({ { "type", "recover" }, { "id", id } })["revision"], 2);
    // Removes the emoji, which takes two units. The second restart then shows that edits made
    // after a recovery are journaled too.
    ASSERT_EQ(edit(id, 2, { change(0, 2, "") })["revision"], 3);
    start_engine();
    ASSERT_EQ(ask({ { "type", "recover" }, { "id", id } })["revision"], 3);
    EXPECT_EQ(text_of(id), "one\r\n2:two");
    EXPECT_EQ(ask({ { "type", "recover" }, { "id", "missing" } }),
              error_json({ { "code", "Localized" }, { "message", { { "key", "backend.recoveryMissing" } } } }));
}

// A recovered document has no path, so nothing writes over its file unasked; it knows
// where it came from, and a save there checks the file against the bytes the unsaved
// text was made from.
TEST_F(Documents, ARecoveredDocumentLeadsBackToItsFile)
{
    auto path = write_file("kept.md", "base\n");
    std::string id = ask({ { "type", "open" }, { "path", path } })["id"];
    ASSERT_EQ(edit(id, 0, { change(0, 0, "my ") })["revision"], 1);
    start_engine();
    auto recovered = ask({ { "type", "recover" }, { "id", id } });
    // The link to the file is kept apart in recoveredFrom while path stays null.
    EXPECT_EQ(recovered["path"], nullptr) << recovered;
    EXPECT_EQ(recovered["recoveredFrom"], path);
    // The file still holds the bytes the journal was begun from, so the later save to it is
    // allowed.
    EXPECT_EQ(ask({ { "type", "status" }, { "id", id } })["state"], "ready");
    EXPECT_EQ(read_file(path), "base\n");
    auto saved = ask({ { "type", "save" }, { "id", id }, { "path", path } });
    EXPECT_EQ(saved["path"], path) << saved;
    // Once saved there, the document owns the path again and the note of its origin is gone,
    // together with the journal.
    EXPECT_FALSE(saved.contains("recoveredFrom"));
    EXPECT_EQ(saved["dirty"], false);
    EXPECT_EQ(read_file(path), "my base\n");
    EXPECT_EQ(ask({ { "type", "recoveries" } }), nlohmann::json::array());
}

// Changed on disk since the journal began: the save is a conflict and the file stays;
// the difference compares the two texts, and either choice makes the document the file's.
TEST_F(Documents, ARecoveredDocumentWhoseFileChangedIsAConflict)
{
    // The two rounds share everything up to the review and then take opposite choices. Separate
    // file names keep them from meeting.
    for (std::string choice : { "mine", "disk" }) {
        auto path = write_file(choice + ".md", "base\n");
        std::string id = ask({ { "type", "open" }, { "path", path } })["id"];
        ASSERT_EQ(edit(id, 0, { change(0, 0, "my ") })["revision"], 1);
        start_engine();
        // Written while no document is open, so the change can only be found by comparing the file
        // with what the recovery recorded.
        write_file(choice + ".md", "theirs\n");
        ASSERT_EQ(ask({ { "type", "recover" }, { "id", id } })["recoveredFrom"], path);
        auto status = ask({ { "type", "status" }, { "id", id } });
        EXPECT_EQ(status["state"], "changed") << status;
        EXPECT_EQ(ask({ { "type", "save" }, { "id", id }, { "path", path } }), ConflictReply);
        EXPECT_EQ(read_file(path), "theirs\n");
        auto review = ask({ { "type", "reviewConflict" }, { "id", id } });
        // The diff runs from the disk to the document: removed lines are the file's, added lines
        // are the unsaved text.
        EXPECT_NE(review["diff"].get<std::string>().find("-theirs\n+my base"), std::string::npos) << review;
        nlohmann::json info;
        if (choice == "mine") {
            // Keeping the document's text is one step, given the current revision and the token
            // from the review.
            info = ask({ { "type", "keepMine" }, { "id", id }, { "revision", 1 }, { "expected", review["token"] } })["info"];
            EXPECT_EQ(read_file(path), "my base\n");
        } else {
            // Taking the file's text needs two steps: prepareDisk accepts the review's token and
            // returns another, which adoptDisk then uses.
            auto plan = ask({ { "type", "prepareDisk" }, { "id", id }, { "revision", 1 }, { "expected", review["token"] } });
            info = ask({ { "type", "adoptDisk" }, { "id", id }, { "token", plan["token"] } });
            EXPECT_EQ(text_of(id), "theirs\n");
            EXPECT_EQ(read_file(path), "theirs\n");
        }
        EXPECT_EQ(info["path"], path) << choice << ": " << info;
        EXPECT_FALSE(info.contains("recoveredFrom"));
        EXPECT_EQ(ask({ { "type", "recoveries" } }), nlohmann::json::array()) << choice;
    }
}

// A recovery stored before the file's digest was kept cannot vouch for the file.
TEST_F(Documents, ARecoveryWithoutTheFilesDigestCountsTheFileAsChanged)
{
    auto path = write_file("old.md", "base\n");
    std::string id = ask({ { "type", "open" }, { "path", path } })["id"];
    ASSERT_EQ(edit(id, 0, { change(0, 0, "my ") })["revision"], 1);
    start_engine();
    {
        // The inner scope gives up the database lock before the next request needs the database.
        auto locked = engine->database->lock();
        // Takes the digest out of the stored metadata, leaving a recovery that knows its path but
        // not the bytes it was made from.
        auto statement = locked->prepare("UPDATE recovery SET metadata=json_remove(metadata,'$.digest')");
        ASSERT_TRUE(statement && statement->run());
    }
    ASSERT_EQ(ask({ { "type", "recover" }, { "id", id } })["recoveredFrom"], path);
    EXPECT_EQ(ask({ { "type", "status" }, { "id", id } })["state"], "changed");
    // The file's bytes are in fact unchanged, yet the save is refused: without a digest nothing
    // can show that they match.
    EXPECT_EQ(ask({ { "type", "save" }, { "id", id }, { "path", path } }), ConflictReply);
    EXPECT_EQ(read_file(path), "base\n");
}

// If the stray row were replayed, "stale" would appear in the text. Expected is "base", then
// "base1", "base12" and at last ">base12".
TEST_F(Documents, ARestartedJournalReplaysToTheCurrentText)
{
    std::string id = ask({ { "type", "openUntitled" }, { "text", "base" } })["id"];
    ASSERT_EQ(edit(id, 0, { change(4, 4, "1") })["revision"], 1);
    // A row for the next revision is there already: the edit must begin the journal afresh.
    ASSERT_TRUE(database::append_edit(*engine->database, id, 2, { { 0, 0, "stale" } }));
    // This edit produces revision 2, the number the planted row already has.
    ASSERT_EQ(edit(id, 1, { change(5, 5, "2") })["revision"], 2);
    ASSERT_EQ(edit(id, 2, { change(0, 0, ">") })["revision"], 3);
    start_engine();
    ASSERT_EQ(ask({ { "type", "recover" }, { "id", id } })["revision"], 3);
    EXPECT_EQ(text_of(id), ">base12");
}

// A journal whose last edit was cut short gives back every edit before it, says that
// the last changes could not be read, and goes on from there.
TEST_F(Documents, AJournalCutShortRecoversEveryEditBeforeTheCut)
{
    // Each case damages the third of four edits, so a readable edit follows the damage. It must
    // not be replayed, because its offsets assume the text that the third one made.
    struct Case {
        const char* name;
        const char* damage;
    };
    std::vector<Case> cases {
        { "text cut", "UPDATE edits SET changes=substr(changes,1,length(changes)-5) WHERE revision=3" },
        { "revision missing", "DELETE FROM edits WHERE revision=3" },
        { "change past the end", "UPDATE edits SET changes='[{\"from\":999,\"to\":999,\"insert\":\"x\"}]' WHERE revision=3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id = ask({ { "type", "openUntitled" }, { "text", "" } })["id"];
        ASSERT_EQ(edit(id, 0, { change(0, 0, "one") })["revision"], 1);
        ASSERT_EQ(edit(id, 1, { change(3, 3, " two") })["revision"], 2);
        ASSERT_EQ(edit(id, 2, { change(7, 7, " three") })["revision"], 3);
        ASSERT_EQ(edit(id, 3, { change(13, 13, " four") })["revision"], 4);
        start_engine();
        {
            auto locked = engine->database->lock();
            auto statement = locked->prepare(c.damage);
            ASSERT_TRUE(statement && statement->run());
        }
        auto recovered = ask({ { "type", "recover" }, { "id", id } });
        // Replay stops at the first edit it cannot use: revisions 1 and 2 give "one two", and
        // revision 4 is left out even though its row is whole.
        EXPECT_EQ(recovered["revision"], 2) << recovered;
        EXPECT_EQ(recovered["unreadChanges"], true);
        EXPECT_EQ(text_of(id), "one two");
        // The journal goes on from the recovered text, and reads whole at the next start.
        ASSERT_EQ(edit(id, 2, { change(7, 7, "!") })["revision"], 3);
        // An empty list still counts as an edit and brings the revision to 4, the number expected
        // after the restart. The warning belongs to the recovery reply and is not repeated here.
        EXPECT_FALSE(edit(id, 3, {}).contains("unreadChanges"));
        start_engine();
        auto again = ask({ { "type", "recover" }, { "id", id } });
        EXPECT_EQ(again["revision"], 4) << again;
        EXPECT_FALSE(again.contains("unreadChanges"));
        EXPECT_EQ(text_of(id), "one two!");
        // Discarding ends this case's journal. The damaging statements name no document, so rows
        // left over would be hit by the next case as well.
        EXPECT_EQ(ask({ { "type", "close" }, { "id", id }, { "discard", true } }), nullptr);
    }
}

// Keys the page holds back for their pause reach the journal at once, marked pending:
// the document's text waits for them, a crash does not lose them.
TEST_F(Documents, PendingChangesComeBackAfterACrash)
{
    // The same request as an edit, with the pending mark added. The changes are stored, but the
    // document's text and revision stay as they are.
    auto pending = [&](const std::string& id, std::uint64_t revision, nlohmann::json changes) {
        return ask({ { "type", "edit" }, { "id", id }, { "revision", revision }, { "changes", std::move(changes) }, { "pending", true } });
    };
    auto path = write_file("held.md", "base\n");
    std::string id = ask({ { "type", "open" }, { "path", path } })["id"];
    // Before any edit: the journal starts with them.
    auto kept = pending(id, 0, nlohmann::json::array({ change(4, 4, " one") }));
    // Revision 0 and a clean state show that the held keys have not been applied to the open
    // document.
    EXPECT_EQ(kept["revision"], 0) << kept;
    EXPECT_EQ(kept["dirty"], false);
    EXPECT_EQ(text_of(id), "base\n");
    start_engine();
    auto recovered = ask({ { "type", "recover" }, { "id", id } });
    // On recovery the pending set is applied as one more edit, so the revision goes from 0 to 1.
    // The file itself is not touched.
    EXPECT_EQ(recovered["revision"], 1) << recovered;
    EXPECT_EQ(text_of(id), "base one\n");
    EXPECT_EQ(read_file(path), "base\n");

    // After edits: each newer set replaces the last; an edit lets it go; a set made
    // against an older revision is refused.
    ASSERT_EQ(edit(id, 1, { change(8, 8, " two") })["revision"], 2);
    EXPECT_EQ(pending(id, 1, nlohmann::json::array({ change(0, 0, "x") })), Stale);
    EXPECT_EQ(pending(id, 2, nlohmann::json::array({ change(99, 99, "x") })), EditRange);
    pending(id, 2, nlohmann::json::array({ change(12, 12, " thr") }));
    // Both sets are made against revision 2, where 12 is the end of "base one two". The second
    // replaces the first; if they added up, " thr" would show in the recovered text.
    pending(id, 2, nlohmann::json::array({ change(12, 12, " three") }));
    start_engine();
    ASSERT_EQ(ask({ { "type", "recover" }, { "id", id } })["revision"], 3);
    EXPECT_EQ(text_of(id), "base one two three\n");
    pending(id, 3, nlohmann::json::array({ change(0, 0, "lost? ") }));
    // The real edit makes the pending set on revision 3 obsolete. Recovery then stops at revision
    // 4, without "lost? " and without a warning about unread changes.
    ASSERT_EQ(edit(id, 3, { change(0, 0, "> ") })["revision"], 4);
    start_engine();
    auto last = ask({ { "type", "recover" }, { "id", id } });
    EXPECT_EQ(last["revision"], 4) << last;
    EXPECT_FALSE(last.contains("unreadChanges"));
    EXPECT_EQ(text_of(id), "> base one two three\n");
    // Saving ends the journal with them.
    pending(id, 4, nlohmann::json::array({ change(0, 0, "!") }));
    EXPECT_EQ(ask({ { "type", "close" }, { "id", id }, { "discard", true } }), nullptr);
    // Pending changes lie in a file of their own beside the base text, and closing with discard
    // has to remove that one too.
    EXPECT_FALSE(std::filesystem::exists(root / "data" / "recovery" / (id + ".pending")));
}

// Forces the cleanup after a save to fail, and checks that neither the save nor the edits that
// follow it suffer.
TEST_F(Documents, AFailedBaseTextDeleteLeavesTheDocumentEditable)
{
    auto path = write_file("d.md", "text\n");
    std::string id = ask({ { "type", "open" }, { "path", path } })["id"];
    ASSERT_EQ(edit(id, 0, { change(0, 0, "my ") })["revision"], 1);
    // A folder in place of the base text cannot be removed as a file.
    auto base = root / "data" / "recovery" / id;
    std::filesystem::remove(base);
    // The inner folder makes the obstacle non-empty, so a plain remove cannot delete it even as a
    // directory.
    std::filesystem::create_directories(base / "blocker");
    // The file is saved all the same; the reply says that recovery is off.
    auto saved = ask({ { "type", "save" }, { "id", id } });
    EXPECT_EQ(saved["dirty"], false) << saved;
    EXPECT_EQ(saved["recoveryOff"], true);
    EXPECT_EQ(read_file(path), "my text\n");
    std::filesystem::remove_all(base);
    // With the obstacle gone, the next edit begins a journal again, on the saved text; the
    // recovery below returns "!my text\n" at revision 2.
    auto edited = edit(id, 1, { change(0, 0, "!") });
    ASSERT_EQ(edited["revision"], 2) << edited;
    start_engine();
    ASSERT_EQ(ask({ { "type", "recover" }, { "id", id } })["revision"], 2);
    EXPECT_EQ(text_of(id), "!my text\n");
}

TEST_F(Documents, OpenUntitledCloseAndChunks)
{
    // An open request without a path gives a new, clean, untitled document.
    auto fresh = ask({ { "type", "open" } });
    EXPECT_EQ(fresh["name"], "未命名.md");
    EXPECT_EQ(fresh["dirty"], false);
    EXPECT_EQ(fresh["eol"], "LF");
    // The literal is split before "c" because a hex escape takes in every hex digit that follows,
    // and "c" is one. In units: "a" 0, CR 1, LF 2, "b" 3, the separator 4, "c" 5, the emoji 6 and
    // 7.
    std::string id = ask({ { "type", "openUntitled" }, { "text", "a\r\nb\xE2\x80\xA8" "c\xF0\x9F\x98\x80" } })["id"];
    // The length is far beyond the text and is cut to its end, so the chunk covers 5 to 8.
    auto chunk = ask({ { "type", "chunk" }, { "id", id }, { "from", 5 }, { "length", 10000000 } });
    EXPECT_EQ(chunk, nlohmann::json({ { "text", "c\xF0\x9F\x98\x80" }, { "from", 5 }, { "to", 8 }, { "total", 8 },
                                      { "startLine", 3 }, { "revision", 0 } }));
    auto inside = ask({ { "type", "chunk" }, { "id", id }, { "from", 7 }, { "length", 1 } });
    // Offset 7 is the second half of the emoji, so the chunk begins one unit earlier instead of
    // splitting the pair.
    EXPECT_EQ(inside["from"], 6);
    auto past = ask({ { "type", "chunk" }, { "id", id }, { "from", 100 }, { "length", 5 } });
    // A start past the end is brought back to the total and yields an empty text rather than an
    // error.
    EXPECT_EQ(past["from"], 8);
    EXPECT_EQ(past["text"], "");
    ASSERT_EQ(edit(id, 0, { change(0, 0, "x") })["revision"], 1);
    // Refused because the edit above is unsaved; the same request with discard true closes the
    // document and drops its journal.
    EXPECT_EQ(ask({ { "type", "close" }, { "id", id }, { "discard", false } }),
              error_json({ { "code", "Localized" }, { "message", { { "key", "backend.documentSaved" } } } }));
    EXPECT_EQ(ask({ { "type", "close" }, { "id", id }, { "discard", true } }), nullptr);
    EXPECT_EQ(ask({ { "type", "recoveries" } }), nlohmann::json::array());
    EXPECT_EQ(ask({ { "type", "chunk" }, { "id", id }, { "from", 0 }, { "length", 1 } }), Closed);
}

// A malformed request is answered with "rejected" and a decoding message, not with an "error" from
// the engine. The id "d" is not open, yet no refusal here mentions that, so decoding comes first.
TEST_F(Documents, PayloadsAreDecodedBeforeAnythingRuns)
{
    const std::string prefix = "invalid args `request` for command `request`: ";
    struct Case {
        nlohmann::json request;
        std::string refusal;
    };
    std::vector<Case> cases {
        { { { "type", "openUntitled" } }, "missing field `text`" },
        { { { "type", "edit" }, { "revision", 1 } }, "missing field `id`" },
        { { { "type", "edit" }, { "id", "d" }, { "revision", -3 }, { "changes", nlohmann::json::array() } }, "invalid value: integer `-3`, expected u64" },
        { { { "type", "edit" }, { "id", "d" }, { "revision", 3 }, { "changes", nlohmann::json::object() } }, "invalid type: map, expected a sequence" },
        { nlohmann::json::array({ "edit", "d", 3 }), "invalid length 2, expected struct variant Request::Edit with 5 elements" },
        { nlohmann::json::array({ "edit", "d", 3, nlohmann::json::array(), nlohmann::json::array(), false, 1 }), "invalid length 6, expected 5 elements in sequence" },
        { nlohmann::json::array({ "open" }), "invalid length 0, expected struct variant Request::Open with 1 element" },
        { nlohmann::json::array({ "save", "d" }), "invalid length 1, expected struct variant Request::Save with 2 elements" },
        { { { "type", "close" }, { "id", "d" } }, "missing field `discard`" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.dump());
        EXPECT_EQ(ask(c.request), nlohmann::json({ { "rejected", prefix + c.refusal } }));
    }
    // Three fields after the type are enough for an edit, since the last two may be left out. It
    // passes decoding and reaches the engine, which finds no document "d".
    EXPECT_EQ(ask(nlohmann::json::array({ "edit", "d", 3, nlohmann::json::array() })), Closed);
    EXPECT_EQ(ask({ { "type", "historyText" }, { "version", 1 } }), error_json({ { "code", "Localized" }, { "message", { { "key", "backend.historyMissing" } } } }));
}

}

namespace kavelu::testing {

// Renames an open file and then edits and saves it, to show that the document's id and revision
// carry on under the new name.
TEST_F(Documents, RenameMovesTheFileAndTheDocumentFollows)
{
    auto path = write_file("notes.md", "notes\n");
    write_file("taken.md", "other\n");
    std::string id = ask({ { "type", "open" }, { "path", path } })["id"];
    // The clash is found on the completed name: "taken" is compared as taken.md, which exists, and
    // that full name appears in the message.
    EXPECT_EQ(ask({ { "type", "rename" }, { "id", id }, { "name", "taken" } }),
              error_json({ { "code", "Localized" }, { "message", { { "key", "backend.nameTaken" }, { "values", { { "name", "taken.md" } } } } } }));
    EXPECT_EQ(ask({ { "type", "rename" }, { "id", id }, { "name", "a/b" } }),
              error_json({ { "code", "Localized" }, { "message", { { "key", "backend.invalidName" } } } }));
    // Spaces around the name are dropped and the extension is added, so " final " becomes
    // final.md.
    auto renamed = ask({ { "type", "rename" }, { "id", id }, { "name", " final " } });
    EXPECT_EQ(renamed["name"], "final.md") << renamed;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(read_file((files / "final.md").string()), "notes\n");
    EXPECT_EQ(read_file((files / "taken.md").string()), "other\n");
    ASSERT_EQ(edit(id, 0, { change(0, 0, "my ") })["revision"], 1);
    // No path is given, so this save shows which file the document now belongs to.
    EXPECT_EQ(ask({ { "type", "save" }, { "id", id } })["dirty"], false);
    EXPECT_EQ(read_file((files / "final.md").string()), "my notes\n");
    // An untitled document has no file to rename, so it has to be saved first.
    std::string untitled = ask({ { "type", "openUntitled" }, { "text", "" } })["id"];
    EXPECT_EQ(ask({ { "type", "rename" }, { "id", untitled }, { "name", "x" } }),
              error_json({ { "code", "Localized" }, { "message", { { "key", "backend.saveFirst" } } } }));
}

}
