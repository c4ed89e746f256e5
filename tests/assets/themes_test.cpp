// User themes through the requests, over real theme folders in a temporary data
// folder: which folders are themes, what of a manifest, a style sheet and font files
// is kept or refused, the reply's font budget, the scoping of style sheets and the
// duplicate of the theme on screen.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "documents/support/session.h"
#include "themes/color_check.h"
#include "themes/css_scoping.h"
#include "themes/duplicate_theme.h"

namespace kavelu::testing {

namespace {

// The shape of a theme's "problem" when single parts of it are refused while the rest stays in
// use. The detail is the list of refused parts, joined with a comma and a space.
nlohmann::json fields_problem(const std::string& detail)
{
    // The doubled braces matter: nlohmann reads a list of two-element lists that start with a
    // string as an object, while a single pair on its own would become an array.
    return { { "key", "backend.themeFields" }, { "values", { { "detail", detail } } } };
}

}

// Each test writes folders below the session's data folder and then asks for the list, so what is
// checked is the reply to a request and not the return value of an inner function. Listings made
// after a change on disk must show that change, since several tests write, list and write again.
class Themes : public DocumentSession {
protected:
    std::filesystem::path themes() const { return root / "data" / "themes"; }

    // Writes the manifest and returns the folder, so that a caller can add a style sheet or fonts
    // to the path in the same statement. A second call with the same id replaces the manifest,
    // which the test of broken manifests relies on.
    std::filesystem::path theme(const std::string& id, const std::string& manifest = "{}")
    {
        auto folder = themes() / id;
        std::filesystem::create_directories(folder);
        put(folder / "theme.json", manifest);
        return folder;
    }

    static void put(const std::filesystem::path& path, const std::string& bytes)
    {
        // Parent folders are made here, so a test can write straight to a "fonts" subfolder that
        // does not exist yet.
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps bytes such as \xff as they are. The stream is a temporary, closed at
        // the end of the statement, so the file is complete before the next request reads it.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    nlohmann::json list() { return ask({ { "type", "themes" } }); }

    // Asks for a new listing on every call and searches it by id. A theme that is not listed comes
    // back as JSON null, which tests compare with nullptr; calling at() on that null throws and so
    // fails the test.
    nlohmann::json listed(const std::string& id)
    {
        for (const auto& entry : list())
            if (entry.at("id") == id)
                return entry;
        return nullptr;
    }

    // The reply is the new folder's name as a string, or an error object when no name is free.
    // Tokens default to an empty object, because a default json value would be sent as null.
    nlohmann::json duplicate(const std::string& name, nlohmann::json tokens = nlohmann::json::object())
    {
        return ask({ { "type", "duplicateTheme" }, { "name", name }, { "tokens", std::move(tokens) } });
    }
};

TEST_F(Themes, OnlyFoldersNamedLikeIdsWithAManifestAreThemes)
{
    // The first three ids hold a leading dot, a space and an inner dot, and are left out. Letters
    // outside ASCII, digits, underscore and dash are accepted.
    for (auto id : { ".hidden", "a b", "a.b", "café", "Ocean_2-b", "晴空" })
        theme(id);
    std::filesystem::create_directories(themes() / "no-manifest");
    put(themes() / "plain-file", "{}");
    // The byte \xff occurs nowhere in UTF-8. Such a manifest takes the folder out of the list
    // altogether, unlike one that is readable text but wrong JSON, which is listed with a problem.
    put(themes() / "bad-utf8" / "theme.json", "{\"name\": \"\xff\"}");
    // A link to a theme folder counts as a theme of its own under the link's name, so both names
    // are expected below.
    std::filesystem::create_directory_symlink(theme("linked-target"), themes() / "linked");

    std::set<std::string> ids;
    for (const auto& entry : list())
        ids.insert(entry.at("id"));
    EXPECT_EQ(ids, (std::set<std::string> { "café", "Ocean_2-b", "晴空", "linked-target", "linked" }));

    // A missing themes folder is an empty list and not an error.
    std::filesystem::remove_all(themes());
    EXPECT_EQ(list(), nlohmann::json::array());
}

TEST_F(Themes, AnEmptyManifestGivesABareThemeAndNamesAreTrimmedAndCut)
{
    theme("ocean");
    // With nothing in the manifest the name falls back to the folder's id. Every field is still
    // present with an empty value, so this comparison also fails when a field is added to the
    // reply.
    EXPECT_EQ(listed("ocean"), (nlohmann::json {
        { "id", "ocean" }, { "name", "ocean" }, { "dark", false }, { "tokens", nlohmann::json::object() },
        { "fonts", { { "interface", "" }, { "writing", "" }, { "code", "" } } }, { "faces", nlohmann::json::array() },
        { "css", "" }, { "problem", nullptr } }));
    // Only the outer spaces go; the three inside the name stay. The unknown key "extra" is ignored
    // whatever it holds.
    theme("deep", R"({"name": "  Deep   Sea  ", "dark": true, "extra": [1, {"x": 2}]})");
    EXPECT_EQ(listed("deep").at("name"), "Deep   Sea");
    EXPECT_EQ(listed("deep").at("dark"), true);
    // 70 characters go in and 60 come out: the ten x and the first 50 of the 60 e.
    theme("long", R"({"name": ")" + std::string(10, 'x') + std::string(60, 'e') + "\"}");
    EXPECT_EQ(listed("long").at("name"), std::string(10, 'x') + std::string(50, 'e'));
    // The limit counts characters, not bytes: each 晴 takes three bytes, so 60 of them are 180
    // bytes. Trimming comes before cutting, or the three leading spaces would use up places and
    // leave only 57. The lambda builds the text because std::string can repeat only a single char.
    theme("wide", R"({"name": ")" + std::string(3, ' ') + [] { std::string s; for (int i = 0; i < 70; ++i) s += "晴"; return s; }() + "\"}");
    EXPECT_EQ(listed("wide").at("name").get<std::string>().size(), 60u * 3);
}

