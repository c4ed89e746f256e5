/*
 * Checks the settings record from reading to validation. The same JSON can be read from text or
 * from a value that is already parsed, and the tests keep the two apart because they differ on
 * repeated keys, surplus elements and variants without content. Reading judges only the form of a
 * value; corrections after loading and the checks of ranges, shortcuts and export maps are
 * separate steps that a caller runs on the finished record. Most cases start from the defaults and
 * change one thing, so a failure points at a single rule.
 */
#include <gtest/gtest.h>

#include "config/settings.h"
#include "config/settings_checks.h"
#include "records/support.h"

using namespace kavelu;
using namespace kavelu::config;
using namespace kavelu::records::testing;

TEST(Settings, EmptyFormsGiveTheDefaultRecord)
{
    Settings defaults = default_settings();
    EXPECT_EQ(defaults.language, "auto");
    EXPECT_EQ(defaults.autosave_ms, 1500u);
    EXPECT_EQ(defaults.spacing, 2);
    EXPECT_FALSE(defaults.heading_rules);
    EXPECT_TRUE(defaults.inverted_marks);
    EXPECT_TRUE(defaults.prompt_default_app);
    EXPECT_EQ(defaults.theme, "paper");
    EXPECT_EQ(defaults.theme_light, "paper");
    EXPECT_EQ(defaults.theme_dark, "night");
    EXPECT_EQ(defaults.screenshot_shortcut, "Control+Alt+S");
    // An empty object and an empty array both mean the defaults. Keys are matched with their case,
    // so "AutosaveMs" is an unknown key; unknown keys are skipped and may even repeat.
    for (const char* text : { "{}", "[]", " { \"AutosaveMs\": 3000, \"other\": [{}], \"other\": null } " }) {
        EXPECT_EQ(read_text_or_die<Settings>(text), defaults) << text;
        EXPECT_EQ(read_value_or_die<Settings>(text), defaults) << text;
    }
    Settings only_autosave = read_text_or_die<Settings>(R"({"autosaveMs": 3000})");
    Settings expected = defaults;
    expected.autosave_ms = 3000;
    EXPECT_EQ(only_autosave, expected);
}

TEST(Settings, ArrayFormSetsFieldsByPosition)
{
    // Elements fill the fields in the order in which the record is written, and fields past the
    // end of the array keep their defaults, as the sidebar width shows.
    Settings five = read_value_or_die<Settings>(R"(["de", false, false, 700, 120])");
    EXPECT_EQ(five.language, "de");
    EXPECT_FALSE(five.restore_session);
    EXPECT_FALSE(five.autosave);
    EXPECT_EQ(five.autosave_ms, 700u);
    EXPECT_EQ(five.display_zoom, 120);
    EXPECT_EQ(five.sidebar_width, 260);
    // The right number of elements does not help when a type is wrong: the zero in second place
    // meets a boolean field and ends the reading.
    std::string array = "[";
    for (int i = 0; i < 43; ++i)
        array += i == 0 ? "\"auto\"" : ", 0";
    array += "]";
    EXPECT_EQ(read_value_outcome<Settings>(array).substr(0, 19), "invalid type: integ"); // element 2 is a flag
}

TEST(Settings, SurplusElementsAndRepeatedKeys)
{
    // The ordered type keeps the record's field order. The plain json type sorts its keys, so
    // values taken from it would land in the wrong positions of the array.
    nlohmann::ordered_json written = *records::write_value(default_settings());
    nlohmann::json array = nlohmann::json::array();
    for (auto& [key, value] : written.items())
        array.push_back(nlohmann::json(value));
    // The number of fields. A new field changes it here, in the message below and in the array
    // built in the test before.
    ASSERT_EQ(array.size(), 43u);
    EXPECT_EQ(records::read_value<Settings>(array).value(), default_settings());
    array.push_back(1);
    // The two readers refuse a 44th element differently: the parsed value reports its length,
    // while the text reader stops after 43 elements and finds more text where the array should
    // end.
    EXPECT_EQ(records::read_value<Settings>(array).error().text(), "invalid length 44, expected 43 elements in sequence");
    EXPECT_EQ(read_text_outcome<Settings>(array.dump()).substr(0, 20), "trailing characters ");
    // Column 29 is the closing quote of the second key, so the repetition is noticed before its
    // value is read.
    EXPECT_EQ(read_text_outcome<Settings>(R"({"autosave": true, "autosave": false})"), "duplicate field `autosave` at line 1 column 29");
    // In a parsed value the repetition is already gone: the parser kept the later one, so there is
    // nothing left to refuse.
    EXPECT_FALSE(read_value_or_die<Settings>(R"({"autosave": true, "autosave": false})").autosave);
}

