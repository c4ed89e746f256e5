// The history through the request entry point, as a window asks for it: recording
// by saves, opens and seals with the engine's clock set by the test, and the ten
// history kinds with their refusals.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/blob_access.h"
#include "database/database.h"
#include "database/settings_rows.h"
#include "documents/support/session.h"
#include "documents/recording.h"
#include "history/handlers.h"
#include "requests/headless_requests.h"

namespace kavelu::testing {
namespace {

// Fixture that drives the engine through request JSON and checks the replies. The helpers pass on
// whatever the engine answers, so a test moves time by assigning now, changes text with edit or
// save_text, and then reads the recorded rows back through list. Versions come back newest first,
// so index 0 is the row the last recording wrote or extended.
class HistoryRequests : public DocumentSession {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the clock is put on the engine it provides.
        // The lambda reads now at every call, so a later assignment to now takes effect without
        // installing the clock again.
        DocumentSession::SetUp();
        engine->clock = [this] { return now; };
    }

    std::string open(const std::string& path, const std::string& window = "main")
    {
        // A refusal fails the test here but does not stop it: the function returns a value, so the
        // fatal ASSERT macros cannot be used, and the caller goes on with an empty id.
        auto reply = ask({ { "type", "open" }, { "path", path } }, window);
        EXPECT_TRUE(reply.contains("id")) << reply;
        return reply.value("id", "");
    }

    // Reads a single character just for the revision that comes with a chunk. An edit names the
    // revision it was made against, so tests ask for it again right before each edit. An error
    // reply has no "revision", and at() then throws.
    std::uint64_t revision(const std::string& id)
    {
        return ask({ { "type", "chunk" }, { "id", id }, { "from", 0 }, { "length", 1 } }).at("revision").get<std::uint64_t>();
    }

    // Replaces the whole text and saves it.
    void save_text(const std::string& id, const std::string& text)
    {
        // The replacement must span the old text exactly, so its end comes from "total", the
        // length of the whole document, and not from the size of the chunk returned.
        auto const length = ask({ { "type", "chunk" }, { "id", id }, { "from", 0 }, { "length", 262144 } }).at("total").get<std::uint64_t>();
        auto edited = edit(id, revision(id), { change(0, length, text) });
        // A failed ASSERT leaves this helper but not the test that called it; the checks after the
        // call still run.
        ASSERT_FALSE(edited.contains("error")) << edited;
        auto saved = ask({ { "type", "save" }, { "id", id } });
        ASSERT_FALSE(saved.contains("error")) << saved;
    }

    nlohmann::json list(const std::string& id) { return ask({ { "type", "historyList" }, { "id", id } }); }

    // Relies on the newest-first order of the list. With no versions at(0) throws, so call it only
    // for a document that has been recorded.
    std::int64_t newest(const std::string& id) { return list(id).at(0).at("id").get<std::int64_t>(); }

    // The refusal a window shows in its own language: the reply carries a message key instead of
    // finished text. Comparing whole replies also catches unexpected extra fields.
    nlohmann::json localized(const std::string& key)
    {
        return error_json({ { "code", "Localized" }, { "message", { { "key", key } } } });
    }

    void set_version_history(bool on)
    {
        // Loads the stored settings, changes one field and writes them back, so the other settings
        // keep their values.
        auto settings = database::load_settings(*engine->database).value();
        settings.version_history = on;
        ASSERT_TRUE(database::store_settings(*engine->database, settings).has_value());
    }