TEST_F(Themes, AManifestThatDoesNotReadIsListedWithItsPlace)
{
    struct Case {
        const char* manifest;
        const char* position;
    } cases[] = {
        { R"({"name": 5})", " at line 1 column " },
        { R"({"dark": "yes"})", " at line 1 column " },
        { "{\n  \"name\": \"a\",\n}", " at line 3 column " },
        { R"({"name": "a", "name": "b"})", " at line 1 column " },
        { R"({"fonts": {"code": "x", "code": "y"}})", " at line 1 column " },
        { R"({"tokens": {"ink": 1}})", " at line 1 column " },
    };
    for (const auto& c : cases) {
        // The same folder is used again for each case, so the list holds one theme whose manifest
        // is replaced every time.
        theme("broken", c.manifest);
        auto entry = listed("broken");
        ASSERT_TRUE(entry.is_object()) << c.manifest;
        EXPECT_EQ(entry.at("name"), "broken");
        // This key stands for a manifest refused as a whole; the theme then shows its id as its
        // name and has no tokens. A manifest that reads but holds refused values gets
        // "backend.themeFields" instead.
        EXPECT_EQ(entry.at("problem").at("key"), "backend.themeManifest") << c.manifest;
        EXPECT_NE(entry.at("problem").at("values").at("detail").get<std::string>().find(c.position), std::string::npos)
            << c.manifest << ": " << entry.at("problem");
        EXPECT_EQ(entry.at("tokens"), nlohmann::json::object());
    }
}

