// The publish presets: reading one text, the twelve checks, the built-in table, and
// the stop of the engine's creation on a broken built-in text.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "publish/preset.h"
#include "startup/create_engine.h"
#include "support/scratch.h"

namespace kavelu::publish {
namespace {

using records::ImageStrategy;
using Json = nlohmann::ordered_json;

// Covers the publish presets from their JSON texts to the table the engine uses. Reading one text
// refuses bad syntax, unknown or repeated keys and wrong types; parsing a table of texts also
// applies the checks on the values and names the failing preset and field. The tests change one
// thing in a built-in text and compare the exact message, then compare the built-in table with
// presets built in code. Presets are compared in serialized form where a readable difference
// helps. The last test swaps a broken text in and expects the creation of the engine to stop the
// process.
std::string written(const Preset& preset) { return records::write_value(preset)->dump(); }

// The message a text is refused with, or "" when it reads.
std::string refusal(const std::string& text)
{
    auto read = read_preset(text);
    return read ? std::string() : read.error().text();
}

// The list in the reader's message for an unknown top-level key. The comparison is exact, so a key
// added, renamed or moved in the reader has to be changed here in the same position.
std::string all_keys()
{
    return "`id`, `name_key`, `ready`, `image_default`, `image_allowed`, `image_fallback`, `embed_budget`, `output`, "
           "`inline_styles`, `strip`, `allow_tags`, `allow_attrs`, `links`, `keep_link_hosts`, `headings`, `tables`, "
           "`code`, `math`, `footnotes`, `tasks`, `alerts`, `ruby`, `theme`, `themes`, `cjk`, `limits`, `preview`, "
           "`layout`, `declare_ai`, `notion_callouts`";
}

// Covers reading alone. Texts without an id or name still read here, because the checks on values
// belong to parsing a table and are tested further down.
TEST(PresetReader, RefusesWhatIsNotAPresetAndReadsTheRest)
{
    // Columns count from 1 and point at the last character read when the error was found. In the
    // first case the brace is column 1, the opening quote 2 and the twelve letters of inline_style
    // 3 to 14, so the closing quote gives 15. Changing the spacing of a text therefore changes its
    // expected message.
    struct Case {
        std::string text;
        // Left empty for a text that must read. These cases mark the accepted edge next to a
        // refused one, such as 0 and the largest 64-bit value beside -1 and 1.5 for embed_budget.
        std::string refusal;
    } cases[] = {
        { R"({"inline_style": true})", "unknown field `inline_style`, expected one of " + all_keys() + " at line 1 column 15" },
        { R"({"autospace": true})", "unknown field `autospace`, expected one of " + all_keys() + " at line 1 column 12" },
        { R"({"links": "keep", "links": "text"})", "duplicate field `links` at line 1 column 25" },
        { R"({"embed_budget": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 19" },
        { R"({"embed_budget": 1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 20" },
        { R"({"embed_budget": 0})", "" },
        { R"({"embed_budget": 18446744073709551615})", "" },
        { R"({"ready": "yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 15" },
        { R"({"theme": null})", "invalid type: null, expected struct Theme at line 1 column 14" },
        { R"({"math": "Text"})", "unknown variant `Text`, expected one of `mathml`, `svg`, `image`, `text` at line 1 column 15" },
        { R"({"math": "text"} x)", "trailing characters at line 1 column 18" },
        { R"("wechat")", "invalid type: string \"wechat\", expected struct Preset at line 1 column 8" },
        { R"({"strip": {"style_block": true}})", "unknown field `style_block`, expected one of `style_blocks`, `ids`, `classes`, `positions`, `scripts` at line 1 column 24" },
        { R"({"headings": {"max_level": 3, "max_level": 4}})", "duplicate field `max_level` at line 1 column 41" },
        { R"({"headings": {"collapse_to": null}})", "" },
        { R"({"code": {"block": "Mono"}})", "unknown variant `Mono`, expected one of `styled`, `mono`, `image`, `text` at line 1 column 25" },
        { R"({"code": {"block": {"mono": null}}})", "" },
        { R"({"theme": {"palette": "named"}})", "invalid type: unit variant, expected newtype variant at line 1 column 29" },
        { R"({"theme": {"palette": {"named": "ink"}}})", "" },
        { R"({"theme": {"palette": 5}})", "expected value at line 1 column 23" },
        { R"({"theme": {"palette": {}}})", "expected value at line 1 column 24" },
        { R"({"theme": {"palette": "Print"}})", "unknown variant `Print`, expected one of `print`, `window`, `named` at line 1 column 29" },
        { R"({"theme": {"palette": {"Named": "ink"}}})", "unknown variant `Named`, expected one of `print`, `window`, `named` at line 1 column 30" },
        { R"({"theme": {"palette": {"named": 1}}})", "invalid type: integer `1`, expected a string at line 1 column 33" },
        { R"({"theme": {"palette": {"named": null}}})", "invalid type: null, expected a string at line 1 column 36" },
        { R"({"theme": {"palette": {"print": 0}}})", "invalid type: integer `0`, expected unit at line 1 column 33" },
        { R"({"theme": {"palette": {"print": {}}}})", "invalid type: map, expected unit at line 1 column 32" },
        { R"({"theme": {"palette": {"print": null, "window": null}}})", "expected value at line 1 column 36" },
        { R"({"theme": {"palette": {"print": nul}}})", "expected ident at line 1 column 36" },
        { R"({"theme": {"palette": {"print": null)", "EOF while parsing an object at line 1 column 36" },
        { R"({"theme": {"palette": {"print": null}}})", "" },
        { R"({"limits": {"image_px": 4294967296}})", "invalid value: integer `4294967296`, expected u32 at line 1 column 34" },
        { R"({"limits": {"title": -1}})", "invalid value: integer `-1`, expected u64 at line 1 column 23" },
        { R"({"limits": {"html_bytes": 0, "image_types": null}})", "" },
        { R"({"allow_attrs": {"a": ["href"], "a": ["title"]}})", "duplicate field `a` at line 1 column 35" },
        { R"({"image_allowed": ["embed", "Steps"]})", "unknown variant `Steps`, expected one of `embed`, `steps`, `keep-url` at line 1 column 35" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.text), c.refusal) << c.text;
}

TEST(PresetReader, ValuesAKeyLeavesOutAreTheDefaultsAndOrderChangesNothing)
{
    // Gives three keys and leaves the rest to the defaults of the Preset type. The expected preset
    // is built from the same defaults, so the comparison shows that the reader adds none of its
    // own.
    auto minimal = read_preset(R"({"id": "x", "name_key": "ui.publishX", "output": "markdown"})");
    ASSERT_TRUE(minimal) << minimal.error().text();
    Preset expected;
    expected.id = "x";
    expected.name_key = "ui.publishX";
    expected.output = PresetOutput::Markdown;
    EXPECT_EQ(written(*minimal), written(expected));
    // The comparison above would still hold if a default changed in the type, so the defaults that
    // matter are also written out here as literal values.
    EXPECT_TRUE(minimal->ready);
    EXPECT_EQ(minimal->image_allowed, (std::vector { ImageStrategy::Embed, ImageStrategy::Steps, ImageStrategy::KeepUrl }));
    EXPECT_EQ(minimal->image_default, ImageStrategy::Embed);
    EXPECT_EQ(minimal->embed_budget, 25'165'824u);
    EXPECT_EQ(minimal->math, MathForm::Text);
    EXPECT_EQ(minimal->preview, (Preview { 816, 96 }));

    // A section written empty is the section left out.
    EXPECT_EQ(read_preset(R"({"strip": {}, "limits": {}})").value(), Preset {});
    // An enumeration value can be written as a string or as an object with one key. For a value
    // that carries no data the object holds null; a named palette holds its name.
    EXPECT_EQ(read_preset(R"({"code": {"block": {"mono": null}}})")->code.block, CodeBlock::Mono);
    EXPECT_EQ(read_preset(R"({"theme": {"palette": {"named": "ink"}}})")->theme.palette, Palette::named("ink"));
    EXPECT_EQ(read_preset(R"({"theme": {"palette": {"window": null}}})")->theme.palette.kind, Palette::Kind::Window);

    // Reverses the top-level keys of the built-in texts; nested objects keep their order. Both
    // versions must read to equal presets.
    for (const auto& entry : builtin_preset_texts()) {
        // Needs the order-keeping JSON type. The default one sorts its keys, and the reversed
        // object would come out in the same order as the original.
        Json reversed = Json::object();
        Json forward = Json::parse(entry.text);
        std::vector<std::pair<std::string, Json>> members;
        for (const auto& member : forward.items())
            members.emplace_back(member.key(), member.value());
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            reversed[it->first] = it->second;
        EXPECT_EQ(read_preset(reversed.dump()).value(), read_preset(entry.text).value()) << entry.id;
    }
}

// A built-in text with one change, read and checked under its id.
std::string check_of_changed(const std::string& id, const std::function<void(Json&)>& change)
{
    for (const auto& entry : builtin_preset_texts()) {
        if (entry.id != id)
            continue;
        Json text = Json::parse(entry.text);
        change(text);
        // The entry keeps its original id even when the change touches the id inside the text.
        // That makes a mismatch between the two visible, and the message names the entry's id.
        std::vector<PresetText> table { { entry.id, text.dump() } };
        auto parsed = parse_presets(table);
        return parsed ? std::string() : parsed.error().text();
    }
    // Matches no expected refusal, so a misspelled id in a case fails the test instead of passing
    // as a preset without errors.
    return "no such preset";
}

// Most refusals sit next to an accepted neighbour that shows where the rule ends. For the preview,
// 199 and 2001 are refused as widths and 200 is accepted; at width 200 a padding of 99 leaves 2
// and passes, while 100 on both sides leaves nothing and is refused.
TEST(PresetChecks, EachCheckRefusesAChangedBuiltInText)
{
    // Some rules join two fields. An empty tag list is refused for gdocs but accepted once ready
    // is false. The section layout of wechat needs the section tag, which is first in its list and
    // is what erase(0) removes, and its data-kavelu attribute. Turning links into text clashes
    // with the endnotes of wechat, while gdocs, which does not set endnotes, accepts it.
    struct Case {
        // The preset is part of the case, since the same change can be refused for one and
        // accepted for another. Dropping embed from the allowed strategies fails for zhihu because
        // its default strategy is embed.
        std::string id;
        // Gets the parsed text of the preset and edits it in place; the rest of the text stays
        // valid, so the refusal comes from this one change.
        std::function<void(Json&)> change;
        // Holds the complete message, which ends with the field the check is about and not with
        // the value that failed. It is empty where the changed preset must still be accepted.
        std::string refusal;
    } cases[] = {
        { "wechat", [](Json& p) { p["id"] = "Wechat"; }, "publish preset wechat: id" },
        { "wechat", [](Json& p) { p["name_key"] = "ui.publis"; }, "publish preset wechat: name_key" },
        { "wechat", [](Json& p) { p["name_key"] = "ui.Publish"; }, "publish preset wechat: name_key" },
        { "wechat", [](Json& p) { p["name_key"] = "ui.publish"; }, "" },
        { "zhihu", [](Json& p) { p["image_allowed"] = { "steps", "keep-url" }; }, "publish preset zhihu: image_default" },
        { "gdocs", [](Json& p) { p["image_fallback"] = "keep-url"; }, "publish preset gdocs: image_fallback" },
        { "gdocs", [](Json& p) { p["headings"]["max_level"] = 0; }, "publish preset gdocs: headings" },
        { "gdocs", [](Json& p) { p["headings"]["max_level"] = 7; }, "publish preset gdocs: headings" },
        { "zhihu", [](Json& p) { p["headings"]["collapse_to"] = 4; }, "publish preset zhihu: headings" },
        { "zhihu", [](Json& p) { p["headings"]["collapse_to"] = 0; }, "publish preset zhihu: headings" },
        { "wechat", [](Json& p) { p["theme"]["palette"] = { { "named", "dusk" } }; }, "publish preset wechat: theme.palette" },
        { "wechat", [](Json& p) { p["theme"]["palette"] = { { "named", "ink" } }; }, "" },
        { "wechat", [](Json& p) { p["themes"] = { "simple", "dusk" }; }, "publish preset wechat: themes" },
        { "wechat", [](Json& p) { p["themes"] = Json::array(); }, "" },
        { "gdocs", [](Json& p) { p["preview"] = { { "width", 199 }, { "padding", 20 } }; }, "publish preset gdocs: preview" },
        { "gdocs", [](Json& p) { p["preview"] = { { "width", 2001 }, { "padding", 20 } }; }, "publish preset gdocs: preview" },
        { "gdocs", [](Json& p) { p["preview"] = { { "width", 200 }, { "padding", 99 } }; }, "" },
        { "gdocs", [](Json& p) { p["preview"] = { { "width", 200 }, { "padding", 100 } }; }, "publish preset gdocs: preview" },
        { "gdocs", [](Json& p) { p["allow_tags"] = Json::array(); }, "publish preset gdocs: allow_tags" },
        { "gdocs", [](Json& p) { p["allow_tags"] = Json::array(); p["ready"] = false; }, "" },
        { "notion", [](Json& p) { p["inline_styles"] = true; }, "" },
        { "gdocs", [](Json& p) { p["allow_attrs"] = { { "a", { "href" } } }; }, "publish preset gdocs: allow_attrs" },
        { "gdocs", [](Json& p) { p["allow_attrs"] = { { "td", { "style" } } }; }, "" },
        { "wechat", [](Json& p) { p["allow_attrs"]["section"] = { "class" }; }, "publish preset wechat: layout" },
        { "wechat", [](Json& p) { p["allow_tags"].erase(0); }, "publish preset wechat: layout" },
        { "wechat", [](Json& p) { p["links"] = "text"; }, "publish preset wechat: footnotes" },
        { "gdocs", [](Json& p) { p["links"] = "text"; }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_of_changed(c.id, c.change), c.refusal) << c.id << " case expecting \"" << c.refusal << "\"";

    // The entry and the text agree on the id, so the refusal is about its form: the underscore is
    // not accepted, whereas the hyphen in word-mail is.
    std::vector<PresetText> odd_id { { "we_chat", R"({"id": "we_chat", "name_key": "ui.publishX", "output": "files"})" } };
    EXPECT_EQ(parse_presets(odd_id).error().text(), "publish preset we_chat: id");
}

TEST(PresetChecks, TheTableRefusesARepeatedIdAndATextOfAnotherEntry)
{
    auto texts = builtin_preset_texts();
    std::vector<PresetText> twice { texts[0], texts[0] };
    EXPECT_EQ(parse_presets(twice).error().text(), "publish preset wechat: duplicate id");
    // The text is valid by itself but belongs to another entry. The message names zhihu, the
    // entry, and not the wechat id found in the text.
    std::vector<PresetText> other { { "zhihu", texts[0].text } };
    EXPECT_EQ(parse_presets(other).error().text(), "publish preset zhihu: id");
    // Whitespace after the closing brace is allowed, so the first entry passes and the message
    // names the second, whose extra comma is refused.
    std::vector<PresetText> garbage { { "wechat", texts[0].text + "\n \t\r\n" }, { "zhihu", texts[1].text + "," } };
    auto refused = parse_presets(garbage);
    ASSERT_FALSE(refused);
    // Compares just the beginning, because the line and column that follow depend on the length of
    // the built-in text.
    EXPECT_TRUE(refused.error().text().starts_with("publish preset zhihu: trailing characters at line ")) << refused.error().text();
}

// Sets the two identifying fields and leaves the others at their defaults. The expectations below
// therefore list just where a destination differs from the defaults.
Preset destination(std::string id, std::string name_key)
{
    Preset p;
    p.id = std::move(id);
    p.name_key = std::move(name_key);
    return p;
}

// The values every web-editor destination shares.
void editor_values(Preset& p)
{
    // Applied to wechat, zhihu, gdocs and word-mail. The Markdown, image and files destinations
    // keep the defaults for these three settings.
    p.tasks = Tasks::Glyph;
    p.alerts = Alerts::Quote;
    p.ruby = Ruby::Parens;
}

// The order counts, as presets are compared in serialized form. The section tag has to stay first:
// a case in the checks test removes the first tag to break the section layout.
const std::vector<std::string> ListW { "section", "p", "br", "h1", "h2", "h3", "strong", "b", "em", "i", "u", "s",
    "del", "sup", "sub", "mark", "code", "pre", "span", "a", "ul", "ol", "li", "blockquote", "table", "thead",
    "tbody", "tr", "th", "td", "img", "hr" };
// The wechat list without section, u, mark and span.
const std::vector<std::string> ListZ { "p", "br", "h1", "h2", "h3", "strong", "b", "em", "i", "s", "del", "sup",
    "sub", "code", "pre", "a", "ul", "ol", "li", "blockquote", "table", "thead", "tbody", "tr", "th", "td", "img",
    "hr" };
// The wechat list without section, but with h4 to h6 and div. It serves both gdocs and word-mail,
// so a change here affects two expectations.
const std::vector<std::string> ListG { "p", "br", "h1", "h2", "h3", "h4", "h5", "h6", "strong", "b", "em", "i", "u",
    "s", "del", "sup", "sub", "mark", "code", "pre", "span", "a", "ul", "ol", "li", "blockquote", "table", "thead",
    "tbody", "tr", "th", "td", "img", "hr", "div" };
// The data-kavelu attribute on section belongs to the section layout; replacing it is refused by
// the layout check.
const AllowedAttributes MapW { { "*", { "style" } }, { "section", { "data-kavelu" } }, { "a", { "href" } },
    { "img", { "src", "alt", "width", "height" } }, { "ol", { "start" } }, { "td", { "colspan", "rowspan" } },
    { "th", { "colspan", "rowspan" } } };
// Has no entry for the star key, so style is listed for the elements that may carry it: pre, code,
// table, th and td.
const AllowedAttributes MapZ { { "a", { "href" } }, { "img", { "src", "alt", "width", "height" } },
    { "ol", { "start" } }, { "pre", { "style" } }, { "code", { "class", "style" } }, { "table", { "style" } },
    { "th", { "style", "colspan", "rowspan" } }, { "td", { "style", "colspan", "rowspan" } } };
// Adds dir beside style under the star key; a code block set in monospace is written as a
// paragraph with dir="ltr".
const AllowedAttributes MapG { { "*", { "style", "dir" } }, { "a", { "href" } },
    { "img", { "src", "alt", "width", "height" } }, { "ol", { "start" } }, { "td", { "colspan", "rowspan" } },
    { "th", { "colspan", "rowspan" } } };

TEST(BuiltinPresets, AreTheSevenDestinationsInTableOrderWithTheirValues)
{
    using S = ImageStrategy;
    // Filled in the order of the built-in table, because the comparison at the end goes by
    // position. A new destination has to be inserted at the same place in both.
    std::vector<Preset> expected;

    Preset wechat = destination("wechat", "ui.publishWechat");
    editor_values(wechat);
    // The default strategy must be among the allowed ones. Embed is not allowed here, so the
    // default has to be moved to steps along with the list.
    wechat.image_default = S::Steps;
    wechat.image_allowed = { S::Steps, S::KeepUrl };
    wechat.image_fallback = S::Steps;
    wechat.allow_tags = ListW;
    wechat.allow_attrs = MapW;
    wechat.links = Links::Footnotes;
    wechat.keep_link_hosts = { "mp.weixin.qq.com" };
    // The deepest level kept and the level deeper headings collapse to. The second may not exceed
    // the first: the checks refuse 4 beside a maximum of 3.
    wechat.headings = { 3, 3 };
    wechat.code.wrap = CodeWrap::PreWrap;
    wechat.math = MathForm::Svg;
    wechat.footnotes = Footnotes::Endnotes;
    wechat.themes = { "simple", "ink", "teal", "orange", "night" };
    // Filled by position, so a field inserted in the type would shift the values. The same figures
    // are the limits in the preflight tests: 32 characters of title, 120 of digest, 1080 pixels of
    // width, 1048576 bytes for a picture, 1000000 for the article and 20000 characters of text.
    wechat.limits = { 32, 120, 1080, 1048576, 1000000, 20000, std::vector<std::string> { "image/png", "image/jpeg", "image/gif" }, true };
    wechat.preview = { 677, 20 };
    wechat.layout = PresetLayout::Sections;
    wechat.declare_ai = true;
    expected.push_back(wechat);

    Preset zhihu = destination("zhihu", "ui.publishZhihu");
    editor_values(zhihu);
    // Goes with the class attribute that the zhihu map allows on code.
    zhihu.strip.classes = false;
    zhihu.allow_tags = ListZ;
    zhihu.allow_attrs = MapZ;
    zhihu.headings = { 3, 3 };
    zhihu.math = MathForm::Image;
    zhihu.footnotes = Footnotes::Endnotes;
    zhihu.preview = { 690, 20 };
    expected.push_back(zhihu);

    Preset gdocs = destination("gdocs", "ui.publishGdocs");
    editor_values(gdocs);
    gdocs.allow_tags = ListG;
    gdocs.allow_attrs = MapG;
    gdocs.code.block = CodeBlock::Mono;
    gdocs.math = MathForm::Image;
    gdocs.limits.title = 255;
    expected.push_back(gdocs);

    // Writes Markdown, so it gets neither a tag list nor an attribute map. The check for an empty
    // tag list does not refuse it.
    Preset notion = destination("notion", "ui.publishNotion");
    notion.image_default = S::Steps;
    notion.image_allowed = { S::Steps, S::KeepUrl };
    notion.image_fallback = S::Steps;
    notion.output = PresetOutput::Markdown;
    notion.preview = { 708, 24 };
    expected.push_back(notion);

    Preset word_mail = destination("word-mail", "ui.publishWordMail");
    editor_values(word_mail);
    word_mail.allow_tags = ListG;
    word_mail.allow_attrs = MapG;
    word_mail.math = MathForm::Mathml;
    word_mail.limits.html_bytes = 102400;
    word_mail.preview = { 680, 20 };
    expected.push_back(word_mail);

    Preset long_image = destination("long-image", "ui.publishLongImage");
    // Embed is the default strategy too, so this one-entry list needs no change to image_default.
    long_image.image_allowed = { S::Embed };
    long_image.output = PresetOutput::Image;
    long_image.theme.fonts = Fonts::Inherit;
    expected.push_back(long_image);

    Preset static_site = destination("static-site", "ui.publishStaticSite");
    static_site.image_allowed = { S::Embed };
    static_site.output = PresetOutput::Files;
    static_site.preview = { 720, 32 };
    expected.push_back(static_site);

    const auto& presets = builtin_presets();
    // Stops the test on a different number of presets, since the loop below indexes both lists
    // with the same counter.
    ASSERT_EQ(presets.size(), expected.size());
    for (std::size_t i = 0; i < presets.size(); ++i)
        EXPECT_EQ(written(presets[i]), written(expected[i])) << expected[i].id;
    // Repeated calls return the same table and not a copy, so a pointer obtained from a lookup
    // points into it. The next expectation compares such a pointer with the third element.
    EXPECT_EQ(&builtin_presets(), &presets);
    EXPECT_EQ(find_ready_preset("gdocs"), &presets[2]);
    // Lookup is by exact case, and a miss gives a null pointer that callers have to test for.
    EXPECT_EQ(find_ready_preset("Gdocs"), nullptr);
    EXPECT_EQ(paste_target_names("word-mail"), "Word・郵件");
    // A destination without paste target names of its own gets its id back.
    EXPECT_EQ(paste_target_names("long-image"), "long-image");
}

TEST(BuiltinPresetsDeathTest, ABrokenBuiltInTextStopsTheEngineAtItsCreation)
{
    // In this style the test binary is started again for the child process, which runs this test
    // from its beginning up to the death statement, instead of continuing from a fork of a process
    // that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto folder = testing::make_temporary_folder("kavelu-presets");
    // The block runs in the child process, so the replaced texts do not reach the tests that
    // follow in this one. The replacement must come before the engine is created, as creation is
    // where the texts are checked. The fallback chosen is one wechat allows as a strategy, which
    // shows that being allowed is not enough for a fallback. The message is matched against the
    // child's error output.
    EXPECT_DEATH(
        {
            auto table = builtin_preset_texts();
            Json broken = Json::parse(table[0].text);
            broken["image_fallback"] = "keep-url";
            table[0].text = broken.dump();
            replace_builtin_preset_texts(table);
            (void)startup::create_engine(folder / "data", nullptr);
        },
        "the bundled publish presets are valid: publish preset wechat: image_fallback");
    // Runs in the parent after the child has ended, and removes the folder the parent made for
    // itself.
    std::filesystem::remove_all(folder);
}

}
}