    // The engine's time in seconds. It stands still until a test moves it, so requests made
    // without a change to now share one timestamp.
    std::int64_t now = 1'800'000'000;
};

TEST_F(HistoryRequests, SavesGatherWithinThePauseAndTheGatheringLimit)
{
    auto const id = open(write_file("notes.md", "start\n"));
    auto const start = now;
    // The gaps are 100, 100 and 90 s, each below the pause of 120 s, and the last save is 290 s
    // after the first, below the limit of 300 s. The four saves therefore extend one version:
    // firstAt stays at the first save while at moves to the last.
    for (int at : { 0, 100, 200, 290 }) {
        now = start + at;
        save_text(id, "text at " + std::to_string(at) + "\n");
    }
    auto versions = list(id);
    ASSERT_EQ(versions.size(), 2u) << versions;
    EXPECT_EQ(versions[0]["cause"], "edit");
    EXPECT_EQ(versions[0]["firstAt"], start);
    EXPECT_EQ(versions[0]["at"], start + 290);
    EXPECT_EQ(versions[1]["cause"], "open");
    // The version recorded on opening is sealed from the start. That is why even the save at 0 s,
    // in the same second as the opening, begins a new row instead of overwriting the text the file
    // was opened with.
    EXPECT_EQ(versions[1]["sealed"], true);

    // Just 20 s after the last save, so the pause is not what splits here: 310 s have passed since
    // firstAt, more than the 300 s one version may gather.
    now = start + 310;
    save_text(id, "past the gathering limit\n");
    EXPECT_EQ(list(id).size(), 3u);
    // A pause of 120 s starts the next version, even inside the 300 s.
    now += 120;
    save_text(id, "after a pause\n");
    EXPECT_EQ(list(id).size(), 4u);
}

// Recording a text equal to the newest version's never adds a row here; the cause decides whether
// that version is sealed. Both halves use the text "two\n", first with the cause "edit" and then
// with a restore.
TEST_F(HistoryRequests, IdenticalTextsSealOnlyForCausesOtherThanEdit)
{
    auto const path = write_file("same.md", "one\n");
    auto const id = open(path);
    save_text(id, "two\n");
    // Saving under its own name records "edit" again: nothing is written or sealed.
    ASSERT_FALSE(ask({ { "type", "save" }, { "id", id }, { "path", path } }).contains("error"));
    auto versions = list(id);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0]["sealed"], false);
    // A restore records the same text as "restore:…": the version is sealed, no row added.
    auto const restored = ask({ { "type", "historyRestore" }, { "id", id }, { "version", versions[0]["id"] } });
    // The document already holds the text of the version asked for, so there is nothing to change
    // and the reply says null.
    EXPECT_EQ(restored["change"], nullptr) << restored;
    versions = list(id);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0]["sealed"], true);
}

TEST_F(HistoryRequests, TextsOverTheLimitAreNeitherRecordedNorAdopted)
{
    // Exactly at the limit a text is still recorded; the second half of the test adds one
    // character and gets no version at all.
    std::string const limit(2'097'152, 'x');
    auto const fits = open(write_file("fits.md", limit));
    EXPECT_EQ(list(fits).size(), 1u);

    // A vanished path whose newest version claims the larger text's hash.
    std::string const larger = limit + "x";
    std::string const gone = (files / "gone.md").string();
    {
        // The rows are written by hand because the engine would not record a text this large
        // itself. The path was never created in an existing folder, so it counts as gone, and the
        // hash matches: apart from the size, over.md meets the conditions for adopting it. The
        // block ends the lock before the next request needs the database.
        auto locked = engine->database->lock();
        auto hash = history::sha256_hex(larger);
        ASSERT_TRUE(locked->execute(("INSERT INTO history_blobs VALUES('" + hash + "', x'00', 1)").c_str()).has_value());
        ASSERT_TRUE(locked->execute(("INSERT INTO history_versions(path,at,first_at,cause,hash,chars,added,removed,sealed) VALUES('" + gone + "',1,1,'open','" + hash + "',1,0,0,1)").c_str()).has_value());
    }
    auto const over = open(write_file("over.md", larger));
    EXPECT_EQ(list(over), nlohmann::json::array());
    // Counts fits.md and the hand-written gone.md. Had over.md been recorded, there would be 3;
    // had it adopted the history, its list above would not be empty.
    EXPECT_EQ(ask({ { "type", "historyStats" } })["files"], 2);
}