TEST_F(Themes, TokensAndFontsPassTheirChecksOrAreNamed)
{
    // Leading dashes are stripped from a token's name before it is checked, so "----x" becomes "x"
    // and "--" becomes an empty name, which is refused. A name may have 40 characters but not 41,
    // and capitals are refused. Values are trimmed, then checked as colours.
    nlohmann::json tokens = {
        { "--accent", "#0969da" }, { "ink", "red" }, { "Bar", "#fff" }, { "prose-h6", "  #777777 " },
        { "----x", "rgb(1 2 3 / 50%)" }, { std::string(41, 'a'), "#000" }, { std::string(40, 'b'), "#000" },
        { "--", "#000" }, { "hue", "hsl(1deg 2% 3%)" }, { "accent", "#111" },
    };
    theme("mixed", nlohmann::json({ { "tokens", tokens }, { "fonts", { { "writing", "Georgia; x" }, { "code", "a(b)" }, { "interface", "Inter, 'Noto Sans SC', sans-serif" } } } }).dump());
    auto entry = listed("mixed");
    // "accent" comes after "--accent" in byte order and wins.
    EXPECT_EQ(entry.at("tokens"), (nlohmann::json { { "accent", "#111" }, { "prose-h6", "#777777" }, { "x", "rgb(1 2 3 / 50%)" }, { std::string(40, 'b'), "#000" } }));
    // The detail starts with a comma because the first refused name is the empty one left of "--".
    // Names follow in the byte order of the manifest's keys, and "fonts" stands once for each
    // refused family list, here twice.
    EXPECT_EQ(entry.at("problem"), fields_problem(", Bar, " + std::string(41, 'a') + ", hue, ink, fonts, fonts"));
    // A refused family list is answered as an empty string and does not affect the other two.
    EXPECT_EQ(entry.at("fonts"), (nlohmann::json { { "interface", "Inter, 'Noto Sans SC', sans-serif" }, { "writing", "" }, { "code", "" } }));
}

TEST_F(Themes, ColoursAndFamilyListsAreCheckedExactly)
{
    // Hex colours have 3, 4, 6 or 8 digits. For the functions only the characters between the
    // parentheses are judged, not their number or meaning, so "rgb()" passes.
    for (auto colour : { "#abc", "#abcd", "#aabbcc", "#aabbccdd", " #fff ", "rgb(0, 0, 0)", "rgba(0 0 0 / 50%)", "hsl(210, 50%, 40%)", "rgb()", "transparent", "currentColor" })
        EXPECT_TRUE(themes::is_css_color(colour)) << colour;
    // Matching is exact in case, so "RGB" and "currentcolor" fail. Named colours other than the
    // accepted keywords fail too, as do units, minus signs and semicolons inside the parentheses.
    for (auto other : { "#abcde", "red", "RGB(0,0,0)", "hsl(210deg 50% 40%)", "rgb(-1,0,0)", "currentcolor", "var(--x)", "rgb(1;x)" })
        EXPECT_FALSE(themes::is_css_color(other)) << other;
    // Up to 64 characters may stand between the parentheses.
    EXPECT_TRUE(themes::is_css_color("rgb(" + std::string(64, '1') + ")"));
    EXPECT_FALSE(themes::is_css_color("rgb(" + std::string(65, '1') + ")"));
    for (auto family : { "Inter, 'Noto Sans SC', sans-serif", "\"思源 宋体\"", "My_Font-2" })
        EXPECT_TRUE(themes::is_font_family_list(family)) << family;
    // A semicolon would end the CSS declaration and a brace would open a block, so a list holding
    // either is refused. An empty list is refused as well.
    for (auto family : { "", "Georgia; x", "a(b)", "x:y", "Inter.var", "a{b" })
        EXPECT_FALSE(themes::is_font_family_list(family)) << family;
    // The longest list accepted has 200 characters.
    EXPECT_TRUE(themes::is_font_family_list(std::string(200, 'a')));
    EXPECT_FALSE(themes::is_font_family_list(std::string(201, 'a')));
}

