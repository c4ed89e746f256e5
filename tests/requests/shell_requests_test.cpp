// The requests of the settings record, the recent list, the default application and
// searches, answered through the request entry point over a real data folder.
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/payloads.h"
#include "database/recent_files.h"
#include "documents/support/session.h"
#include "platform/default_apps.h"
#include "records/secret_text.h"

namespace kavelu::testing {

namespace {

// Stands in for the desktop's recent list. It keeps paths in the order they were added, repeats
// included, and clear empties it, so after a rebuild it holds just what was added again.
class RecordingShell : public database::ShellRecentDocuments {
public:
    void add(const std::string& path) override { entries.push_back(path); }
    void clear() override { entries.clear(); }
    std::vector<std::string> entries;
};

// A desktop on which every claim succeeds at once. It remembers its state between calls and
// records the claims in order, so a test can check both the answers and what was asked for.
class FakeDefaultApps : public platform::DefaultApps {
public:
    platform::DefaultAppStatus status() override { return current; }
    platform::DefaultAppStatus claim(platform::DefaultAppKind kind) override
    {
        claims.push_back(kind);
        if (kind == platform::DefaultAppKind::Markdown)
            current.is_default = true;
        else
            current.text_default = true;
        return current;
    }
    // Starts as a supported desktop on which neither kind has been claimed.
    platform::DefaultAppStatus current { true, false, false, false };
    std::vector<platform::DefaultAppKind> claims;
};

// Builds the expected reply. The arguments run supported, Markdown, text; refused is fixed at
// false, as no test here has a claim turned down.
nlohmann::json app_status(bool supported, bool markdown, bool text)
{
    return { { "isDefault", markdown }, { "refused", false }, { "supported", supported }, { "textDefault", text } };
}

}

class ShellRequests : public DocumentSession { };

TEST_F(ShellRequests, SettingsAreStoredWholeAfterTheirChecksAndFirstRunStaysFixed)
{
    auto defaults = ask({ { "type", "settings" } });
    ASSERT_TRUE(defaults.is_object()) << defaults;
    // The reply carries the whole record even before anything is stored. This number has to change
    // whenever a setting is added or removed.
    EXPECT_EQ(defaults.size(), 42u);
    // JSON objects are sorted by name, so the first key is the alphabetically smallest, whatever
    // order the record declares.
    EXPECT_EQ(defaults.begin().key(), "autosave");
    EXPECT_EQ(ask({ { "type", "firstRun" } }), true);

    // Sends two settings out of the whole record. It is accepted, and the language, which was left
    // out, still reads as its default below.
    EXPECT_EQ(ask({ { "type", "configure" }, { "settings", { { "displayZoom", 130 }, { "mode", "split" } } } }), nullptr);
    auto stored = ask({ { "type", "settings" } });
    EXPECT_EQ(stored["displayZoom"], 130);
    EXPECT_EQ(stored["mode"], "split");
    EXPECT_EQ(stored["language"], defaults["language"]);

    // A record that fails its checks is refused whole; the stored one stays.
    auto refused = ask({ { "type", "configure" }, { "settings", { { "displayZoom", 130 }, { "language", "no such language tag ###" } } } });
    EXPECT_EQ(refused["error"]["code"], "Localized") << refused;
    EXPECT_EQ(refused["error"]["message"]["key"], "backend.invalid");
    EXPECT_EQ(ask({ { "type", "settings" } }), stored);

    // The flag says how this run started, whatever was stored since.
    EXPECT_EQ(ask({ { "type", "firstRun" } }), true);
    // Starts the engine again over the same data folder. The earlier run left its settings there,
    // so this one no longer counts as the first, and the stored record reads back unchanged.
    start_engine();
    EXPECT_EQ(ask({ { "type", "firstRun" } }), false);
    EXPECT_EQ(ask({ { "type", "settings" } }), stored);
}

TEST_F(ShellRequests, TheRecentListFollowsOpensAndReachesTheDesktopList)
{
    auto shell = std::make_shared<RecordingShell>();
    // The recorder has to be in place before the files are opened, since the opens are what add to
    // the desktop list.
    engine->shell_recent = shell;
    auto notes = write_file("notes.MD", "# notes\n");
    auto plain = write_file("plain.txt", "plain\n");
    auto gone = write_file("gone.md", "gone\n");
    // The list shows the newest first, so opening notes last puts it at index 0 and gone at index
    // 2.
    for (const auto& path : { gone, plain, notes }) {
        std::string id = ask({ { "type", "open" }, { "path", path } })["id"];
        ASSERT_EQ(ask({ { "type", "close" }, { "id", id }, { "discard", true } }), nullptr);
    }
    // Removed only after it was opened, so its entry stays in the list and is marked missing.
    std::filesystem::remove(gone);
    auto recent = ask({ { "type", "recent" } });
    ASSERT_EQ(recent.size(), 3u) << recent;
    // The upper-case ending .MD still counts as Markdown, which is why notes also reaches the
    // desktop's list below.
    EXPECT_EQ(recent[0], nlohmann::json({ { "kind", "file" }, { "missing", false }, { "path", notes } }));
    EXPECT_EQ(recent[2]["missing"], true);
    // Only Markdown files went to the desktop's list.
    EXPECT_EQ(shell->entries, (std::vector<std::string> { gone, notes }));

    EXPECT_EQ(ask({ { "type", "forgetRecent" }, { "path", plain } }), nullptr);
    // Forgetting plain leaves notes and the missing gone, so a vanished file keeps its place in
    // the program's own list.
    EXPECT_EQ(ask({ { "type", "recent" } }).size(), 2u);
    // The rebuilt desktop list leaves out the file that is gone.
    EXPECT_EQ(shell->entries, std::vector<std::string> { notes });

    // Clearing empties both lists, the program's own and the desktop's.
    EXPECT_EQ(ask({ { "type", "clearRecent" } }), nullptr);
    EXPECT_EQ(ask({ { "type", "recent" } }), nlohmann::json::array());
    EXPECT_TRUE(shell->entries.empty());
}

TEST_F(ShellRequests, DefaultApplicationStatusAndClaims)
{
    // Without a desktop nothing can be told or claimed.
    EXPECT_EQ(ask({ { "type", "defaultApp" } }), app_status(false, false, false));
    EXPECT_EQ(ask({ { "type", "setDefaultApp" } }), app_status(false, false, false));

    auto apps = std::make_shared<FakeDefaultApps>();
    engine->default_apps = apps;
    EXPECT_EQ(ask({ { "type", "defaultApp" } }), app_status(true, false, false));
    // A claim answers with the status after it. Claiming text first shows that the Markdown flag
    // stays down until its own claim, and that the second claim keeps the first.
    EXPECT_EQ(ask({ { "type", "setTextDefaultApp" } }), app_status(true, false, true));
    EXPECT_EQ(ask({ { "type", "setDefaultApp" } }), app_status(true, true, true));
    EXPECT_EQ(apps->claims, (std::vector<platform::DefaultAppKind> { platform::DefaultAppKind::Text, platform::DefaultAppKind::Markdown }));
}

TEST_F(ShellRequests, CancelSearchRaisesOnlyThatSearchsFlag)
{
    // The test shares ownership of both flags with the engine's table, so it can still read them
    // after the requests have run.
    auto first = std::make_shared<std::atomic<bool>>(false);
    auto second = std::make_shared<std::atomic<bool>>(false);
    engine->searches.with([&](auto& searches) {
        searches["first"] = first;
        searches["second"] = second;
    });
    EXPECT_EQ(ask({ { "type", "cancelSearch" }, { "id", "second" } }), nullptr);
    // An id with no search behind it gets the same null answer as a real one and raises neither
    // flag.
    EXPECT_EQ(ask({ { "type", "cancelSearch" }, { "id", "unknown" } }), nullptr);
    EXPECT_FALSE(first->load());
    EXPECT_TRUE(second->load());
}

TEST_F(ShellRequests, PayloadsAreDecodedBeforeTheyRun)
{
    // A good payload reaches its handler, which answers for the document it names.
    auto reply = ask({ { "type", "publishLongImage" }, { "long", nlohmann::json::object() }, { "id", "x" }, { "revision", 0 }, { "preset", "long-image" } });
    EXPECT_EQ(reply["error"], nlohmann::json({ { "code", "Localized" }, { "message", { { "key", "backend.closed" } } } })) << reply;
    // A bad one is refused before anything runs.
    EXPECT_EQ(ask({ { "type", "historyList" } }), nlohmann::json({ { "rejected", "invalid args `request` for command `request`: missing field `id`" } }));
}

TEST(Secrets, NeverPrintNorWrite)
{
    // Builds the payload by hand, so the test covers reading the secret without going through JSON
    // text or the engine.
    auto read = read_payload<ai::AiProxyPasswordRequest>(
        RequestPayload { RequestPayload::Form::Object, { { "password", "hunter2" } }, {} });
    ASSERT_TRUE(read.has_value());
    // The text is intact inside and comes out through an explicit reveal.
    EXPECT_EQ(read->password.reveal(), "hunter2");
    std::ostringstream shown;
    shown << read->password;
    EXPECT_EQ(shown.str(), "(secret)");
    // GoogleTest prints values this way in its failure messages, so a failing check would show the
    // placeholder too.
    EXPECT_EQ(::testing::PrintToString(read->password), "(secret)");
    // Writing gives no value at all instead of the placeholder, so "(secret)" cannot be stored in
    // place of the real text.
    EXPECT_FALSE(records::write_value(read->password).has_value());
}

}

// The name may stand anywhere in the id, with other parts before and after it, and in any case. It
// has to be unbroken, so a dot inside it spoils the match, and an empty id is not the program's
// own.
TEST(DefaultApps, OwnApplicationIdsHoldTheNameInAnyCase)
{
    EXPECT_TRUE(kavelu::platform::is_own_app_id("ai.kavelu.markdown.desktop"));
    EXPECT_TRUE(kavelu::platform::is_own_app_id("KAVELU.MARKDOWN"));
    EXPECT_TRUE(kavelu::platform::is_own_app_id("userapp-Kavelu-X1.desktop"));
    EXPECT_FALSE(kavelu::platform::is_own_app_id("org.gnome.TextEditor.desktop"));
    EXPECT_FALSE(kavelu::platform::is_own_app_id("kave.lu.desktop"));
    EXPECT_FALSE(kavelu::platform::is_own_app_id(""));
}