// A new file takes over the history of a vanished path when its text matches that path's newest
// version and no second path matches too. With two candidates the origin is ambiguous, and a path
// that merely cannot be read may still exist, so in both cases the new file starts its own
// history.
TEST_F(HistoryRequests, AFileRenamedOutsideAdoptsTheHistoryOfExactlyOneGonePath)
{
    struct Case {
        std::string name;
        int gone_paths;
        bool loop;
        bool adopted;
    } const cases[] = {
        { "one", 1, false, true },
        { "two", 2, false, false },
        { "loop", 1, true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const text = "moved text of " + c.name + "\n";
        std::vector<std::int64_t> old_versions;
        std::vector<std::string> old_paths;
        // All old files are recorded before any is removed. If the first were removed inside this
        // loop, opening the second, which has the same text, would already adopt its history and
        // leave one gone path instead of two.
        for (int i = 0; i < c.gone_paths; ++i) {
            old_paths.push_back(write_file(c.name + "-old" + std::to_string(i) + ".md", text));
            auto const id = open(old_paths.back());
            old_versions.push_back(newest(id));
            ASSERT_EQ(ask({ { "type", "close" }, { "id", id }, { "discard", false } }), nullptr);
        }
        for (auto const& old_path : old_paths) {
            std::filesystem::remove(old_path);
            // A link to itself: the path cannot be read, which is no proof it is gone.
            if (c.loop)
                std::filesystem::create_symlink(old_path, old_path);
        }
        auto const id = open(write_file(c.name + "-new.md", text));
        auto const versions = list(id);
        // One version either way: the adopted one, whose text equals the opened text and so needs
        // no new row, or a fresh one from the opening. The id tells which it was.
        ASSERT_EQ(versions.size(), 1u) << versions;
        EXPECT_EQ(versions[0]["id"] == old_versions[0], c.adopted) << versions;
        // An adopted history moves to the new path, so "one" ends with 1 file. Otherwise the old
        // paths stay beside the new one: 2 + 1 = 3 for "two" and 1 + 1 = 2 for "loop".
        EXPECT_EQ(ask({ { "type", "historyStats" } })["files"], c.adopted ? 1 : c.gone_paths + 1);
        // Empties the history so that the next case's file count starts from zero.
        ASSERT_EQ(ask({ { "type", "historyClear" } }), nullptr);
    }
}

// The setting stops new versions but not the sealing of one already begun. The save of "three\n"
// leaves the list at two rows with the newest still open, and the seal then closes that row
// without adding the unrecorded text.
TEST_F(HistoryRequests, RecordingSwitchedOffStillSeals)
{
    auto const id = open(write_file("off.md", "one\n"));
    save_text(id, "two\n");
    set_version_history(false);
    save_text(id, "three\n");
    auto versions = list(id);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0]["sealed"], false);
    EXPECT_EQ(ask({ { "type", "historySeal" }, { "id", id } }), nullptr);
    EXPECT_EQ(list(id)[0]["sealed"], true);
    EXPECT_EQ(list(id).size(), 2u);
}

// History is kept by path, and an untitled document has none. Reading gives an empty list or a
// missing version, restoring asks for a save first, and forgetting and sealing succeed without
// doing anything. An id that is not open is a different case and is refused as closed.
TEST_F(HistoryRequests, UntitledDocumentsHaveNoHistory)
{
    auto const id = ask({ { "type", "openUntitled" }, { "text", "draft" } }).at("id").get<std::string>();
    EXPECT_EQ(list(id), nlohmann::json::array());
    EXPECT_EQ(ask({ { "type", "historyCompare" }, { "id", id }, { "version", 1 } }), localized("backend.historyMissing"));
    EXPECT_EQ(ask({ { "type", "historyRestore" }, { "id", id }, { "version", 1 } }), localized("backend.saveFirst"));
    EXPECT_EQ(ask({ { "type", "historyRestoreBlock" }, { "id", id }, { "version", 1 }, { "block", 0 } }), localized("backend.saveFirst"));
    EXPECT_EQ(ask({ { "type", "historyForget" }, { "id", id } }), nullptr);
    EXPECT_EQ(ask({ { "type", "historySeal" }, { "id", id } }), nullptr);
    EXPECT_EQ(ask({ { "type", "historyList" }, { "id", "no-such-document" } }), localized("backend.closed"));
    EXPECT_EQ(ask({ { "type", "historyStats" } }), nlohmann::json({ { "bytes", 0 }, { "files", 0 }, { "versions", 0 } }));
}