TEST_F(Themes, TheStyleSheetIsScopedUpToItsSizeLimit)
{
    std::string rule = "h1 { color: #123 }\n";
    // The rule has 19 bytes, so 131053 spaces bring the file to exactly 131072 bytes, which is 128
    // KiB.
    std::string at_limit = rule + std::string(131072 - rule.size(), ' ');
    put(theme("fits") / "theme.css", at_limit);
    // The sheet is written anew and not copied: the selector gets its prefix, the missing
    // semicolon is added and the padding is gone.
    EXPECT_EQ(listed("fits").at("css"), "[data-theme='fits'] .ProseMirror h1 {\n  color: #123;\n}\n");
    EXPECT_EQ(listed("fits").at("problem"), nullptr);
    // One byte over the limit drops the whole sheet, even though the extra byte is only a space,
    // and the file is named as the problem.
    put(theme("over") / "theme.css", at_limit + " ");
    EXPECT_EQ(listed("over").at("css"), "");
    EXPECT_EQ(listed("over").at("problem"), fields_problem("theme.css"));
    // The single byte \xe9 is Latin-1 and not valid UTF-8. The sheet is left out as above, but
    // here no problem is reported.
    put(theme("latin1") / "theme.css", "h1 { content: \"\xe9\" }");
    EXPECT_EQ(listed("latin1").at("css"), "");
    EXPECT_EQ(listed("latin1").at("problem"), nullptr);
}

TEST_F(Themes, NothingIsReadThroughALinkOrFromAPipe)
{
    // The target holds a rule that would be accepted, so an empty "css" below shows that the link
    // was not followed, and not that its content was refused.
    auto outside = write_file("outside.css", "h1 { color: #123 }");
    auto folder = theme("links");
    std::filesystem::create_symlink(outside, folder / "theme.css");
    std::filesystem::create_directories(folder / "real-fonts");
    put(folder / "real-fonts" / "Inter.woff2", "wOF2");
    // Here the fonts folder is a link to a folder with a usable font, while "font-link" below has
    // a real folder with a linked file. Both must give no faces.
    std::filesystem::create_directory_symlink(folder / "real-fonts", folder / "fonts");
    auto piped = theme("piped");
    // Opening a pipe for reading waits until someone writes to it, so a request that opened this
    // one would never answer.
    ASSERT_EQ(::mkfifo((piped / "theme.css").c_str(), 0600), 0);
    std::filesystem::create_symlink(outside, themes() / "linked-manifest");
    std::filesystem::create_directories(themes() / "manifest-link");
    std::filesystem::create_symlink(outside, themes() / "manifest-link" / "theme.json");

    auto entry = listed("links");
    EXPECT_EQ(entry.at("css"), "");
    EXPECT_EQ(entry.at("faces"), nlohmann::json::array());
    EXPECT_EQ(listed("piped").at("css"), "");
    // A linked manifest counts as no manifest: the folder is not listed at all, not even with a
    // problem.
    EXPECT_EQ(listed("manifest-link"), nullptr);
    auto fonts = theme("font-link") / "fonts";
    std::filesystem::create_directories(fonts);
    std::filesystem::create_symlink(outside, fonts / "Inter.woff2");
    EXPECT_EQ(listed("font-link").at("faces"), nlohmann::json::array());
}

TEST_F(Themes, FacesAreWoff2FilesNamedAfterTheirFamily)
{
    auto fonts = theme("faces") / "fonts";
    // Each file ends with its own name, so the data URL expected below shows which one was taken.
    // If "Inter.WOFF2" were accepted too, its face would carry other bytes and fail that check.
    for (auto name : { "Inter.woff2", "Inter.WOFF2", "Inter.var.woff2", "My Font.woff2" })
        put(fonts / name, std::string("wOF2") + name);
    // One byte over 4 MiB. The next test has faces of exactly 4 MiB filled with a single letter,
    // so it is the size and not the content that keeps this one out.
    put(fonts / "Huge.woff2", std::string(4194305, 'x'));
    std::set<std::string> families;
    auto entry = listed("faces");
    for (const auto& face : entry.at("faces")) {
        families.insert(face.at(0));
        if (face.at(0) == "Inter")
            EXPECT_EQ(face.at(1), "data:font/woff2;base64,d09GMkludGVyLndvZmYy");
    }
    EXPECT_EQ(families, (std::set<std::string> { "Inter", "My Font" }));
    // Font files passed over for their name or size are not reported.
    EXPECT_EQ(entry.at("problem"), nullptr);

    auto many = theme("many") / "fonts";
    for (int index = 0; index < 11; ++index)
        put(many / ("Face" + std::to_string(index) + ".woff2"), "wOF2");
    // Of eleven usable files eight are carried.
    EXPECT_EQ(listed("many").at("faces").size(), 8u);
}

