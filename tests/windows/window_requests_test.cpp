// Window sessions, closing a window, revealing and opening through the system shell,
// and locating a line, all reached through requests as a window reaches them.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../documents/support/session.h"
#include "database/history_store.h"
#include "filesystem/paths.h"
#include "platform/external_link.h"
#include "platform/system_shell.h"

namespace kavelu::testing {

namespace {

// The full reply to a request about a document id that is not open.
const nlohmann::json Closed = { { "error", { { "code", "Localized" }, { "message", { { "key", "backend.closed" } } } } } };

nlohmann::json invalid_subject(const std::string& subject)
{
    return { { "error", { { "code", "Localized" },
                          { "message", { { "key", "backend.invalid" }, { "labels", { { "subject", subject } } } } } } } };
}

// Records what the engine asked of the desktop instead of starting anything.
class RecordingShell final : public platform::SystemShell {
public:
    // The call is noted before failing is looked at, so a refused start is recorded like one that
    // worked.
    Result<void> open_with_default_handler(const std::string& target) override
    {
        calls.push_back("open " + target);
        if (failing)
            return fail(Error::io("no handler"));
        return {};
    }
    Result<void> reveal_in_file_manager(const std::string& path) override
    {
        calls.push_back("reveal " + path);
        if (failing)
            return fail(Error::io("no file manager"));
        return {};
    }
    Result<void> open_folder(const std::string& path) override
    {
        calls.push_back("folder " + path);
        if (failing)
            return fail(Error::io("no file manager"));
        return {};
    }

    std::vector<std::string> calls;
    // Turns every call into an Io error, to show which requests pass it on and which swallow it.
    bool failing { false };
};

nlohmann::json tab(const std::string& key)
{
    return { { "key", key }, { "name", key + ".md" }, { "mode", "source" }, { "location", nlohmann::json::object() } };
}

}

class Windows : public DocumentSession {
protected:
    void SetUp() override
    {
        DocumentSession::SetUp();
        // Only possible after the base has set up the engine. The engine gets a plain pointer, and
        // the fixture keeps the shell.
        engine->system_shell = &shell;
    }

    // at() throws when the reply is an error, so a failed open ends the test here and not later on
    // an empty id.
    std::string open(const std::string& path, const std::string& window = "main")
    {
        auto reply = ask({ { "type", "open" }, { "path", path } }, window);
        return reply.at("id").get<std::string>();
    }

