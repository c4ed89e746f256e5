/*
 * Checks what the settings and window session tables give back after good, bad and refused input.
 * Rows are written either through the store functions or as raw SQL with execute, which lets a
 * test place texts of its own choosing. The load functions then read them through the open
 * connection, while sqlite3_cli reads the same file from another process to show the raw stored
 * text. Refusals are told apart by the subject label that subject_of takes from the error.
 */
#include "database/settings_rows.h"
#include "database/support/fixture.h"

namespace kavelu::testing {
namespace {

using SettingsRecordsTest = DatabaseTest;

// Gives an empty string both for an error without a message and for one without a subject label,
// so a comparison with an expected subject fails plainly instead of following a null message or an
// end iterator.
std::string subject_of(const Error& error)
{
    if (!error.message())
        return "";
    auto const& labels = error.message()->labels();
    auto found = labels.find("subject");
    return found == labels.end() ? "" : found->second;
}

TEST_F(SettingsRecordsTest, NoRowGivesExactlyTheDefaults)
{
    EXPECT_EQ(database::load_settings(db()).value(), config::default_settings());
    // Asked after the load, so a load that wrote the defaults into the table would fail here.
    EXPECT_FALSE(database::settings_row_count(db()).value());
}

TEST_F(SettingsRecordsTest, StoredTextsAreReadOverTheDefaultsWithTheLoadCorrections)
{
    struct Case {
        char const* stored;
        std::string theme;
    };
    // The themeChosen flag takes part in the correction: the stored name tavro loads as kavelu
    // when the flag is true and as paper when it is false.
    Case const cases[] = {
        { R"({"theme":"github","themeChosen":true})", "sky" },
        { R"({"theme":"tavro","themeChosen":false})", "paper" },
        { R"({"theme":"tavro","themeChosen":true})", "kavelu" },
    };
    for (auto const& c : cases) {
        // The upsert keeps a single row with id 1, so each case replaces the one before. The text
        // is pasted between single quotes, so a case must not contain one.
        execute(("INSERT INTO settings VALUES(1,'" + std::string(c.stored) + "') ON CONFLICT(id) DO UPDATE SET value=excluded.value").c_str());
        auto const settings = database::load_settings(db()).value();
        EXPECT_EQ(settings.theme, c.theme) << c.stored;
        // The stored texts have no autosave key, and a missing key must keep its default.
        EXPECT_EQ(settings.autosave_ms, config::default_settings().autosave_ms);
        // The row is not rewritten by loading.
        EXPECT_EQ(sqlite3_cli(database_file(), "SELECT value FROM settings"), std::string(c.stored) + "\n");
    }
    // Works on the row the loop left behind; on an empty table this UPDATE would change nothing.
    // The spacing of 5 is marked as not chosen, so the default must win over it.
    execute(R"(UPDATE settings SET value='{"spacing":5,"spacingChosen":false,"themeDark":"tavro"}')");
    auto const settings = database::load_settings(db()).value();
    EXPECT_EQ(settings.spacing, config::default_settings().spacing);
    EXPECT_EQ(settings.theme_dark, "kavelu");
}

TEST_F(SettingsRecordsTest, AnUnreadableRowGivesTheDefaultsUntilTheNextStore)
{
    execute(R"(INSERT INTO settings VALUES(1,'{"autosaveMs":"soon"}'))");
    ::testing::internal::CaptureStderr();
    auto const loaded = database::load_settings(db());
    auto const printed = ::testing::internal::GetCapturedStderr();
    // A value of the wrong type is not an error to the caller: the load succeeds with the defaults
    // and reports the trouble on stderr only.
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, config::default_settings());
    EXPECT_NE(printed.find("line 1 column"), std::string::npos) << printed;
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT value FROM settings"), "{\"autosaveMs\":\"soon\"}\n");