TEST_F(Themes, OneReplyCarriesAtMost24MiBOfFonts)
{
    std::string four_mib(4 << 20, 'f');
    // The budget counts the bytes of the files and not their longer base64 form, or six of these
    // would not fit into 24 MiB.
    for (int index = 0; index < 7; ++index)
        put(theme("big" + std::to_string(index)) / "fonts" / "Big.woff2", four_mib);
    put(theme("small") / "fonts" / "Small.woff2", "wOF2");
    std::size_t faces = 0;
    std::vector<std::string> short_of_fonts;
    for (const auto& entry : list()) {
        faces += entry.at("faces").size();
        if (entry.at("problem") == fields_problem("fonts")) {
            short_of_fonts.push_back(entry.at("id"));
            // A theme past the budget is still listed, only without its faces. If the small theme
            // comes before the sixth big one, it takes 4 bytes, which leaves room for five big
            // faces and leaves two big themes short. If it comes after six big ones, it is short
            // itself, along with the seventh.
            EXPECT_EQ(entry.at("faces"), nlohmann::json::array());
        }
    }
    // Six faces of 4 MiB fill the budget exactly, so whichever order the folders come
    // in, six faces are carried and the two themes past the budget say so.
    EXPECT_EQ(faces, 6u);
    EXPECT_EQ(short_of_fonts.size(), 2u);
}

TEST_F(Themes, AtMostAHundredFoldersAreReadAndThemesAreSortedByName)
{
    for (int index = 0; index < 105; ++index)
        theme("t" + std::to_string(index));
    // The five folders over the limit are left out without an error.
    EXPECT_EQ(list().size(), 100u);
    std::filesystem::remove_all(themes());
    // The ids run against the names, so sorting by id would give x, y, z and fail.
    theme("z", R"({"name": "beta"})");
    theme("y", R"({"name": "Émile"})");
    theme("x", R"({"name": "alpha"})");
    std::vector<std::string> ids;
    for (const auto& entry : list())
        ids.push_back(entry.at("id"));
    EXPECT_EQ(ids, (std::vector<std::string> { "x", "z", "y" }));
}