    RecordingShell shell;
};

TEST_F(Windows, AWindowSavesOnlyItsOwnSessionAndReadsItBack)
{
    std::string label = "window-0b7c8e0e-3c1e-4d55-9a44-1a0f8d6c2f10";
    // The snapshot claims the id "main", but is sent by another window. The label of the sender
    // must win, and "main" must stay without a session.
    nlohmann::json snapshot = { { "id", "main" }, { "tabs", { tab("a"), tab("b") } }, { "active", "b" }, { "width", 800 }, { "x", 12.5 } };
    EXPECT_EQ(ask({ { "type", "saveWindow" }, { "snapshot", snapshot } }, label), nullptr);

    auto stored = ask({ { "type", "windowSession" } }, label);
    EXPECT_EQ(stored["id"], label);
    EXPECT_EQ(stored["tabs"].size(), 2u);
    EXPECT_EQ(stored["active"], "b");
    EXPECT_EQ(stored["width"], 800.0);
    // No height was sent, so the default is filled in, while the missing y stays null.
    EXPECT_EQ(stored["height"], 860.0);
    EXPECT_EQ(stored["x"], 12.5);
    EXPECT_EQ(stored["y"], nullptr);
    EXPECT_FALSE(stored["tabs"][0].contains("readOnly"));
    EXPECT_EQ(ask({ { "type", "windowSession" } }, "main"), nullptr);

    // The session has to come back from the database, not from the memory of the engine that
    // stored it.
    start_engine();
    EXPECT_EQ(ask({ { "type", "windowSession" } }, label)["tabs"][1]["key"], "b");
}

TEST_F(Windows, ASnapshotThatFailsItsChecksIsNotStored)
{
    // A good snapshot goes first, so that the last line can show the refused ones did not replace
    // it.
    ASSERT_EQ(ask({ { "type", "saveWindow" }, { "snapshot", { { "width", 600 } } } }), nullptr);
    EXPECT_EQ(ask({ { "type", "saveWindow" }, { "snapshot", { { "width", 419.5 } } } }), invalid_subject("ui.restoreSession"));
    // Two tabs with the same key make the whole snapshot invalid.
    EXPECT_EQ(ask({ { "type", "saveWindow" }, { "snapshot", { { "tabs", { tab("a"), tab("a") } } } } }),
              invalid_subject("ui.restoreSession"));
    EXPECT_EQ(ask({ { "type", "windowSession" } })["width"], 600.0);
}

TEST_F(Windows, ClosingAWindowLetsGoOfItsDocumentsAfterALastVersion)
{
    auto path = write_file("notes.md", "one\n");
    std::string id = open(path);
    // Inserts before the line break, giving "one two\n", and is never saved to the file.
    auto edited = edit(id, 0, { change(3, 3, " two") });
    ASSERT_TRUE(edited.contains("revision")) << edited;
    // Held by another window, so closing the first must leave it open.
    std::string kept = open(write_file("other.md", "other\n"), "second");

    EXPECT_EQ(ask({ { "type", "windowClosed" } }), nullptr);
    EXPECT_EQ(ask({ { "type", "chunk" }, { "id", id }, { "from", 0 }, { "length", 10 } }), Closed);
    EXPECT_EQ(text_of(kept), "other\n");

    // History is kept under the resolved path, which may differ from the one the file was written
    // to.
    auto resolved = filesystem::resolve_path(path);
    ASSERT_TRUE(resolved);
    auto versions = database::list_versions(*engine->database, *resolved);
    ASSERT_TRUE(versions);
    ASSERT_FALSE(versions->empty());
    bool edit_recorded = false;
    // After closing no version may be left open to further changes, and the unsaved edit must be
    // among them.
    for (const auto& version : *versions) {
        EXPECT_TRUE(version.sealed) << version.cause;
        edit_recorded = edit_recorded || version.cause == "edit";
    }
    EXPECT_TRUE(edit_recorded);

    // The file is free again: another window opens it without being sent elsewhere.
    auto again = ask({ { "type", "open" }, { "path", path } }, "second");
    EXPECT_TRUE(again.contains("id")) << again;
    // Closing a window that held nothing is no error.
    EXPECT_EQ(ask({ { "type", "windowClosed" } }, "never-opened"), nullptr);
}

// Every window asks for the recovery journals at its start; a second window opened beside
// one with unsaved work is not offered that work, open or waiting in a tab not shown yet.
TEST_F(Windows, AWindowIsOfferedOnlyTheRecoveriesNoOtherWindowHolds)
{
    // Leaves a document with an unsaved edit and returns its id, which is also the id of its
    // journal. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
    auto journaled = [&](const std::string& name) {
        std::string id = open(write_file(name, "base\n"));
        EXPECT_EQ(edit(id, 0, { change(0, 0, "my ") })["revision"], 1);
        return id;
    };
    // The ids are sorted because the tests do not depend on the order of the offer.
    auto offered = [&](const std::string& window) {
        std::vector<std::string> ids;
        for (const auto& recovery : ask({ { "type", "recoveries" } }, window))
            ids.push_back(recovery.at("id").get<std::string>());
        std::ranges::sort(ids);
        return ids;
    };
    auto sorted = [](std::vector<std::string> ids) {
        std::ranges::sort(ids);
        return ids;
    };
    std::string waiting = journaled("waiting.md");
    std::string loose = journaled("loose.md");
    // The first two journals are now left over from an earlier run, while the third will belong to
    // a document that is open.
    start_engine();
    std::string open_here = journaled("open.md");
    nlohmann::json lazy = tab("w");
    // Ties the journal to a tab of "main" without opening its document.
    lazy["recoveryId"] = waiting;
    ASSERT_EQ(ask({ { "type", "saveWindow" }, { "snapshot", { { "tabs", { lazy } } } } }), nullptr);

    // The tab holds "waiting" and the open document holds the third, so only the journal nobody
    // claims is left.
    EXPECT_EQ(offered("second"), std::vector<std::string> { loose });
    // A window's own claims do not hide journals from itself.
    EXPECT_EQ(offered("main"), sorted({ waiting, loose, open_here }));

    // Once the first window closes, its journals are anyone's again.
    EXPECT_EQ(ask({ { "type", "windowClosed" } }), nullptr);
    EXPECT_EQ(offered("second"), sorted({ waiting, loose, open_here }));
}

TEST_F(Windows, LocateAnswersTheUtf16StartOfALine)
{
    // "é" is one UTF-16 unit, "😀" two.
    std::string id = open(write_file("lines.md", "é\n😀x\n\nlast"));
    struct Case {
        int line;
        int from;
    };
    for (auto [line, from] : std::vector<Case> { { 0, 0 }, { 1, 0 }, { 2, 2 }, { 3, 6 }, { 4, 7 }, { 5, 7 }, { 999, 7 } }) {
        SCOPED_TRACE(line);
        EXPECT_EQ(ask({ { "type", "locate" }, { "id", id }, { "line", line } }), nlohmann::json({ { "from", from } }));
    }
    EXPECT_EQ(ask({ { "type", "locate" }, { "id", "gone" }, { "line", 1 } }), Closed);
}

TEST_F(Windows, RevealingShowsTheItemOrOpensTheFolder)
{
    auto file = write_file("notes.md", "x");
    std::filesystem::create_directory(files / "folder");
    // Revealing the link must show the file it points to, not the link.
    std::filesystem::create_symlink(file, files / "link.md");
    std::string canonical_file = *filesystem::resolve_path(file);
    std::string canonical_folder = *filesystem::resolve_path((files / "folder").string());

    EXPECT_EQ(ask({ { "type", "revealPath" }, { "path", (files / "folder").string() } }), nullptr);
    EXPECT_EQ(ask({ { "type", "revealPath" }, { "path", (files / "link.md").string() } }), nullptr);
    std::string missing = (files / "gone.md").string();
    EXPECT_EQ(ask({ { "type", "revealPath" }, { "path", missing } }),
              nlohmann::json({ { "error", { { "code", "Localized" },
                                            { "message", { { "key", "backend.pathMissing" }, { "values", { { "path", missing } } } } } } } }));
    // A relative path counts as missing, although the test folder does hold a notes.md.
    EXPECT_EQ(ask({ { "type", "revealPath" }, { "path", "notes.md" } })["error"]["message"]["key"], "backend.pathMissing");

    std::string id = open(file);
    std::string untitled = ask({ { "type", "openUntitled" }, { "text", "" } })["id"];
    EXPECT_EQ(ask({ { "type", "revealDocument" }, { "id", id } }), nullptr);
    // A document without a file has nothing to show, so the request succeeds without a call to the
    // shell.
    EXPECT_EQ(ask({ { "type", "revealDocument" }, { "id", untitled } }), nullptr);
    EXPECT_EQ(ask({ { "type", "revealDocument" }, { "id", "gone" } }), Closed);

    // One call each for the folder, the link and the saved document; the other requests never
    // reached the shell.
    EXPECT_EQ(shell.calls, (std::vector<std::string> { "folder " + canonical_folder, "reveal " + canonical_file, "reveal " + canonical_file }));

    // A file manager that cannot be started is not the request's failure.
    shell.failing = true;
    EXPECT_EQ(ask({ { "type", "revealPath" }, { "path", file } }), nullptr);
    EXPECT_EQ(ask({ { "type", "revealDocument" }, { "id", id } }), nullptr);
}

TEST_F(Windows, RevealingAPictureFindsItsFileBesideTheDocumentOrInItsAssets)
{
    // The address in the text is percent-encoded, while the file's name has a real space.
    auto document = write_file("notes.md", "![a](img/a%20b.png)");
    std::filesystem::create_directory(files / "img");
    write_file("img/a b.png", "png");
    std::string id = open(document);
    std::string folder = std::filesystem::path(*filesystem::resolve_path(document)).parent_path().string();
    auto reveal = [&](const std::string& doc, const std::string& src) {
        return ask({ { "type", "revealAsset" }, { "id", doc }, { "src", src } });
    };

    EXPECT_EQ(reveal(id, "img/a%20b.png"), nullptr);
    // An absolute path is handed over as it stands, with no look at whether the file exists.
    EXPECT_EQ(reveal(id, "/nowhere/x.png"), nullptr);
    // "%2." is no complete escape, and the error repeats the address as it was written.
    EXPECT_EQ(reveal(id, "img/none%2.png")["error"],
              nlohmann::json({ { "code", "Localized" }, { "message", { { "key", "backend.imageMissing" }, { "values", { { "path", "img/none%2.png" } } } } } }));
    // A folder is not accepted as a picture, even though the path exists.
    EXPECT_EQ(reveal(id, "img")["error"]["message"]["key"], "backend.imageMissing");
    // %FF decodes to a byte that cannot occur in UTF-8, so the path itself is invalid and not just
    // missing.
    EXPECT_EQ(reveal(id, "%FF.png"), invalid_subject("backend.path"));
    EXPECT_EQ(reveal("gone", "a.png"), Closed);

    // A document without a file keeps its pictures in its own assets folder.
    std::string untitled = ask({ { "type", "openUntitled" }, { "text", "" } })["id"];
    auto assets = root / "data" / "assets" / untitled;
    std::filesystem::create_directories(assets);
    std::ofstream(assets / "pasted.png") << "png";
    EXPECT_EQ(reveal(untitled, "pasted.png"), nullptr);

    EXPECT_EQ(shell.calls, (std::vector<std::string> { "reveal " + folder + "/img/a b.png", "reveal /nowhere/x.png",
                                                       "reveal " + (assets / "pasted.png").string() }));
    shell.failing = true;
    // Unlike the two other reveal requests, this one reports a file manager that did not start.
    EXPECT_EQ(reveal(id, "img/a%20b.png")["error"]["code"], "Io");
}

TEST_F(Windows, OnlyWebAndMailAddressesAreOpened)
{
    const nlohmann::json refused = { { "error", { { "code", "Localized" }, { "message", { { "key", "backend.linkRefused" } } } } } };
    // The scheme is matched in either case, and each address must reach the shell unchanged,
    // without being rewritten or encoded.
    for (std::string address : { "https://x", "HTTP://X/PATH", "https:///x", "mailto:x", "MAILTO:x", "https://例え.jp/ä?q=1#f" }) {
        SCOPED_TRACE(address);
        // Emptied in each round, so that exactly one call is expected per address.
        shell.calls.clear();
        EXPECT_EQ(ask({ { "type", "openExternal" }, { "url", address } }), nullptr);
        EXPECT_EQ(shell.calls, std::vector<std::string> { "open " + address });
    }
    shell.calls.clear();
    // Refused are other schemes, web addresses without "//", addresses with nothing after the
    // prefix, and white space at the start, middle or end, including Unicode spaces and line
    // breaks.
    for (std::string address : { "", "-https://x", "https:", "https:/x", "https://", "http:x", "mailto:", "ftp://x",
                                 "file:///C:/x", "data:x", "notes.md", ":x", "https://x y", "https://x\ty", " https://x",
                                 "https://x\n", "https://x\u00a0", "https://x\u3000", "https://x\u2028y", "https://x\u0085" }) {
        SCOPED_TRACE(address);
        EXPECT_EQ(ask({ { "type", "openExternal" }, { "url", address } }), refused);
    }
    // The check comes before the shell, so no refused address was handed on.
    EXPECT_TRUE(shell.calls.empty());

    shell.failing = true;
    EXPECT_EQ(ask({ { "type", "openExternal" }, { "url", "https://x" } })["error"]["code"], "Io");
    // With no shell at all, opening a link fails as it does with a broken one, while revealing
    // still succeeds.
    engine->system_shell = nullptr;
    EXPECT_EQ(ask({ { "type", "openExternal" }, { "url", "https://x" } })["error"]["code"], "Io");
    EXPECT_EQ(ask({ { "type", "revealPath" }, { "path", files.string() } }), nullptr);
}

TEST(ExternalLink, BytesThatAreNotUtf8AreRefused)
{
    EXPECT_FALSE(platform::check_external_link("https://x\xff"));
    // An accepted address is returned as it was given.
    EXPECT_EQ(*platform::check_external_link("https://x"), "https://x");
}

}