TEST(Settings, ValuesAreCheckedForFormOnly)
{
    struct Case {
        std::string json;
        std::string failure;
    };
    // Values out of range and unknown languages pass here, such as a zoom of 300 or a spacing of
    // 12; it is validate_settings that refuses them. A whole number written as 100.0 fails,
    // because its type is floating point.
    const Case cases[] = {
        { R"({"displayZoom": 100.0})", "invalid type: floating point `100.0`, expected u16" },
        { R"({"displayZoom": 100})", "ok" },
        { R"({"measure": 255, "spacing": 12, "displayZoom": 300, "language": "xx"})", "ok" },
        { R"({"language": "", "theme": "nothing"})", "ok" },
        { R"({"theme": 5})", "invalid type: integer `5`, expected a string" },
        { R"({"autosave": null})", "invalid type: null, expected a boolean" },
        { R"({"shortcuts": null})", "invalid type: null, expected a map" },
        { R"({"shortcuts": []})", "invalid type: sequence, expected a map" },
        { R"({"exportVertical": {"de": "yes"}})", "invalid type: string \"yes\", expected a boolean" },
        { R"({"mode": "Writing"})", "unknown variant `Writing`, expected one of `writing`, `split`, `source`" },
        { R"({"writingFont": "Mono"})", "unknown variant `Mono`, expected one of `system`, `noto-sans`, `inter`, `noto-serif`, `mono`, `atkinson`, `pretendard`" },
        { R"({"selectionToolbar": {"never": {}}})", "ok" },
        { R"("x")", "invalid type: string \"x\", expected struct Settings" },
        { "5", "invalid type: integer `5`, expected struct Settings" },
        { "null", "invalid type: null, expected struct Settings" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_value_outcome<Settings>(c.json), c.failure) << c.json;
    // A variant without content takes an empty object from a parsed value but only null from text.
    // Column 31 is the space before the inner brace.
    EXPECT_EQ(read_text_outcome<Settings>(R"({"selectionToolbar": {"never": {}}})"), "invalid type: map, expected unit at line 1 column 31");
    EXPECT_EQ(read_text_outcome<Settings>(R"({"selectionToolbar": {"never": null}})"), "ok");
}

TEST(Settings, MapsKeepByteOrderNullShortcutsAndLaterValues)
{
    // Inside maps a repeated key is allowed even in text and the later value wins, unlike a
    // repeated field of the record itself.
    Settings s = read_text_or_die<Settings>(R"({"shortcuts": {"b.x": "mod+b", "a.y": null}, "exportTemplates": {"zh-Hans": "t", "de": "d", "de": "e"}})");
    ASSERT_EQ(s.shortcuts.size(), 2u);
    // The key is present with an empty optional, which is not the same as a missing key. It has to
    // survive writing too, as the round trip below checks.
    EXPECT_FALSE(s.shortcuts.at("a.y"));
    EXPECT_EQ(s.shortcuts.begin()->first, "a.y");
    EXPECT_EQ(s.export_templates.begin()->first, "de");
    EXPECT_EQ(s.export_templates.at("de"), "e");
    std::string written = write_settings(s);
    EXPECT_NE(written.find(R"("shortcuts":{"a.y":null,"b.x":"mod+b"},"exportTemplates":{"de":"e","zh-Hans":"t"},"exportVertical":{}})"), std::string::npos);
    EXPECT_EQ(written.substr(0, 45), R"({"language":"auto","restoreSession":true,"aut)");
    EXPECT_EQ(read_text_or_die<Settings>(written), s);
    EXPECT_EQ(settings_to_json(s)["shortcuts"]["a.y"], nullptr);
}

TEST(Settings, LoadCorrectionsSettleUnchosenValues)
{
    // Reads a record and corrects it in place, so the tests see what a caller has after loading
    // and not what the file said.
    auto corrected = [](const char* text) {
        Settings s = read_text_or_die<Settings>(text);
        apply_load_corrections(s);
        return s;
    };
    // One old name is replaced even though nothing says that the user chose it. "tavro" needs the
    // "themeChosen" flag to become "kavelu" and otherwise falls back to the default, while as the
    // dark theme it is replaced without a flag.
    EXPECT_EQ(corrected(R"({"theme": "github"})").theme, "sky");
    EXPECT_EQ(corrected(R"({"theme": "tavro", "themeChosen": true})").theme, "kavelu");
    EXPECT_EQ(corrected(R"({"theme": "tavro"})").theme, "paper");
    EXPECT_EQ(corrected(R"({"themeDark": "tavro"})").theme_dark, "kavelu");
    // Without its flag a stored spacing gives way to the default of 2; with the flag the 5 stays.
    EXPECT_EQ(corrected(R"({"spacing": 5})").spacing, 2);
    EXPECT_EQ(corrected(R"({"spacing": 5, "spacingChosen": true})").spacing, 5);
    EXPECT_FALSE(corrected(R"({"headingRules": true})").heading_rules);
}

namespace {

// Turns the result into one word to compare: "ok", or the subject of the refusal. It uses EXPECT
// because the ASSERT macros return without a value and do not compile in a function that returns a
// string.
std::string subject_of(const Settings& s)
{
    auto result = validate_settings(s);
    if (result)
        return "ok";
    EXPECT_EQ(result.error().message()->key(), "backend.invalid");
    return result.error().message()->labels().at("subject");
}

}

TEST(SettingsChecks, RangesAndLanguageNameTheirSubject)
{
    EXPECT_EQ(subject_of(default_settings()), "ok");
    struct Case {
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*change)(Settings&);
        const char* subject;
    };
    // Only the language has a subject of its own; the other refusals share one. Some cases stand
    // on both sides of a bound, such as 499 and 500 ms for autosave.
    const Case cases[] = {
        { [](Settings& s) { s.language = "xx"; }, "ui.language" },
        { [](Settings& s) { s.language = "pt-BR"; }, "ok" },
        { [](Settings& s) { s.autosave_ms = 499; }, "backend.settings" },
        { [](Settings& s) { s.autosave_ms = 500; }, "ok" },
        { [](Settings& s) { s.autosave_ms = 60001; }, "backend.settings" },
        { [](Settings& s) { s.display_zoom = 201; }, "backend.settings" },
        { [](Settings& s) { s.spacing = 9; }, "backend.settings" },
        { [](Settings& s) { s.sidebar_width = 179; }, "backend.settings" },
        { [](Settings& s) { s.measure = 50; }, "backend.settings" },
        { [](Settings& s) { s.measure = 60; }, "ok" },
        { [](Settings& s) { s.screenshot_shortcut = "S"; }, "backend.settings" },
        { [](Settings& s) { s.shortcuts["a"] = "s"; }, "backend.settings" },
        { [](Settings& s) { s.export_templates["de"] = ""; }, "backend.settings" },
        { [](Settings& s) { s.export_vertical["id|ms"] = true; }, "backend.settings" },
    };
    for (const auto& c : cases) {
        // A fresh record for each case, so that a change from an earlier one cannot cause the
        // refusal.
        Settings s = default_settings();
        c.change(s);
        EXPECT_EQ(subject_of(s), c.subject);
    }
}

