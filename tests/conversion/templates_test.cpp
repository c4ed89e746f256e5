/*
 * Checks the path from template JSON to the settings of a Word page. The readers must refuse
 * malformed records, the built-in list and the language table must hold the expected entries, and
 * resolve_export_template must merge a template, a language and a front-matter date into page
 * figures. Several tests walk a local table of cases and stream the case into the failure message,
 * so one run can report more than one broken row. ASSERT forms guard values that later lines use,
 * because a failed one leaves the test at once. The expected figures rest on the built-in tables,
 * so a change there needs a matching change here.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/template/builtin_templates.h"
#include "conversion/template/resolve_template.h"
#include "conversion/template/word_defaults.h"

namespace kavelu::conversion {
namespace {

TEST(TemplateRecord, RefusesWhatTheRecordDoesNotDefine)
{
    struct Case {
        const char* text;
        const char* refusal;
    };
    // Field names are matched with exact case, so `Size` does not pass for `size`. Types and
    // lengths are strict too: 2.0 is refused where an integer is due, three margins are too few,
    // and so is a numbering entry of one element. Null is refused for `notes` and `fonts`,
    // although the next test shows `margins` and `title` accepting it.
    const Case cases[] = {
        { R"({"size": 12, "size": 12})", "duplicate field `size`" },
        { R"({"Size": 12})", "unknown field `Size`" },
        { R"({"margins": [20, 20, 20]})", "invalid length 3" },
        { R"({"paper": "A4"})", "unknown variant `A4`" },
        { R"({"notes": null})", "invalid type: null" },
        { R"({"fonts": null})", "invalid type: null" },
        { R"({"size": "12"})", "invalid type: string \"12\"" },
        { R"({"pageNumbers": {"from": 2.0}})", "invalid type: floating point `2.0`" },
        { R"({"pageNumbers": {"from": -1}})", "invalid value: integer `-1`" },
        { R"({"pageNumbers": {"at": "Top"}})", "unknown variant `Top`" },
        { R"({"date": {"era": "gregory"}})", "unknown variant `gregory`" },
        { R"({"title": {"bold": null}})", "invalid type: null" },
        { R"({"title": {"align": "Center"}})", "unknown variant `Center`" },
        { R"({"headings": [{"font": {"latin": "A", "script": "B"}}]})", "unknown field `script`" },
        { R"({"numbering": [["decimal"]]})", "invalid length 1" },
        { "null", "invalid type: null" },
        { R"({} x)", "trailing characters" },
    };
    for (const auto& c : cases) {
        auto read = read_export_template(c.text);
        // The next line reads error(), which has a meaning only after a failed read, so success
        // must end the test here. The check itself is a substring search, which lets the message
        // carry more text around the expected phrase.
        ASSERT_FALSE(read) << c.text;
        EXPECT_NE(read.error().message.find(c.refusal), std::string::npos) << c.text << " gave " << read.error().text();
    }
}

TEST(TemplateRecord, ReadsEmptyNullAndArrayForms)
{
    auto empty = read_export_template(" {} \n");
    // GoogleTest evaluates the streamed text only when the check fails, so error() is not called
    // on a good result. The same rule lets `*r.date_text` stand in a message further down, where
    // the optional is expected to be empty.
    ASSERT_TRUE(empty) << empty.error().text();
    EXPECT_TRUE(empty->id.empty() && empty->notes.empty() && empty->headings.empty() && empty->numbering.empty());
    EXPECT_EQ(empty->fonts, FontSet {});
    EXPECT_FALSE(empty->paper || empty->margins || empty->size || empty->title || empty->page_numbers || empty->date || empty->rtl);

    // Null leaves an optional field absent, as if its name were missing. An empty object is
    // different: it creates the section and fills it with defaults, so `"pageNumbers": {}` gives a
    // centred number at the bottom edge with the format `{page}`.
    auto nulls = read_export_template(R"({"margins": null, "title": null, "size": 10.5, "date": {"dayFirst": null}, "pageNumbers": {}})");
    ASSERT_TRUE(nulls) << nulls.error().text();
    EXPECT_FALSE(nulls->margins || nulls->title);
    // An optional equals a plain value only when it holds one, so these three checks prove
    // presence as well as content.
    EXPECT_EQ(nulls->size, 10.5);
    EXPECT_EQ(nulls->date, DateStyle {});
    EXPECT_EQ(nulls->page_numbers, (PageNumbers { PageEdge::Bottom, Align::Center, "{page}", 1 }));

    auto style = read_template_text_style("{}");
    ASSERT_TRUE(style);
    EXPECT_EQ(*style, HeadingStyle {});
    // The comparison above would pass whichever default `bold` had. This line pins it to true, so
    // a heading style that leaves `bold` out still makes a bold heading.
    EXPECT_TRUE(style->bold);
    // The array form fills the fields by position, here size, bold, italic. Reordering them in the
    // reader would silently change the meaning of such arrays.
    auto array = read_template_text_style(R"([14, false, true])");
    ASSERT_TRUE(array) << array.error().text();
    EXPECT_EQ(array->size, 14);
    EXPECT_FALSE(array->bold);
    EXPECT_TRUE(array->italic);
    EXPECT_TRUE(read_export_template("[ ]"));
    // Builds an array of 23 elements, one string followed by 22 nulls, which must be refused,
    // while the empty array above is accepted like an empty object.
    std::string surplus = "[";
    for (int i = 0; i < 23; ++i)
        surplus += i ? ",null" : "\"id\"";
    EXPECT_FALSE(read_export_template(surplus + "]"));
    EXPECT_FALSE(read_fonts(R"({"latin": "A", "latin": "B"})"));
    EXPECT_TRUE(read_fonts(R"({"latin": null})"));
}

TEST(BuiltinTemplates, ListsEighteenInOrderAndFindsByExactId)
{
    auto list = list_export_templates();
    ASSERT_EQ(list.size(), 18u);
    // Both ends and three inner positions pin the order as well as the content. A template
    // inserted after `korea-report`, for example, would push the name expected at index 13 to
    // index 14 and fail here even if the count above were raised.
    EXPECT_EQ(list.front().id, "abnt");
    EXPECT_EQ(list.back().id, "business-memo");
    EXPECT_EQ(list[2].id, "korea-official");
    EXPECT_EQ(list[3].id, "korea-report");
    EXPECT_EQ(list[13].name, "党政机关公文（GB/T 9704）");
    // EXPECT_EQ on character pointers compares addresses, not text. Two separate calls must
    // therefore hand out the same stored id, and a version that copied the strings for each call
    // would fail.
    EXPECT_EQ(list_export_templates()[0].id.data(), list[0].id.data());

    ASSERT_NE(find_export_template("apa-7"), nullptr);
    EXPECT_EQ(find_export_template("apa-7")->name, "APA 7");
    // Ids match byte for byte, with no allowance for case or a leading blank. `default` is the id
    // of the language table tested below and must not be found among the templates.
    EXPECT_EQ(find_export_template("APA-7"), nullptr);
    EXPECT_EQ(find_export_template(" apa-7"), nullptr);
    EXPECT_EQ(find_export_template("default"), nullptr);

    for (const char* id : { "arabic-letter", "apa-7", "business-memo" })
        EXPECT_TRUE(find_export_template(id)->numbering.empty()) << id;
    for (const char* id : { "korea-official", "business-memo" })
        EXPECT_FALSE(find_export_template(id)->page_numbers) << id;
    for (const auto& t : export_templates()) {
        // Comparing has_value() with a test on the id makes these checks work both ways: the named
        // templates must differ from all the others, and no other may join them. The heading space
        // that china-gbt9704 lacks appears as -1, -1 in the table of resolved figures.
        EXPECT_EQ(t.heading_space.has_value(), t.id != "china-gbt9704") << t.id;
        EXPECT_EQ(t.rtl.has_value(), t.id == "arabic-letter") << t.id;
        EXPECT_EQ(t.pitch.has_value(), t.id == "japan-report" || t.id == "china-gbt9704") << t.id;
        EXPECT_FALSE(t.notes.empty()) << t.id;
    }
}

TEST(WordDefaults, HoldsTwentyLanguagesAndSixteenAlternates)
{
    const auto& table = default_word_template();
    EXPECT_EQ(table.id, "default");
    EXPECT_EQ(table.notes.size(), 5u);
    EXPECT_EQ(table.letter, (std::vector<std::string> { "US", "CA", "MX", "PH" }));
    EXPECT_EQ(table.languages.size(), 20u);
    EXPECT_EQ(table.alternates.size(), 16u);
    EXPECT_TRUE(table.languages.contains("default"));
    // Keys of this table are case-sensitive. Resolving a tag such as `EN-us` still works, as a
    // later test shows, but code that reads the table directly must bring the exact key.
    EXPECT_FALSE(table.languages.contains("EN"));
    EXPECT_FALSE(table.languages.contains("zh-hans"));
    EXPECT_EQ(table.alternates.at("Pretendard"), "Malgun Gothic");
    EXPECT_FALSE(table.languages.at("ja").rtl);
    EXPECT_TRUE(table.languages.at("he").rtl);

    // A missing `alternates`, a null `rtl` and a field repeated inside one language each refuse
    // the whole document.
    EXPECT_FALSE(read_word_defaults(R"({"id":"d","notes":[],"letter":[],"languages":{}})"));
    EXPECT_FALSE(read_word_defaults(R"({"id":"d","notes":[],"letter":[],"languages":{"en":{"rtl":null}},"alternates":{}})"));
    EXPECT_FALSE(read_word_defaults(R"({"id":"d","notes":[],"letter":[],"languages":{"en":{"size":12,"size":13}},"alternates":{}})"));
    // A repeated language key is treated differently from a repeated field: the document is
    // accepted and the later entry's tag is kept, here `x` and not the null before it.
    auto later = read_word_defaults(R"({"id":"d","notes":[],"letter":[],"languages":{"en":{"tag":null},"en":{"tag":"x"}},"alternates":{}})");
    ASSERT_TRUE(later) << later.error().text();
    EXPECT_EQ(later->languages.at("en").tag, "x");
}

// The page and body figures of every template on its own language.
TEST(ResolveTemplate, EveryTemplateOnItsOwnLanguage)
{
    // Margins run top, right, bottom, left in twips, which are twentieths of a point. `line` is a
    // multiple of normal spacing when `exact` is false and a fixed height when it is true. In the
    // last three columns -1 stands for an absent value, which differs from a real 0: apa-7 sets
    // its heading space to 0, while china-gbt9704 sets none.
    struct Case {
        const char* id;
        const char* lang;
        bool letter;
        std::int32_t margins[4];
        std::uint64_t half_points;
        double line;
        bool exact;
        std::uint32_t after;
        std::int32_t indent;
        std::int32_t space_before, space_after;
    };
    // A length in millimetres becomes twips by mm / 25.4 × 1440 with rounding: 30 mm is 1700.8, so
    // 1701, and 15 mm is 850.4, so 850. Indents can scale with the type size: 640 equals two
    // characters at 16 pt (2 × 16 × 20), and 210 equals one at 10.5 pt.
    const Case cases[] = {
        { "abnt", "pt-BR", false, { 1701, 1134, 1134, 1701 }, 24u, 1.5, false, 0u, 709, 360, 360 },
        { "gost", "ru", false, { 1134, 567, 1134, 1134 }, 28u, 1.5, false, 0u, 709, 240, 240 },
        { "korea-official", "ko", false, { 1701, 850, 850, 1134 }, 30u, 1.6, false, 0u, -1, 120, 0 },
        { "korea-report", "ko", false, { 1134, 1134, 1134, 1134 }, 22u, 1.6, false, 0u, -1, 240, 120 },
        { "thai-official", "th", false, { 1417, 1134, 1134, 1701 }, 32u, 1, false, 0u, 1417, 120, 0 },
        { "vietnam-nd30", "vi", false, { 1134, 850, 1134, 1701 }, 28u, 1, false, 120u, 720, 120, 120 },
        { "turkey-official", "tr", false, { 850, 850, 1134, 850 }, 24u, 1, false, 120u, 709, 120, 120 },
        { "indonesia-skripsi", "id", false, { 2268, 1701, 1701, 2268 }, 24u, 2, false, 0u, 709, 240, 240 },
        { "malaysia-thesis", "ms", false, { 1417, 1417, 1417, 2268 }, 24u, 1.5, false, 240u, -1, 240, 240 },
        { "din-5008", "de", false, { 2551, 1134, 1417, 1417 }, 22u, 1, false, 220u, -1, 220, 0 },
        { "france-admin", "fr", false, { 1417, 1417, 1417, 1417 }, 22u, 1.15, false, 120u, -1, 240, 120 },
        { "spain-academic", "es", false, { 1417, 1417, 1417, 1417 }, 24u, 1.5, false, 120u, 709, 240, 120 },
        { "japan-report", "ja", false, { 1417, 1417, 1417, 1417 }, 21u, 18, true, 0u, 210, 180, 0 },
        { "china-gbt9704", "zh-CN", false, { 2098, 1474, 1984, 1587 }, 32u, 28, true, 0u, 640, -1, -1 },
        { "taiwan-report", "zh-TW", false, { 1440, 1440, 1440, 1440 }, 24u, 1.5, false, 0u, 480, 120, 120 },
        { "arabic-letter", "ar", false, { 1417, 1417, 1417, 1417 }, 32u, 1.15, false, 120u, -1, 240, 120 },
        { "apa-7", "en", true, { 1440, 1440, 1440, 1440 }, 24u, 2.0, false, 0u, 720, 0, 0 },
        { "business-memo", "en", true, { 1440, 1440, 1440, 1440 }, 22u, 1, false, 220u, -1, 220, 0 },
    };
    // Rows are looked up by id, so their order is free, but the counts must agree. A new built-in
    // template therefore fails here until it has a row.
    ASSERT_EQ(std::size(cases), export_templates().size());
    for (const auto& c : cases) {
        const Template* t = find_export_template(c.id);
        ASSERT_NE(t, nullptr) << c.id;
        EXPECT_EQ(t->lang, c.lang);
        auto r = resolve_export_template(c.lang, t, std::nullopt);
        // Letter, 8.5 × 11 inches, is 12240 × 15840 twips, and A4, 210 × 297 mm, rounds to 11906 ×
        // 16838.
        EXPECT_EQ(r.page_width, c.letter ? 12240 : 11906) << c.id;
        EXPECT_EQ(r.page_height, c.letter ? 15840 : 16838) << c.id;
        EXPECT_EQ((std::vector<std::int32_t> { r.margin_top, r.margin_right, r.margin_bottom, r.margin_left }),
                  (std::vector<std::int32_t>(c.margins, c.margins + 4))) << c.id;
        EXPECT_EQ(r.size_half_points, c.half_points) << c.id;
        EXPECT_EQ(r.line_spacing, c.line) << c.id;
        EXPECT_EQ(r.exact_line, c.exact) << c.id;
        EXPECT_EQ(r.space_after, c.after) << c.id;
        EXPECT_EQ(r.first_line_indent.value_or(-1), c.indent) << c.id;
        EXPECT_EQ(r.heading_space ? static_cast<std::int32_t>(r.heading_space->first) : -1, c.space_before) << c.id;
        EXPECT_EQ(r.heading_space ? static_cast<std::int32_t>(r.heading_space->second) : -1, c.space_after) << c.id;
        EXPECT_EQ(r.rtl, std::string(c.id) == "arabic-letter" || std::string(c.lang) == "ar") << c.id;
        EXPECT_EQ(r.headings, t->headings) << c.id;
        EXPECT_EQ(r.numbering, t->numbering) << c.id;
        EXPECT_EQ(r.page_number_format.has_value(), t->page_numbers.has_value()) << c.id;
        // No date was passed, so no date line may appear, even for a template that has a date
        // style.
        EXPECT_FALSE(r.date_text) << c.id;
    }
}

TEST(ResolveTemplate, WithoutTemplateByLanguage)
{
    // Bare `en` is treated as American English, which gives Letter paper and the Word tag en-US.
    // The margin of 1080 twips is three quarters of an inch.
    auto en = resolve_export_template("en", nullptr, "2026-10-08");
    EXPECT_EQ(en.page_width, 12240);
    EXPECT_EQ(en.page_height, 15840);
    EXPECT_EQ(en.margin_top, 1080);
    EXPECT_EQ(en.margin_left, 1080);
    EXPECT_EQ(en.size_half_points, 24u);
    // This compares doubles exactly. 17/12 has no finite binary form, so the resolver must reach
    // the same quotient, and a rounded 1.4167 would fail.
    EXPECT_EQ(en.line_spacing, 17.0 / 12.0);
    EXPECT_FALSE(en.exact_line);
    EXPECT_EQ(en.space_after, 160u);
    EXPECT_EQ(en.align, Align::Start);
    EXPECT_FALSE(en.first_line_indent || en.heading_space || en.title || en.page_number_format || en.date_text);
    EXPECT_EQ(en.body_fonts, (Fonts { "Calibri", std::nullopt, std::nullopt }));
    EXPECT_EQ(en.code_fonts, (Fonts { "Consolas", std::nullopt, std::nullopt }));
    EXPECT_EQ(en.word_languages.latin, "en-US");
    EXPECT_FALSE(en.word_languages.east_asia || en.word_languages.complex || en.rtl);
    using Table = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(en.font_table, (Table { { "Calibri", "Arial" }, { "Consolas", "Menlo" } }));

    struct Case {
        const char* lang;
        bool letter;
        const char* latin;
        const char* east_asia;
        const char* complex;
    };
    // For Chinese the script decides before the region: zh-Hans-HK becomes zh-CN and zh-Hant-CN
    // becomes zh-TW, while zh-MO, with no script, goes by its region. Paper follows the region
    // separately, so zh-Hant-US is on Letter. Underscores and odd case are accepted. Extensions
    // and private-use parts do not count: the `Hant` after `x` is no script, and `1996` is a
    // variant, not a region. Tags without a Word language, such as `it`, leave all three slots
    // empty.
    const Case cases[] = {
        { "en-GB", false, "en-GB", nullptr, nullptr },
        { "en_GB", false, "en-GB", nullptr, nullptr },
        { "EN-us", true, "en-US", nullptr, nullptr },
        { "es-MX", true, "es-MX", nullptr, nullptr },
        { "fr-CA", true, "fr-CA", nullptr, nullptr },
        { "en-PH", true, "en-PH", nullptr, nullptr },
        { "es-419", false, "es-419", nullptr, nullptr },
        { "und", false, nullptr, nullptr, nullptr },
        { "it", false, nullptr, nullptr, nullptr },
        { "eng", false, nullptr, nullptr, nullptr },
        { "zh", false, "en-US", "zh-CN", nullptr },
        { "zh-SG", false, "en-US", "zh-CN", nullptr },
        { "zh-Hans-HK", false, "en-US", "zh-CN", nullptr },
        { "zh-TW", false, "en-US", "zh-TW", nullptr },
        { "zh-MO", false, "en-US", "zh-TW", nullptr },
        { "zh-Hant-CN", false, "en-US", "zh-TW", nullptr },
        { "zh-Hant-US", true, "en-US", "zh-TW", nullptr },
        { "ar-SA", false, "en-US", nullptr, "ar-SA" },
        { "th-u-nu-thai", false, "en-US", nullptr, "th-TH" },
        { "ja-x-foo-Hant", false, "en-US", "ja-JP", nullptr },
        { "de-1996", false, "de-DE", nullptr, nullptr },
    };
    // Maps an absent tag to the word `none`, so that a nullptr in the table and an empty optional
    // meet as equal, printable strings.
    auto text = [](const std::optional<std::string>& t) { return t ? *t : std::string("none"); };
    for (const auto& c : cases) {
        auto r = resolve_export_template(c.lang, nullptr, std::nullopt);
        EXPECT_EQ(r.page_width, c.letter ? 12240 : 11906) << c.lang;
        EXPECT_EQ(text(r.word_languages.latin), c.latin ? c.latin : "none") << c.lang;
        EXPECT_EQ(text(r.word_languages.east_asia), c.east_asia ? c.east_asia : "none") << c.lang;
        EXPECT_EQ(text(r.word_languages.complex), c.complex ? c.complex : "none") << c.lang;
    }

    auto ja = resolve_export_template("ja", nullptr, std::nullopt);
    EXPECT_EQ(ja.body_fonts, (Fonts { "Calibri", "Yu Mincho", std::nullopt }));
    EXPECT_EQ(ja.heading_fonts, (Fonts { "Calibri", "Yu Gothic", std::nullopt }));
    EXPECT_EQ(ja.title_fonts, ja.heading_fonts);
    // Code text has its own Latin face but shares the East Asian one with the body: Yu Mincho
    // here, not the Yu Gothic of the headings.
    EXPECT_EQ(ja.code_fonts, (Fonts { "Consolas", "Yu Mincho", std::nullopt }));
    auto ko = resolve_export_template("ko", nullptr, std::nullopt);
    EXPECT_EQ(ko.body_fonts, (Fonts { "Pretendard", "Pretendard", std::nullopt }));
    EXPECT_EQ(ko.title_fonts, ko.body_fonts);
    EXPECT_EQ(ko.code_fonts, (Fonts { "Consolas", "Pretendard", std::nullopt }));
    auto ar = resolve_export_template("ar-SA", nullptr, std::nullopt);
    EXPECT_TRUE(ar.rtl);
    EXPECT_EQ(ar.size_half_points, 28u);
    EXPECT_EQ(ar.body_fonts, (Fonts { "Calibri", std::nullopt, "Sakkal Majalla" }));
    // A script subtag is enough to turn the direction: ms-Arab runs right to left, plain ms does
    // not.
    EXPECT_TRUE(resolve_export_template("ms-Arab", nullptr, std::nullopt).rtl);
    EXPECT_FALSE(resolve_export_template("ms", nullptr, std::nullopt).rtl);
    EXPECT_EQ(resolve_export_template("th", nullptr, std::nullopt).size_half_points, 32u);
    EXPECT_EQ(resolve_export_template("und", nullptr, std::nullopt).size_half_points, 24u);
}

TEST(ResolveTemplate, FontTableOfTheChineseGovernmentTemplate)
{
    auto r = resolve_export_template("zh-CN", find_export_template("china-gbt9704"), std::nullopt);
    using Table = std::vector<std::pair<std::string, std::string>>;
    // The vector comparison fixes both the order and the absence of repeats. 仿宋 serves headings
    // and code alike yet has one row, and 黑体 and 楷体 come last although none of the font sets
    // checked below names them.
    EXPECT_EQ(r.font_table, (Table { { "Times New Roman", "" }, { "仿宋", "STFangsong" }, { "宋体", "STSong" },
                                     { "Consolas", "Menlo" }, { "黑体", "STHeiti" }, { "楷体", "STKaiti" } }));
    EXPECT_EQ(r.heading_fonts, (Fonts { "Times New Roman", "仿宋", std::nullopt }));
    EXPECT_EQ(r.title_fonts, (Fonts { "Times New Roman", "宋体", std::nullopt }));
    EXPECT_EQ(r.code_fonts, (Fonts { "Consolas", "仿宋", std::nullopt }));
    EXPECT_EQ(r.page_number_align, Align::Outside);
    EXPECT_EQ(r.page_number_format, "— {page} —");
}

// The date line by the rules a language would give, for the front-matter date 2026-10-08.
TEST(ResolveTemplate, DateLines)
{
    // The three fields are the digits, the calendar and whether the day comes first. Passing them
    // as the fourth argument replaces what the language table would supply, so the rows below test
    // the date writing apart from that table.
    const DateRules latin;
    const DateRules day_first { "latn", "gregory", true };
    const DateRules thai { "latn", "buddhist", false };
    const DateRules thai_digits { "thai", "buddhist", false };
    const DateRules saudi { "arab", "islamic-umalqura", false };
    const DateRules egypt { "arab", "gregory", false };
    const DateRules persian { "arabext", "gregory", false };
    struct Case {
        const char* id;
        const char* lang;
        const DateRules& rules;
        const char* date;
        const char* expected;
    };
    // Buddhist years add 543, so 2026 becomes 2569. Republic of China years subtract 1911 with no
    // lower limit: 1911 gives 0 and 1900 gives -11. The Buddhist calendar keeps the template's
    // month names, but the Hijri one replaces French names with Arabic ones and adds a suffix.
    // Day-first order changes apa-7 and leaves the all-numeric gost alone. Quotes, wide spaces and
    // a time part are dropped before reading. 2026-02-31 is accepted because the day is not held
    // against the length of its month.
    const Case cases[] = {
        { "abnt", "pt-BR", latin, "2026-10-08", "8 de outubro de 2026" },
        { "gost", "ru", latin, "2026-10-08", "08.10.2026" },
        { "gost", "ru", latin, "2026-03-08", "08.03.2026" },
        { "korea-report", "ko", latin, "2026-10-08", "2026. 10. 8." },
        { "thai-official", "th", thai, "2026-10-08", "8 ตุลาคม 2569" },
        { "thai-official", "th-u-nu-thai", thai_digits, "2026-10-08", "๘ ตุลาคม ๒๕๖๙" },
        { "apa-7", "th", thai, "2026-10-08", "October 8, 2569" },
        { "vietnam-nd30", "vi", latin, "2026-10-08", "ngày 08 tháng 10 năm 2026" },
        { "vietnam-nd30", "vi", latin, "2026-02-03", "ngày 03 tháng 02 năm 2026" },
        { "japan-report", "ja", latin, "2026-10-08", "2026年10月8日" },
        { "taiwan-report", "zh-TW", latin, "2026-10-08", "中華民國115年10月8日" },
        { "taiwan-report", "zh-TW", latin, "1911-10-08", "中華民國0年10月8日" },
        { "taiwan-report", "zh-TW", latin, "1900-10-08", "中華民國-11年10月8日" },
        { "apa-7", "en-US", latin, "2026-10-08", "October 8, 2026" },
        { "apa-7", "en-GB", day_first, "2026-10-08", "8 October 2026" },
        { "gost", "en-GB", day_first, "2026-10-08", "08.10.2026" },
        { "arabic-letter", "ar", latin, "2026-10-08", "8/10/2026" },
        { "arabic-letter", "ar-EG", egypt, "2026-10-08", "٨/١٠/٢٠٢٦" },
        { "arabic-letter", "ar-SA", saudi, "2026-10-08", "٢٧/٤/١٤٤٨ هـ" },
        { "france-admin", "ar-SA", saudi, "2026-10-08", "٢٧ ربيع الآخر ١٤٤٨ هـ" },
        { "vietnam-nd30", "fa", persian, "2026-01-08", "ngày ۰۸ tháng ۰۱ năm ۲۰۲۶" },
        { "apa-7", "en-GB", day_first, " '2026-10-08' ", "8 October 2026" },
        { "apa-7", "en-GB", day_first, "\"2026-10-08T09:30:00+09:00\"", "8 October 2026" },
        { "apa-7", "en-GB", day_first, "\u30002026-10-08\u2003", "8 October 2026" },
        { "apa-7", "en-GB", day_first, "2026-02-31", "31 February 2026" },
        { "apa-7", "en-GB", day_first, "2026-+2-03", "3 February 2026" },
    };
    for (const auto& c : cases) {
        auto r = resolve_export_template(c.lang, find_export_template(c.id), c.date, c.rules);
        EXPECT_EQ(r.date_text.value_or("none"), c.expected) << c.id << " " << c.lang << " " << c.date;
    }
    // The month must lie in 1 to 12 and the day in 1 to 31, each two places wide. In `2026-10-0é`
    // the last letter takes two bytes in UTF-8, so the tenth byte falls inside it, and code that
    // takes the first ten bytes has to cope with a split character.
    for (const char* bad : { "2026-1-8", "2026/10/08", "2026-13-01", "2026-00-10", "2026-10-32", "2026-10-0\u00e9", "",
                             "2026--10-8", "2026-+-08", "-2026-10-8", "2026-1a-08" }) {
        auto r = resolve_export_template("en-GB", find_export_template("apa-7"), bad, day_first);
        EXPECT_FALSE(r.date_text) << bad << " gave " << *r.date_text;
    }
    // A date line needs both a date and a template. Either one alone gives none.
    EXPECT_FALSE(resolve_export_template("de", find_export_template("din-5008"), std::nullopt).date_text);
    EXPECT_FALSE(resolve_export_template("de", nullptr, "2026-10-08").date_text);
    auto vietnam = resolve_export_template("vi", find_export_template("vietnam-nd30"), "2026-10-08");
    EXPECT_EQ(vietnam.date_align, Align::End);
    EXPECT_TRUE(vietnam.date_italic);
    // The suffix is a space and two Arabic characters of two UTF-8 bytes each, hence five bytes
    // after an empty string.
    EXPECT_EQ(push_hijri_suffix("x"), "x \u0647\u0640");
    EXPECT_EQ(push_hijri_suffix("").size(), 5u);
}

// The same through the language table's own digits, calendars and day order.
TEST(ResolveTemplate, DateLinesByTheLanguageTable)
{
    struct Case {
        const char* id;
        const char* lang;
        const char* expected;
    };
    // These calls leave the rules out, so the language tag alone supplies them. en-GB and en-AU
    // put the day first, en and en-US do not. en_GB keeps the month first, although the same
    // spelling yields the Word tag en-GB: the lookup of date rules does not take the underscore
    // form. Plain ar writes Western digits, while ar-EG and ar-SA write Arabic ones.
    const Case cases[] = {
        { "abnt", "pt-BR", "8 de outubro de 2026" },
        { "gost", "ru", "08.10.2026" },
        { "korea-report", "ko", "2026. 10. 8." },
        { "thai-official", "th", "8 ตุลาคม 2569" },
        { "thai-official", "th-u-nu-thai", "๘ ตุลาคม ๒๕๖๙" },
        { "apa-7", "th", "October 8, 2569" },
        { "vietnam-nd30", "vi", "ngày 08 tháng 10 năm 2026" },
        { "japan-report", "ja", "2026年10月8日" },
        { "taiwan-report", "zh-TW", "中華民國115年10月8日" },
        { "apa-7", "en", "October 8, 2026" },
        { "apa-7", "en-US", "October 8, 2026" },
        { "apa-7", "en-GB", "8 October 2026" },
        { "business-memo", "en-AU", "8 October 2026" },
        { "apa-7", "en_GB", "October 8, 2026" },
        { "arabic-letter", "ar", "8/10/2026" },
        { "arabic-letter", "ar-EG", "٨/١٠/٢٠٢٦" },
        { "arabic-letter", "ar-SA", "٢٧/٤/١٤٤٨ هـ" },
        { "din-5008", "de", "08.10.2026" },
        { "china-gbt9704", "zh-CN", "2026年10月8日" },
    };
    for (const auto& c : cases) {
        auto r = resolve_export_template(c.lang, find_export_template(c.id), "2026-10-08");
        EXPECT_EQ(r.date_text.value_or("none"), c.expected) << c.id << " " << c.lang;
    }
    EXPECT_EQ(resolve_export_template("th-u-nu-thai", nullptr, std::nullopt).digits, "thai");
    EXPECT_EQ(resolve_export_template("en_GB", nullptr, std::nullopt).digits, "latn");
}

// Every template on languages other than its own: the template's page wins, the
// language keeps its Word tags, digits and calendar.
TEST(ResolveTemplate, EveryTemplateOnOtherLanguages)
{
    for (const auto& t : export_templates()) {
        auto own = resolve_export_template(t.lang, &t, "2026-10-08");
        // `en` alone would give Letter paper, so an A4 template staying at 11906 wide shows that
        // the template wins. The other tags bring in foreign digits, calendars and fonts.
        for (const char* lang : { "en", "en-GB", "ar-SA", "th-u-nu-thai", "zh-TW", "ja" }) {
            auto r = resolve_export_template(lang, &t, "2026-10-08");
            std::string where = t.id + " on " + lang;
            EXPECT_EQ(r.page_width, own.page_width) << where;
            EXPECT_EQ(r.margin_left, own.margin_left) << where;
            EXPECT_EQ(r.size_half_points, own.size_half_points) << where;
            EXPECT_EQ(r.body_fonts.latin, own.body_fonts.latin) << where;
            ASSERT_TRUE(r.date_text) << where;
            std::string_view lang_view = lang;
            // Searching bytes is sound here, because in UTF-8 no byte of a multi-byte character
            // falls in the ASCII range. Arabic and Thai digits therefore cannot match.
            bool ascii_digits = r.date_text->find_first_of("0123456789") != std::string::npos;
            if (lang_view == "ar-SA") {
                // The Hijri suffix is expected on every template, including the one that counts in
                // Republic of China years, so for ar-SA the language's calendar overrides the
                // template's era.
                EXPECT_TRUE(r.date_text->ends_with(" \u0647\u0640")) << where << ": " << *r.date_text;
                EXPECT_TRUE(r.rtl) << where;
                EXPECT_EQ(r.word_languages.complex, "ar-SA") << where;
            }
            if (lang_view == "ar-SA" || lang_view == "th-u-nu-thai")
                EXPECT_FALSE(ascii_digits) << where << ": " << *r.date_text;
            else
                EXPECT_TRUE(ascii_digits) << where << ": " << *r.date_text;
            if (lang_view == "zh-TW")
                EXPECT_EQ(r.word_languages.east_asia, "zh-TW") << where;
            // The four characters are the Thai digits 2, 5, 6, 9, the Buddhist year for 2026. A
            // template with the Roc era keeps its own year count under Thai, so it is left out.
            // `t.date` is read unchecked, which requires every built-in template to have a date
            // style.
            if (lang_view == "th-u-nu-thai" && t.date->era != Era::Roc)
                EXPECT_NE(r.date_text->find("\u0E52\u0E55\u0E56\u0E59"), std::string::npos) << where << ": " << *r.date_text;
            // A direction set by the template wins over the language. arabic-letter thus stays
            // right to left on `en`, and the rest turn only for ar-SA.
            EXPECT_EQ(r.rtl, t.rtl.value_or(lang_view == "ar-SA")) << where;
        }
    }
}

TEST(ResolveTemplate, ConversionsRoundAndSaturate)
{
    // Halves round away from zero, NaN and negatives become 0 in the unsigned forms, and values
    // beyond the range stop at its ends. Converting an out-of-range double to an integer is
    // undefined in C++, so the limits have to be applied before the cast.
    EXPECT_EQ(rounded_u64(24.5), 25u);
    EXPECT_EQ(rounded_u64(-3), 0u);
    EXPECT_EQ(rounded_u64(std::nan("")), 0u);
    EXPECT_EQ(rounded_u64(1e30), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(rounded_i32(-2.5), -3);
    EXPECT_EQ(rounded_i32(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(rounded_i32(-1e12), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(rounded_u32(1e12), std::numeric_limits<std::uint32_t>::max());

    // The reader accepts such figures as they are, and the limits apply only on resolving. The
    // negative indent comes out as a present 0, not as an absent value.
    auto huge = read_export_template(R"({"size": 1e300, "margins": [-1e20, 1e20, 0, 0], "indentChars": -2, "after": -1})");
    ASSERT_TRUE(huge);
    auto r = resolve_export_template("en", &*huge, std::nullopt);
    EXPECT_EQ(r.size_half_points, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(r.margin_top, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(r.margin_right, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(r.first_line_indent, 0);
    EXPECT_EQ(r.space_after, 0u);
}

}
}