// A version number alone does not give a document access: the version must belong to that
// document's path. One of another file gets the same answer as a number that does not exist, here
// 999. historyText and historyName take no document and reach any existing version.
TEST_F(HistoryRequests, AVersionOfAnotherFileIsNeverReadThroughADocument)
{
    auto const mine = open(write_file("mine.md", "mine\n"));
    auto const theirs = open(write_file("theirs.md", "theirs\n"));
    auto const other_version = newest(theirs);
    for (auto const& request : {
             nlohmann::json { { "type", "historyCompare" }, { "id", mine }, { "version", other_version } },
             nlohmann::json { { "type", "historyRestore" }, { "id", mine }, { "version", other_version } },
             nlohmann::json { { "type", "historyRestoreBlock" }, { "id", mine }, { "version", other_version }, { "block", 0 } },
             nlohmann::json { { "type", "historyCompare" }, { "id", mine }, { "version", 999 } },
         })
        EXPECT_EQ(ask(request), localized("backend.historyMissing")) << request;
    EXPECT_EQ(list(mine).size(), 1u) << "a refused restore records nothing";
    EXPECT_EQ(ask({ { "type", "historyText" }, { "version", other_version } }), "theirs\n");
    EXPECT_EQ(ask({ { "type", "historyText" }, { "version", 999 } }), localized("backend.historyMissing"));
    EXPECT_EQ(ask({ { "type", "historyName" }, { "version", other_version }, { "name", "kept" } })["name"], "kept");
}

TEST_F(HistoryRequests, AWholeRestoreReplacesTheTextAndRecordsTheTextBeforeIt)
{
    auto const id = open(write_file("emoji.md", "\U0001F600"));
    auto const original = newest(id);
    // Moves well past the pause and the gathering limit before the next save.
    now += 1000;
    save_text(id, "\U0001F601");
    // Positions count UTF-16 units, so this one emoji has length 2. The edit is left unsaved: the
    // restore itself must record this text, or it would be lost.
    ASSERT_FALSE(edit(id, revision(id), { change(0, 2, "\U0001F602") }).contains("error"));
    auto const restored = ask({ { "type", "historyRestore" }, { "id", id }, { "version", original } });
    // The emoji involved share the first half of their surrogate pair, yet the change covers both
    // units, 0 to 2, and so never splits a character. The revision is asked for after the restore
    // and must match the one in the reply.
    EXPECT_EQ(restored, nlohmann::json({ { "revision", revision(id) },
                                         { "change", { { "from", 0 }, { "to", 2 }, { "insert", "\U0001F600" } } },
                                         { "authorship", nlohmann::json::array() } }));
    auto const versions = list(id);
    // Opening, save and restore give three rows. The clock did not move between the save and the
    // restore, so the row for the text before the restore is not gathered into the open "edit"
    // version.
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0]["cause"], "restore:" + std::to_string(original));
    EXPECT_EQ(versions[0]["sealed"], true);
    EXPECT_EQ(ask({ { "type", "historyText" }, { "version", versions[0]["id"] } }), "\U0001F602");
}