TEST(SettingsChecks, ShortcutGrammar)
{
    // Modifiers come first and one key last, all in lower case. Shift alone is not enough, but alt
    // is. The plus key is written "plus", because the sign itself separates the parts, and no
    // modifier may appear twice.
    for (const char* good : { "mod+shift+s", "mod+alt+q", "mod+/", "mod+shift+`", "mod+shift+[", "mod+0", "alt+arrowleft", "mod+plus",
                              "mod+ctrl+alt+shift+arrowright", "ctrl+mod+space" })
        EXPECT_TRUE(validate_shortcuts({ { "cmd", good } })) << good;
    for (const char* bad : { "s", "shift+s", "shift+shift+s", "ctrl+shift+shift+s", "mod+S", "Control+s", "mod+f5", "mod+backspace",
                             "mod+", "mod++s", "mod+ ", "mod+\xC3\xA9", "mod+ctrl+alt+shift+ctrl+alt+shift+ctrl+alt+shift+x" })
        EXPECT_FALSE(validate_shortcuts({ { "cmd", bad } })) << bad;
    // A command without a shortcut is valid, but its id is still checked: 1 to 64 characters, with
    // dot and underscore allowed and space and slash refused.
    EXPECT_TRUE(validate_shortcuts({ { "format.bullet_list", std::nullopt } }));
    EXPECT_TRUE(validate_shortcuts({ { std::string(64, 'a'), std::nullopt } }));
    for (std::string id : { std::string(65, 'a'), std::string(), std::string("a b"), std::string("a/b") })
        EXPECT_FALSE(validate_shortcuts({ { id, std::nullopt } })) << id;
    std::map<std::string, std::optional<std::string>> many;
    // The limit is 256 entries. They all hold the same shortcut, so the check does not look for
    // two commands sharing one.
    for (int i = 0; i < 256; ++i)
        many["c" + std::to_string(i)] = "mod+k";
    EXPECT_TRUE(validate_shortcuts(many));
    many["c256"] = "mod+k";
    EXPECT_FALSE(validate_shortcuts(many));
}