    auto settings = config::default_settings();
    settings.language = "ja";
    ASSERT_TRUE(database::store_settings(db(), settings).has_value());
    EXPECT_EQ(database::load_settings(db()).value().language, "ja");
    // The output must be exactly one line, which shows that the store replaced the unreadable row
    // and did not add a second one.
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT value FROM settings"), config::write_settings(settings) + "\n");
}

TEST_F(SettingsRecordsTest, OutOfRangeSettingsAreRefusedWholeWithTheirSubject)
{
    // A known row to begin with. It is read back after the loop to show that no refused store
    // changed it.
    auto stored = config::default_settings();
    stored.language = "de";
    ASSERT_TRUE(database::store_settings(db(), stored).has_value());

    using Edit = void (*)(config::Settings&);
    struct Case {
        Edit edit;
        char const* subject;
    };
    Case const refused[] = {
        { [](config::Settings& s) { s.language = "EN"; }, "ui.language" },
        { [](config::Settings& s) { s.language = "zh-cn"; }, "ui.language" },
        { [](config::Settings& s) { s.autosave_ms = 499; }, "backend.settings" },
        { [](config::Settings& s) { s.autosave_ms = 60001; }, "backend.settings" },
        { [](config::Settings& s) { s.display_zoom = 201; }, "backend.settings" },
        { [](config::Settings& s) { s.spacing = 9; }, "backend.settings" },
        { [](config::Settings& s) { s.sidebar_width = 179; }, "backend.settings" },
        { [](config::Settings& s) { s.measure = 59; }, "backend.settings" },
        { [](config::Settings& s) { s.measure = 1; }, "backend.settings" },
    };
    for (auto const& c : refused) {
        // Starting again from the defaults gives every store one bad value only, so the reported
        // subject can come from that value alone.
        auto settings = config::default_settings();
        c.edit(settings);
        auto const result = database::store_settings(db(), settings);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), ErrorKind::Localized);
        EXPECT_EQ(result.error().message()->key(), "backend.invalid");
        EXPECT_EQ(subject_of(result.error()), c.subject);
    }
    EXPECT_EQ(database::load_settings(db()).value().language, "de");

    // Allowed values, stored together because a single bad one would refuse the whole record. With
    // 60001 refused above and 60000 accepted here, the upper autosave limit is inclusive.
    auto edge = config::default_settings();
    edge.autosave_ms = 60000;
    edge.display_zoom = 50;
    edge.sidebar_width = 520;
    edge.measure = 80;
    EXPECT_TRUE(database::store_settings(db(), edge).has_value());
}

records::WindowSnapshot window(std::string id)
{
    records::WindowSnapshot snapshot;
    snapshot.id = std::move(id);
    return snapshot;
}

// Rows are saved in the order f, main, a and must come back as main, a, f, so the order of saving
// cannot explain the result.
TEST_F(SettingsRecordsTest, WindowSessionsRoundTripInLabelOrderAndSkipABadRow)
{
    auto const other_b = "window-" + std::string("f0000000-0000-4000-8000-000000000000");
    auto const other_a = "window-" + std::string("a0000000-0000-4000-8000-000000000000");
    ASSERT_TRUE(database::save_window_session(db(), window(other_b)).has_value());
    auto main = window("main");
    main.width = 900;
    ASSERT_TRUE(database::save_window_session(db(), main).has_value());
    // Saving the same id again must overwrite: the load below expects three sessions and a main
    // window of width 1000, not 900.
    main.width = 1000;
    ASSERT_TRUE(database::save_window_session(db(), main).has_value());
    ASSERT_TRUE(database::save_window_session(db(), window(other_a)).has_value());
    // JSON that stops after a key. The load must leave this row out, name it on stderr and still
    // return the others.
    execute("INSERT INTO window_sessions VALUES('window-z','{\"width\":')");

    ::testing::internal::CaptureStderr();
    auto const sessions = database::load_window_sessions(db()).value();
    auto const printed = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0], main);
    EXPECT_EQ(sessions[1].id, other_a);
    EXPECT_EQ(sessions[2].id, other_b);
    EXPECT_NE(printed.find("window-z"), std::string::npos);

    auto tall = window("main");
    tall.height = 20001;
    auto const refused = database::save_window_session(db(), tall);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(subject_of(refused.error()), "ui.restoreSession");
    // The refused snapshot had the id main too, so the width of 1000 shows that the earlier row
    // survived.
    EXPECT_EQ(database::load_window_sessions(db()).value()[0].width, 1000);
}

}
}