TEST_F(HistoryRequests, ABlockRestoreCarriesTheAuthorshipOverItsChange)
{
    auto const id = open(write_file("blocks.md", "keep\n\nold\n\nlast\n"));
    auto const original = newest(id);
    now += 1000;
    // "keep" and two line ends take positions 0 to 5, so "old" is [6, 9). The longer "new!" makes
    // the block [6, 10), which is the range a restore has to replace.
    ASSERT_FALSE(edit(id, revision(id), { change(6, 9, "new!") }).contains("error"));
    auto const comparison = ask({ { "type", "historyCompare" }, { "id", id }, { "version", original } });
    ASSERT_EQ(comparison["blocks"][1]["status"], "changed") << comparison;
    // Offsets count from the start of the block, not of the document: the three characters of
    // "old" are [0, 3).
    EXPECT_EQ(comparison["blocks"][1]["removedChars"], nlohmann::json::parse("[[0,3]]"));
    // The page's calls get the reply as text written by the handler: the same reply.
    auto const text = requests::answer_request_text(*engine, "main", { { "type", "historyCompare" }, { "id", id }, { "version", original } });
    EXPECT_EQ(text, comparison.dump());
    EXPECT_EQ(requests::answer_request_text(*engine, "main", { { "type", "historyCompare" }, { "id", id }, { "version", 999 } }),
              localized("backend.historyMissing").dump());
    // A window that does not own the document must get the same refusal on both ways of asking.
    EXPECT_EQ(nlohmann::json::parse(requests::answer_request_text(*engine, "other", { { "type", "historyCompare" }, { "id", id }, { "version", original } })),
              ask({ { "type", "historyCompare" }, { "id", id }, { "version", original } }, "other"));

    // The change is [6, 10) "old": spans ending at its start stay, spans crossing
    // either end go, spans from its end on move back by one.
    struct Case {
        const char* spans;
        const char* carried;
    } const cases[] = {
        { R"([{"from":0,"to":6,"at":1},{"from":8,"to":11,"at":2},{"from":12,"to":16,"at":3}])", R"([{"at":1,"from":0,"to":6},{"at":3,"from":11,"to":15}])" },
        { R"([{"from":2,"to":7,"at":1},{"from":10,"to":12,"at":2}])", R"([{"at":2,"from":9,"to":11}])" },
    };
    for (auto const& c : cases) {
        // An edit without changes sets the authorship spans and leaves the text alone. The second
        // round expects the same change, [6, 10) to "old", so the restore hands the change back in
        // its reply and the engine's text still reads "new!".
        auto edited = ask({ { "type", "edit" }, { "id", id }, { "revision", revision(id) }, { "changes", nlohmann::json::array() },
                            { "authorship", nlohmann::json::parse(c.spans) } });
        ASSERT_FALSE(edited.contains("error")) << edited;
        auto const restored = ask({ { "type", "historyRestoreBlock" }, { "id", id }, { "version", original }, { "block", 1 } });
        EXPECT_EQ(restored["change"], nlohmann::json({ { "from", 6 }, { "to", 10 }, { "insert", "old" } })) << restored;
        // Replacing four characters by three shifts what follows by one: 12 to 16 becomes 11 to
        // 15, and 10 to 12, which begins exactly at the end, becomes 9 to 11. The spans 8 to 11
        // and 2 to 7 each cross an end and are dropped.
        EXPECT_EQ(restored["authorship"], nlohmann::json::parse(c.carried)) << c.spans;
    }
    EXPECT_EQ(list(id)[0]["cause"], "restore:" + std::to_string(original));

    // Block 0 is "keep", which is the same in both texts and has nothing to restore. The blocks
    // are numbered 0 to 2, so 3 lies past the last. Both get the same refusal.
    for (int block : { 0, 3 })
        EXPECT_EQ(ask({ { "type", "historyRestoreBlock" }, { "id", id }, { "version", original }, { "block", block } }),
                  error_json({ { "code", "Localized" }, { "message", { { "key", "backend.invalid" }, { "labels", { { "subject", "backend.editRange" } } } } } }))
            << block;
}

TEST_F(HistoryRequests, NamesAreTrimmedAndBounded)
{
    auto const id = open(write_file("named.md", "text\n"));
    auto const version = newest(id);
    auto name = [&](nlohmann::json value) { return ask({ { "type", "historyName" }, { "version", version }, { "name", std::move(value) } }); };
    auto const refused = error_json({ { "code", "Invalid" }, { "message", "version name" } });
    // Trimming covers Unicode spaces as well, here the ideographic space U+3000.
    EXPECT_EQ(name("  Draft one\u3000")["name"], "Draft one");
    EXPECT_EQ(name(std::string(100, 'n'))["name"], std::string(100, 'n'));
    // The limit of 100 counts characters, not bytes: with the two-byte é this name is 101 bytes
    // long and still accepted.
    EXPECT_EQ(name(std::string(99, 'n') + "\u00e9")["name"], std::string(99, 'n') + "\u00e9");
    EXPECT_EQ(name(std::string(101, 'n')), refused);
    // Control characters inside a name are refused, including U+0085, which lies outside ASCII. At
    // the edges a tab is trimmed away first, so the blank name further down is not refused.
    EXPECT_EQ(name("tab\tinside"), refused);
    EXPECT_EQ(name("next\u0085line"), refused);
    // The three refusals left the last accepted name in place.
    EXPECT_EQ(list(id)[0]["name"], std::string(99, 'n') + "\u00e9");
    // A name that is empty after trimming removes the stored one, just as null does.
    EXPECT_EQ(name(" \t ")["name"], nullptr);
    EXPECT_EQ(name("again")["name"], "again");
    EXPECT_EQ(name(nullptr)["name"], nullptr);
    EXPECT_EQ(ask({ { "type", "historyName" }, { "version", 999 }, { "name", "x" } }), localized("backend.historyMissing"));
}