TEST(SettingsChecks, ExportMapsAndHotkeys)
{
    // The same key passes for templates and fails for vertical export, so the two maps do not
    // share one rule for their keys.
    EXPECT_TRUE(validate_export_templates({ { "id|ms", "default" } }));
    EXPECT_FALSE(validate_export_vertical({ { "id|ms", true } }));
    // Key and template name may each have up to 32 characters.
    EXPECT_TRUE(validate_export_templates({ { std::string(32, 'a'), std::string(32, 'b') } }));
    EXPECT_FALSE(validate_export_templates({ { std::string(33, 'a'), "b" } }));
    EXPECT_FALSE(validate_export_templates({ { "de", std::string(33, 'b') } }));
    EXPECT_FALSE(validate_export_vertical({ { "d\xC3\xA9", true } }));
    std::map<std::string, std::string> templates;
    for (int i = 0; i < 64; ++i)
        templates["l" + std::to_string(i)] = "t";
    EXPECT_TRUE(validate_export_templates(templates));
    templates["l64"] = "t";
    EXPECT_FALSE(validate_export_templates(templates));
    // Accelerators have their own grammar: modifiers are capitalised and, unlike in the shortcuts
    // above, may repeat. Shift alone is again not enough.
    for (const char* good : { "Control+Alt+S", "Super+F1", "Shift+Control+Space", "Control+Control+S" })
        EXPECT_TRUE(is_valid_accelerator(good)) << good;
    for (const char* bad : { "S", "Shift+S", "Control+", "control+S", "Control+Alt", "Control+Ä", "Control+A-B" })
        EXPECT_FALSE(is_valid_accelerator(bad)) << bad;
    // "Control+" has 8 characters, so 57 more make 65 and fail, while 56 make 64 and pass. A key
    // of 56 letters is accepted, so key names are not compared with a fixed list.
    EXPECT_FALSE(is_valid_accelerator("Control+" + std::string(57, 'A')));
    EXPECT_TRUE(is_valid_accelerator("Control+" + std::string(56, 'A')));
}