TEST_F(Themes, ADuplicateGetsAFreeFolderWithItsManifestAndStarterSheet)
{
    EXPECT_EQ(duplicate("Copy of Night", { { "ink", "#e4e5e1" }, { "accent", "#8fae86" }, { "bar", "#1e2124" } }), "Copy-of-Night");
    EXPECT_EQ(duplicate("Copy of Night"), "Copy-of-Night-2");
    // A plain file takes a name just as a folder does, so the search goes on from 3 to 4.
    put(themes() / "Copy-of-Night-3", "a file, not a folder");
    EXPECT_EQ(duplicate("Copy of Night"), "Copy-of-Night-4");
    // Keys are written in byte order, not in the order of the request, with two spaces of
    // indentation and no line break at the end.
    EXPECT_EQ(read_file(themes() / "Copy-of-Night" / "theme.json"),
              "{\n  \"dark\": false,\n  \"name\": \"Copy of Night\",\n  \"tokens\": {\n    \"accent\": \"#8fae86\",\n"
              "    \"bar\": \"#1e2124\",\n    \"ink\": \"#e4e5e1\"\n  }\n}");
    EXPECT_EQ(read_file(themes() / "Copy-of-Night-2" / "theme.json"), "{\n  \"dark\": false,\n  \"name\": \"Copy of Night\",\n  \"tokens\": {}\n}");
    EXPECT_EQ(read_file(themes() / "Copy-of-Night" / "theme.css").size(), 100u);
    // The starter sheet goes through the same scoping as a sheet written by the user, and one rule
    // is left of it.
    EXPECT_EQ(listed("Copy-of-Night").at("css"), "[data-theme='Copy-of-Night'] .ProseMirror h1 {\n  letter-spacing: -0.01em;\n}\n");

    // The quote and the line break after the word each become a dash, hence two in a row, while
    // the characters at both ends leave nothing behind.
    EXPECT_EQ(duplicate(" \"Quoted\"\nline 晴 "), "Quoted--line-晴");
    // The name in the manifest is only trimmed; its quotes and line break survive being written
    // and read again.
    EXPECT_EQ(listed("Quoted--line-晴").at("name"), "\"Quoted\"\nline 晴");

    std::filesystem::remove_all(themes());
    // Takes "theme" and "theme-2" to "theme-99". The folders are empty and so no themes, yet their
    // names count as taken.
    for (int index = 1; index <= 99; ++index)
        std::filesystem::create_directories(themes() / (index == 1 ? std::string("theme") : "theme-" + std::to_string(index)));
    EXPECT_EQ(duplicate("???"), (nlohmann::json { { "error", { { "code", "Localized" }, { "message",
        { { "key", "backend.themeNamesTaken" }, { "values", { { "name", "theme" } } } } } } } }));
    // When no name is free, nothing is written into a folder that was already there.
    EXPECT_TRUE(std::filesystem::is_empty(themes() / "theme-99"));
}