TEST_F(HistoryRequests, SealCausesAreBoundedAndOnlyAiActionsKeepTheirs)
{
    auto const id = open(write_file("sealed.md", "zero\n"));
    auto const refused = error_json({ { "code", "Invalid" }, { "message", "history cause" } });
    // The prefix "ai:" and 62 letters make 65 characters, one over the limit; the first case below
    // has 64 and is kept whole.
    EXPECT_EQ(ask({ { "type", "historySeal" }, { "id", id }, { "cause", "ai:" + std::string(62, 'a') } }), refused);
    EXPECT_EQ(ask({ { "type", "historySeal" }, { "id", "no-such-document" }, { "cause", "ai:\n" } }), refused) << "checked before the look-up";
    struct Case {
        std::string cause;
        std::string recorded;
    } const cases[] = {
        { "ai:" + std::string(61, 'a'), "ai:" + std::string(61, 'a') },
        { "ai:", "edit" },
        { "restore:5", "edit" },
        { "anything", "edit" },
    };
    int round = 0;
    for (auto const& c : cases) {
        now += 1000;
        // Puts a new digit in front so that the text differs from the last version. With an
        // unchanged text the seal would add no row, and versions[0] would still be the one from
        // the round before.
        auto edited = edit(id, revision(id), { change(0, 0, std::to_string(round++)) });
        ASSERT_FALSE(edited.contains("error")) << edited;
        EXPECT_EQ(ask({ { "type", "historySeal" }, { "id", id }, { "cause", c.cause } }), nullptr);
        auto const versions = list(id);
        EXPECT_EQ(versions[0]["cause"], c.recorded) << c.cause;
        EXPECT_EQ(versions[0]["sealed"], true) << c.cause;
    }
}

TEST_F(HistoryRequests, TheComparisonIsComputedOnceUntilTheTextChanges)
{
    auto const id = open(write_file("cached.md", "one\n\ntwo\n"));
    auto const version = newest(id);
    // Copies the entry out of the guarded cache, so that it can be compared after later requests.
    auto cached = [&] { return engine->comparison_cache.with([](auto& entry) { return entry; }); };
    auto compare = [&] { return ask({ { "type", "historyCompare" }, { "id", id }, { "version", version } }); };
    EXPECT_EQ(compare()["summary"], nlohmann::json({ { "added", 0 }, { "changed", 0 }, { "removed", 0 }, { "same", 2 } }));
    auto const first = cached();
    ASSERT_TRUE(first);
    compare();
    EXPECT_EQ(cached(), first);
    // The new block changes the text, so the cached result no longer fits: the next comparison
    // must count one added block and replace the entry.
    ASSERT_FALSE(edit(id, revision(id), { change(0, 0, "zero\n\n") }).contains("error"));
    EXPECT_EQ(compare()["summary"]["added"], 1);
    EXPECT_NE(cached(), first);

    EXPECT_EQ(ask({ { "type", "historyClear" } }), nullptr);
    // Clearing has to empty the cache too, or a comparison could still be answered for a version
    // that is no longer stored.
    EXPECT_FALSE(cached());
    EXPECT_EQ(compare(), localized("backend.historyMissing"));
    EXPECT_EQ(ask({ { "type", "historyStats" } }), nlohmann::json({ { "bytes", 0 }, { "files", 0 }, { "versions", 0 } }));
}

// Requests that name a document are refused to other windows, and the error's message holds the
// name of the owning window, "main". historyText names just a version and is answered in either
// window. The count of 1 shows that the refused forget removed nothing.
TEST_F(HistoryRequests, AnotherWindowsDocumentIsRefusedWhereItIsOwned)
{
    auto const id = open(write_file("owned.md", "text\n"));
    auto const version = newest(id);
    for (auto const& request : {
             nlohmann::json { { "type", "historyList" }, { "id", id } },
             nlohmann::json { { "type", "historyCompare" }, { "id", id }, { "version", version } },
             nlohmann::json { { "type", "historyRestore" }, { "id", id }, { "version", version } },
             nlohmann::json { { "type", "historyRestoreBlock" }, { "id", id }, { "version", version }, { "block", 0 } },
             nlohmann::json { { "type", "historyForget" }, { "id", id } },
             nlohmann::json { { "type", "historySeal" }, { "id", id } },
         })
        EXPECT_EQ(ask(request, "other")["error"], nlohmann::json({ { "code", "OtherWindow" }, { "message", "main" } })) << request;
    EXPECT_EQ(ask({ { "type", "historyText" }, { "version", version } }, "other"), "text\n");
    EXPECT_EQ(list(id).size(), 1u);
    EXPECT_EQ(ask({ { "type", "historyForget" }, { "id", id } }), nullptr);
    EXPECT_EQ(list(id), nlohmann::json::array());
}