TEST_F(Themes, SlugsKeepLettersAndDigits)
{
    // Each refused character becomes one dash, dashes at the ends are dropped, and only then is
    // the slug cut to 40 characters. That is why 39 letters, a space and "b" end in a dash: the
    // cut takes away the "b" after the trimming is done. A name with nothing left becomes "theme".
    struct Case {
        std::string name;
        std::string slug;
    } cases[] = {
        { "Copy of Night", "Copy-of-Night" }, { "Copy of  Night", "Copy-of--Night" }, { "  Sky!  ", "Sky" },
        { "Copy of 晴空", "Copy-of-晴空" }, { "???", "theme" }, { "", "theme" },
        { std::string(50, 'a'), std::string(40, 'a') }, { std::string(39, 'a') + " b", std::string(39, 'a') + "-" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(themes::theme_slug(c.name), c.slug) << c.name;
}

TEST_F(Themes, RevealMakesTheFolderAndAnswersItsPath)
{
    std::filesystem::remove_all(themes());
    EXPECT_EQ(ask({ { "type", "revealThemes" } }), themes().string());
    EXPECT_TRUE(std::filesystem::is_directory(themes()));
}

TEST(ThemeScoping, HostileSheetsKeepOnlyScopedTypography)
{
    // What is refused goes in different sizes. A bad value drops only its declaration, so "width"
    // survives next to "javascript:x"; a bad part of a selector list drops the whole rule; a rule
    // left without declarations is not written. An at-rule runs to the end of the next block, so
    // "@import" takes the h1 rule after it along. Values with a backslash are refused, since CSS
    // escapes can spell a word without showing its letters.
    struct Case {
        std::string sheet;
        std::string scoped;
    } cases[] = {
        { "/* headings */\nh1, h2.title { Letter-Spacing: -0.01em; color: #123; background: url(x.png) }\n"
          "@media print { p { color: red } }\np::first-line { font-variant: small-caps; position: absolute }\n",
          "[data-theme='ocean'] .ProseMirror h1, [data-theme='ocean'] .ProseMirror h2.title {\n  letter-spacing: -0.01em;\n  color: #123;\n}\n"
          "[data-theme='ocean'] .ProseMirror p::first-line {\n  font-variant: small-caps;\n}\n" },
        { "", "" },
        { "/* only */ /* comments */", "" },
        { "h1 { color: red", "" },
        { "h1 { color: red } /* p { color: blue }", "[data-theme='ocean'] .ProseMirror h1 {\n  color: red;\n}\n" },
        { "h1 { } h2 { position: fixed }", "" },
        { ":root { color: red } html:ROOT p { color: red } & p { color: red } > p { color: red } * { color: red }", "" },
        { "a[href^=x] { color: red } h1,, h2 { color: red } p:has(img) { color: red }", "[data-theme='ocean'] .ProseMirror p:has(img) {\n  color: red;\n}\n" },
        { "a[title='x'] { color: red }", "[data-theme='ocean'] .ProseMirror a[title='x'] {\n  color: red;\n}\n" },
        { "~ p { color: red } + p { margin: 0 }",
          "[data-theme='ocean'] .ProseMirror ~ p {\n  color: red;\n}\n[data-theme='ocean'] .ProseMirror + p {\n  margin: 0;\n}\n" },
        { "h1 { COLOR: Red }", "[data-theme='ocean'] .ProseMirror h1 {\n  color: Red;\n}\n" },
        { "q::before { content: '\\201C' } p { font-family: Expressionist } p { background: URL(a.png) }", "" },
        { "p { background: \\75rl(a.png); color: \\72 ed } p { background: image-set('a.png' 1x) } p { background: src('a') }", "" },
        { "p { color: red; a { color: blue } } h2 { color: blue }", "[data-theme='ocean'] .ProseMirror p {\n  color: red;\n}\n" },
        { "@import url(x.css); h1 { color: red } h2 { color: blue }", "[data-theme='ocean'] .ProseMirror h2 {\n  color: blue;\n}\n" },
        { "@media screen { h1 { color: red } } h2 { color: blue }", "[data-theme='ocean'] .ProseMirror h2 {\n  color: blue;\n}\n" },
        { "h1 /* } */ { color: red } p/**/b { color: blue }",
          "[data-theme='ocean'] .ProseMirror h1 {\n  color: red;\n}\n[data-theme='ocean'] .ProseMirror pb {\n  color: blue;\n}\n" },
        { "h1 { content: '</style><script>x</script>' } p { content: '<' } p { color: expression(alert(1)) } p { --accent: red }", "" },
        { "h1:is(.a, .b) { color: red }", "[data-theme='ocean'] .ProseMirror h1:is(.a, [data-theme='ocean'] .ProseMirror .b) {\n  color: red;\n}\n" },
        { "h1.标题 { color: red } h1\n\t p { color: red }",
          "[data-theme='ocean'] .ProseMirror h1.标题 {\n  color: red;\n}\n[data-theme='ocean'] .ProseMirror h1 p {\n  color: red;\n}\n" },
        { "p { margin: 0\n\n  auto; background: url\n@x(a.png); content: '@' }", "[data-theme='ocean'] .ProseMirror p {\n  margin: 0 auto;\n}\n" },
        { "p { color: javascript:x; width: 10px }", "[data-theme='ocean'] .ProseMirror p {\n  width: 10px;\n}\n" },
        { "p:not(.x)\t{ color: red } p:url(x) { color: red }", "[data-theme='ocean'] .ProseMirror p:not(.x) {\n  color: red;\n}\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(themes::scope_theme_css(c.sheet, "ocean"), c.scoped) << c.sheet;

    // The limit of 200 characters applies to the selector as written, before the prefix is put in
    // front.
    std::string selector(200, 'p');
    EXPECT_NE(themes::scope_theme_css(selector + " { color: red }", "t"), "");
    EXPECT_EQ(themes::scope_theme_css(selector + "p { color: red }", "t"), "");
    // The hash and 299 zeros make 300 characters, the longest value kept. No colour has that many
    // digits, so a sheet's values are not held to the colour check that tokens pass.
    std::string value = "#" + std::string(299, '0');
    EXPECT_NE(themes::scope_theme_css("p { color: " + value + " }", "t"), "");
    EXPECT_EQ(themes::scope_theme_css("p { color: " + value + "0 }", "t"), "");
}

}