TEST_F(HistoryRequests, ClosingAWindowAndTheExitSealWhatIsOpen)
{
    auto const path = write_file("window.md", "one\n");
    auto const kept = open(path);
    now += 1000;
    save_text(kept, "two\n");
    EXPECT_EQ(list(kept)[0]["sealed"], false);
    EXPECT_EQ(ask({ { "type", "windowClosed" } }), nullptr);
    // Read from the database by path, since this needs no open document once the window has
    // closed.
    auto const stored = database::list_versions(*engine->database, path).value();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored[0].sealed);

    auto const elsewhere = open(write_file("exit.md", "one\n"), "second");
    // Left unsaved on purpose: sealing at the exit must first record the current text, so the
    // newest version reads "unsaved one\n" although the file on disk still says "one\n".
    ASSERT_FALSE(edit(elsewhere, revision(elsewhere), { change(0, 0, "unsaved ") }, "second").contains("error"));
    history::seal_all(*engine);
    auto const versions = ask({ { "type", "historyList" }, { "id", elsewhere } }, "second");
    ASSERT_EQ(versions.size(), 2u) << versions;
    EXPECT_EQ(versions[0]["cause"], "edit");
    EXPECT_EQ(versions[0]["sealed"], true);
    EXPECT_EQ(ask({ { "type", "historyText" }, { "version", versions[0]["id"] } }), "unsaved one\n");
}

// The headless request tool starts the upkeep as the program does and still ends
// as soon as its input does.
TEST(HistoryRequestTool, AnswersTheHistoryKinds)
{
    // The data folder is new, so opening the file records version 1, the number the fixed requests
    // below rely on.
    auto const folder = make_temporary_folder("kavelu-history-tool");
    auto const file = (folder / "tool.md").string();
    std::ofstream(file) << "# Tool\n\ntext\n";
    // One request per line. The first is built with dump() so that the path is escaped as JSON
    // needs. The temporary stream closes at the end of the statement, so the file is complete
    // before the tool reads it.
    std::ofstream(folder / "requests") << nlohmann::json({ { "window", "main" }, { "request", { { "type", "open" }, { "path", file } } } }).dump() << "\n"
                                       << R"({"window":"main","request":{"type":"historyText","version":1}})" << "\n"
                                       << R"({"window":"main","request":{"type":"historyName","version":1,"name":" first "}})" << "\n"
                                       << R"({"window":"main","request":{"type":"historyStats"}})" << "\n"
                                       << R"({"window":"main","request":{"type":"historyClear"}})" << "\n"
                                       << R"({"window":"main","request":{"type":"historyText","version":1}})" << "\n";
    auto const output = run_command(std::string(KAVELU_TEST_BIN) + "/kavelu-request '" + (folder / "data").string() + "' < '" + (folder / "requests").string() + "'");
    std::vector<nlohmann::json> replies;
    std::size_t start = 0;
    // Takes the output apart at each line end; a last piece without one is ignored. Replies come
    // in the order of the requests, so the index into replies is the line number of the request.
    for (auto end = output.find('\n'); end != std::string::npos; start = end + 1, end = output.find('\n', start))
        replies.push_back(nlohmann::json::parse(output.substr(start, end - start)));
    ASSERT_EQ(replies.size(), 6u) << output;
    EXPECT_EQ(replies[1], "# Tool\n\ntext\n");
    EXPECT_EQ(replies[2]["name"], "first");
    EXPECT_EQ(replies[2]["cause"], "open");
    EXPECT_EQ(replies[3]["versions"], 1);
    EXPECT_EQ(replies[4], nullptr);
    EXPECT_EQ(replies[5]["error"]["message"]["key"], "backend.historyMissing");
    std::filesystem::remove_all(folder);
}

}
}
