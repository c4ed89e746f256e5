// Stylesheet flattening and style inlining: the flattening rules case by case, the
// cascade (specificity, order, importance, the element's own style), and the sizes and
// inherited properties the inlined article carries.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "publish/dom.h"
#include "publish/dom_helpers.h"
#include "publish/inline/flatten.h"
#include "publish/inline/inliner.h"

namespace kavelu::publish {
namespace {

using InlineStrings = std::vector<std::string>;

TEST(Flatten, ResolvesAndDropsAsTheRulesSay)
{
    // A declaration whose variable has no value is dropped, and a rule left without declarations
    // goes with it. A variable set under `.a` alone does not resolve, as
    // `.a{--x:1px;margin:var(--x)}` ends up empty. A calc is worked out when its units allow it:
    // `calc(2 * 4px)` is 8px and `calc(10px / 4)` is 2.5px, but `calc(100% - 2px)` stays as
    // written.
    struct Case {
        std::string css;
        // The markup decides two things. A dropped selector is reported as lost when something in
        // the markup would have matched it, so `a:hover` is lost beside a link and silent without
        // one. The text also gives the direction: Hebrew or Arabic letters turn
        // `margin-inline-start` into `margin-right`, and leading digits, as in "123", do not
        // settle it.
        std::string html;
        // A `font` shorthand is spread into longhands, the given ones first and then the unset
        // ones as `normal`. So `font:12px` yields a size and four resets. `font:caption` and
        // `font:inherit` have no parts to spread and stay whole.
        std::string flat;
        // Print rules vanish without a word, while rules under a screen or width condition are
        // dropped and reported. In `@media print, screen` with rules for `p`, `a:hover` and `q`,
        // the markup holds just a paragraph, so `p` alone is listed.
        InlineStrings lost;
    } cases[] = {
        { "", "<p>x</p>", "", {} },
        { ":root{--ink:#202421;--a:var(--ink)} p{color:var(--a);margin:calc(2 * 4px) auto}", "<p>x</p>",
          "p{color:#202421;margin:8px auto}", {} },
        { "p{color:var(--missing);font-weight:bold}", "", "p{font-weight:bold}", {} },
        { "p{color:var(--missing)}", "", "", {} },
        { ".a{--x:1px;margin:var(--x)}", "", "", {} },
        { ":root, .a{--x:1px;color:red}", "", ":root,.a{color:red}", {} },
        { "h1,h2{widows:2;orphans:2}", "", "", {} },
        { "td{table-layout:fixed;display:table-header-group}", "", "td{table-layout:fixed}", {} },
        { "td{table-layout:auto;word-break:normal;word-break:keep-all}", "", "td{word-break:keep-all}", {} },
        { "p{hyphens:manual !important}", "", "p{hyphens:manual !important}", {} },
        { "p{margin-inline-start:1em}", "<p>Hello</p>", "p{margin-left:1em}", {} },
        { "p{margin-inline-start:1em;padding-inline-end:2px}", "<p>\u05E9\u05DC\u05D5\u05DD</p>",
          "p{margin-right:1em;padding-left:2px}", {} },
        { "p{margin-inline-start:1em}", "<p>123 <b>\u0645\u0631\u062D\u0628\u0627</b></p>", "p{margin-right:1em}", {} },
        { "p{border-block-end-width:1px;padding-inline:3px;text-align:start}", "<p>\u05E9</p>",
          "p{border-bottom-width:1px;padding-inline:3px;text-align:start}", {} },
        { "p{font:700 16px/1.5 serif}", "", "p{font-weight:700;font-size:16px;line-height:1.5;font-family:serif;font-style:normal;font-variant:normal}", {} },
        { "p{font:italic bold 12px/1.5 'Times New Roman', serif}", "",
          "p{font-style:italic;font-weight:bold;font-size:12px;line-height:1.5;font-family:'Times New Roman', serif;font-variant:normal}", {} },
        { "p{font:normal small-caps large x}", "", "p{font-variant:small-caps;font-size:large;font-family:x;font-style:normal;font-weight:normal;line-height:normal}", {} },
        { "p{font:bold 12px/ serif}", "", "p{font-weight:bold;font-size:12px;font-family:serif;font-style:normal;font-variant:normal;line-height:normal}", {} },
        { "p{font:caption}", "", "p{font:caption}", {} },
        { "p{font:12px}", "", "p{font-size:12px;font-style:normal;font-variant:normal;font-weight:normal;line-height:normal}", {} },
        { "p{font:inherit}", "", "p{font:inherit}", {} },
        { "a:hover{color:red}", "<p><a href=x>l</a></p>", "", { "a:hover" } },
        { "a:hover{color:red}", "<p>no link</p>", "", {} },
        { "a,a:hover{color:red}", "<a href=x>l</a>", "a{color:red}", { "a:hover" } },
        { "p::before{content:none}", "<p>x</p>", "", {} },
        { "p::before{content:'x'}", "<p>x</p>", "", { "p::before" } },
        { "p::before{content:'x'} p::before{color:red}", "<p>x</p>", "", { "p::before" } },
        { "body::before{content:'x'}", "", "", { "body::before" } },
        { "video::cue{color:red}", "<p>x</p>", "", {} },
        { "article em{font-style:normal}", "", "", {} },
        { "article em{font-style:normal;color:red}", "", "article em{font-style:normal;color:red}", {} },
        { "@media print{p{color:red}} @media not print{p{color:red}}", "<p>x</p>", "", {} },
        { "@media screen and (max-width:600px){p{color:red}}", "<p>x</p>", "", { "p" } },
        { "@media print, screen{p{color:red} a:hover{x:y} q{x:y}}", "<p>x</p>", "", { "p" } },
        { "@media screen{p{color:red}} p{color:blue}", "<p>x</p>", "p{color:blue}", { "p" } },
        { "@media screen{p{color:red}}", "<div>x</div>", "", {} },
        { "@import url(x.css); @font-face{font-family:x} @page{margin:0} p{color:red}", "", "p{color:red}", {} },
        { "p{color:red}/* x", "", "p{color:red}", {} },
        { "p/**/a{color:red}", "", "pa{color:red}", {} },
        { ".note:is(p, li){color:red}", "", "p.note,li.note{color:red}", {} },
        { "p:not(.a){color:red}", "", "p:not(.a){color:red}", {} },
        { "ul:not(.a, .b){color:red}", "<ul><li>x</li></ul>", "", { "ul:not(.a, .b)" } },
        { "p{color:red", "", "p{color:red}", {} },
        { "p{margin:calc(100% - 2px);width:calc(10px / 4)}", "", "p{margin:calc(100% - 2px);width:2.5px}", {} },
    };
    for (const auto& c : cases) {
        // The markup is passed along with the sheet because the losses and the text direction are
        // taken from it. The language is fixed to "en", as the `:lang` rules have a test of their
        // own.
        FlattenedStylesheet flat = flatten_stylesheet(c.css, "en", c.html);
        EXPECT_EQ(flat.css, c.flat) << c.css;
        EXPECT_EQ(flat.lost_selectors, c.lost) << c.css;
    }
    FlattenedStylesheet vars = flatten_stylesheet(":root{--ink:#202421;--a:var(--ink);--gap:calc(2 * 3px);--loop:var(--loop)}", "en", "");
    // The whole map is compared, which also proves that `--loop`, a variable defined by itself, is
    // left out. The others come back resolved: `--a` follows `--ink`, and `--gap` is 2 * 3px =
    // 6px.
    EXPECT_EQ(vars.variables, (CssVariables { { "--a", "#202421" }, { "--gap", "6px" }, { "--ink", "#202421" } }));
    EXPECT_TRUE(flatten_stylesheet("", "en", "").variables.empty());
    // A selector list that includes `:root` counts as a root rule for its variables, even though
    // `.a` stands in the same list.
    EXPECT_EQ(flatten_stylesheet(":root, .a{--x:1px;color:red}", "en", "").variables, (CssVariables { { "--x", "1px" } }));
}

TEST(Flatten, ResolvesLanguagesAgainstTheDocument)
{
    // `:lang(zh)` also covers longer tags such as zh-Hans. Once the language is known to match,
    // the condition is taken away, and a selector made of nothing else becomes `*`. With another
    // language the whole rule goes.
    EXPECT_EQ(flatten_stylesheet(":lang(zh) p{letter-spacing:1px}", "zh-Hans", "").css, "* p{letter-spacing:1px}");
    EXPECT_EQ(flatten_stylesheet(":lang(zh) p{letter-spacing:1px}", "en", "").css, "");
    EXPECT_EQ(flatten_stylesheet("p:lang(en, ja), q{x:y}", "ja", "").css, "p,q{x:y}");
}

TEST(Flatten, LeavesALookSheetWithoutVariablesOrCalc)
{
    // A full look that mixes the single rules above: variables built on variables, a fallback,
    // calc within calc, logical properties, and selectors that cannot be inlined. With a size of
    // 15px the gap is 15 * 1.2 = 18px, and later lines build on that number.
    std::string look = R"(:root{--wx-ink:#202421;--wx-accent:#07c160;--wx-size:15px;--wx-gap:calc(var(--wx-size) * 1.2);
--wx-faint:var(--wx-missing, #8a8f8a)}
.wx-article{color:var(--wx-ink);font:var(--wx-size)/1.75 -apple-system, sans-serif}
.wx-article h2{color:var(--wx-accent);margin:calc(var(--wx-gap) * 2) 0 var(--wx-gap);padding-inline-start:calc(var(--wx-size) / 3)}
.wx-article blockquote{border-inline-start:3px solid var(--wx-accent);color:var(--wx-faint)}
.wx-article a:hover{color:var(--wx-accent)}
.wx-article p::first-letter{font-size:calc(var(--wx-size) * 2)}
@media (max-width: 600px){.wx-article p{font-size:calc(var(--wx-size) - 1px)}}
@media print{.wx-article{color:#000}}
.wx-article :is(h3, h4):lang(zh){letter-spacing:calc(1px / 2)})";
    // The markup holds a link and a paragraph under the article class, so the dropped hover,
    // first-letter and narrow-screen rules have something to match and must show up as losses.
    std::string html = R"(<section class="wx-article"><h2>T</h2><p>x <a href="y">y</a></p><blockquote>q</blockquote></section>)";
    FlattenedStylesheet flat = flatten_stylesheet(look, "zh-CN", html);
    EXPECT_EQ(flat.css.find("var("), std::string::npos) << flat.css;
    EXPECT_EQ(flat.css.find("calc("), std::string::npos) << flat.css;
    EXPECT_EQ(flat.css.find("@media"), std::string::npos) << flat.css;
    // The selectors appear in sheet order. The last one comes from the width condition. The print
    // rule for `.wx-article` is absent, although the markup has such an element.
    EXPECT_EQ(flat.lost_selectors, (InlineStrings { ".wx-article a:hover", ".wx-article p::first-letter", ".wx-article p" }));
    // Traced from the size of 15px: the margin is 18 * 2 = 36px above and 18px below, and the
    // padding is 15 / 3 = 5px. It lands on the left because the text is Latin.
    EXPECT_NE(flat.css.find(".wx-article h2{color:#07c160;margin:36px 0 18px;padding-left:5px}"), std::string::npos) << flat.css;
    // `:is(h3, h4)` is spread into two selectors and `:lang(zh)` is satisfied by zh-CN. The markup
    // has no such headings, so a rule is kept whether or not it matches at present.
    EXPECT_NE(flat.css.find(".wx-article h3,.wx-article h4{letter-spacing:0.5px}"), std::string::npos) << flat.css;
    // `--wx-missing` is not defined anywhere in the sheet, so the fallback after the comma is the
    // value.
    EXPECT_EQ(flat.variables.at("--wx-faint"), "#8a8f8a");
}

// Parses the markup under a holder element, applies the cascade to the holder's children and
// prints those children, so the holder itself does not appear in the expected strings.
std::string inlined(std::string_view css, std::string_view html)
{
    DomElement root = new_element("div");
    root.children = parse_html_fragment(html);
    StyleCascade(css).apply(root.children);
    return nodes_html(root.children);
}

TEST(Cascade, RanksByImportanceOriginSpecificityAndOrder)
{
    // Declarations are written from the weakest to the strongest, because in a style attribute the
    // later one wins. That keeps shorthands right: when `.a{margin:0}` outranks
    // `p{margin-top:5px}`, the output is `margin-top:5px;margin:0`, and the shorthand still resets
    // the top. Sorting by name or by sheet order would change the look.
    struct Case {
        // Among normal declarations the element's own style beats the sheet, an important one in
        // the sheet beats that, and an important one in the own style beats both. One unknown part
        // such as `a:unknown` voids its whole rule, so `p` in the same list gets no colour from
        // it.
        std::string css;
        std::string html;
        // Attributes are printed with quotes, and the text of a winning value is kept as written,
        // as with `! IMPORTANT`. An element that no declaration reaches gets no new style
        // attribute, and an empty one it already had remains.
        std::string out;
    } cases[] = {
        { "p{color:red} .a{color:blue}", "<p class=a>x</p>", "<p class=\"a\" style=\"color:blue\">x</p>" },
        { ".a{color:blue} p{color:red}", "<p class=a>x</p>", "<p class=\"a\" style=\"color:blue\">x</p>" },
        { "#x{color:green} .a.a{color:blue}", "<p id=x class=a>x</p>", "<p id=\"x\" class=\"a\" style=\"color:green\">x</p>" },
        { "p{color:red} p{color:blue}", "<p>x</p>", "<p style=\"color:blue\">x</p>" },
        { ".a{color:blue} p{color:red !important}", "<p class=a>x</p>", "<p class=\"a\" style=\"color:red !important\">x</p>" },
        { ".a{color:blue}", "<p class=a style=\"color:black\">x</p>", "<p class=\"a\" style=\"color:black\">x</p>" },
        { ".a{color:blue ! IMPORTANT}", "<p class=a style=\"color:black\">x</p>",
          "<p class=\"a\" style=\"color:blue ! IMPORTANT\">x</p>" },
        { "#x{color:blue !important}", "<p id=x style=\"color:black !important\">x</p>",
          "<p id=\"x\" style=\"color:black !important\">x</p>" },
        { "p{margin:0} .a{margin-top:5px}", "<p class=a>x</p>", "<p class=\"a\" style=\"margin:0;margin-top:5px\">x</p>" },
        { ".a{margin:0} p{margin-top:5px}", "<p class=a>x</p>", "<p class=\"a\" style=\"margin-top:5px;margin:0\">x</p>" },
        { "p, a:unknown{color:red} p{font-weight:bold}", "<p>x</p>", "<p style=\"font-weight:bold\">x</p>" },
        { "p, .a{color:red;color:green}", "<p class=a>x</p>", "<p class=\"a\" style=\"color:green\">x</p>" },
        { "div p{color:red} div > p:first-child{color:blue}", "<div><p>a</p><p>b</p></div>",
          "<div><p style=\"color:blue\">a</p><p style=\"color:red\">b</p></div>" },
        { "@media screen{p{color:red}} p{color:blue}", "<p>x</p>", "<p style=\"color:blue\">x</p>" },
        { "P.A{color:red}", "<p class=A>x</p>", "<p class=\"A\" style=\"color:red\">x</p>" },
        { "p{}", "<p style=\"\">x</p>", "<p style=\"\">x</p>" },
        { ":not(.dark) { pre code { display:block; padding:1em } color:black } p{margin:0}", "<p>x</p>",
          "<p style=\"margin:0;color:black\">x</p>" },
        { "div:has(> p) span{color:red}", "<div><p>a</p><span>b</span></div><div><span>c</span></div>",
          "<div><p>a</p><span style=\"color:red\">b</span></div><div><span>c</span></div>" },
        { ".x ~ p{color:red}", "<div><p>a</p><i class=x></i><p>b</p></div><div><p>c</p></div>",
          "<div><p>a</p><i class=\"x\"></i><p style=\"color:red\">b</p></div><div><p>c</p></div>" },
        { "p:nth-child(2 of .y){color:red}", "<div><p class=y>a</p><p>b</p><p class=y>c</p></div><div><p class=y>d</p></div>",
          "<div><p class=\"y\">a</p><p>b</p><p class=\"y\" style=\"color:red\">c</p></div><div><p class=\"y\">d</p></div>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(inlined(c.css, c.html), c.out) << c.css << " " << c.html;

    // This time the element itself is handed to the cascade, not its list of children, and with a
    // viewport width.
    DomElement root = new_element("body");
    root.children = parse_html_fragment("<p>x</p>");
    StyleCascade("@media (min-width: 600px){p{color:red}} @media (max-width: 600px){p{font-style:italic}} "
                 "@media print{p{x:y}} @media not print{p{z:w}}",
                 1280)
        .apply(root);
    // At 1280 pixels the minimum width of 600 holds and the maximum of 600 does not. The target is
    // a screen, so `not print` applies and `print` does not. Unlike flattening, which drops these
    // blocks, the cascade evaluates them.
    EXPECT_EQ(nodes_html(root.children), "<p style=\"color:red;z:w\">x</p>");
}

// Inlining has to be switched on here, since with `inline_styles` off the sheet is ignored
// altogether, as a later check shows.
Preset inlining_preset(Fonts fonts = Fonts::Inherit)
{
    Preset preset;
    preset.inline_styles = true;
    preset.theme.fonts = fonts;
    return preset;
}

// Takes the sheet first and the markup second, the reverse of what `inline_stylesheet` expects. A
// failed result is recorded and an empty string returned, so the calling test goes on to a
// readable mismatch instead of reading a missing value.
std::string inline_page(std::string_view css, std::string_view html, const Preset& preset, std::string_view lang = "en")
{
    auto nodes = inline_stylesheet(html, css, lang, preset);
    EXPECT_TRUE(nodes.has_value());
    return nodes ? nodes_html(*nodes) : std::string();
}

TEST(Inliner, MakesSizesAbsoluteAndCopiesInheritedProperties)
{
    Preset preset = inlining_preset();
    // Sizes end in points at 0.75 per pixel. With 20px on `html`, the article's 1.2em is 24px or
    // 18pt, and 2rem is 40px or 30pt. Without a size on `html` the base is 16px, so 1.2em gives
    // 14.4pt. An em in a margin is measured against the element's own size: at 24pt, 0.5em is
    // 12pt.
    struct Case {
        std::string css;
        std::string html;
        // Inherited values from `body` and `article` are written onto the top elements, because
        // the pasted fragment leaves those parents behind. The nearer parent wins, so `#222`
        // replaces `#333`. They come before the element's own declarations, so a paragraph with
        // its own colour keeps it. Bare text has no element to carry a style and stays bare.
        std::string out;
    } cases[] = {
        { "html{font-size:20px} article{font-size:1.2em}", "<p>a</p><h2 style=\"font-size:2rem\">b</h2>",
          "<p style=\"font-size:18pt\">a</p><h2 style=\"font-size:30pt\">b</h2>" },
        { "article{font-size:1.2em}", "<p>a</p>", "<p style=\"font-size:14.4pt\">a</p>" },
        { "body{color:#333} article{color:#222} p{margin:0}", "<p>a</p><p style=\"color:red\">b</p>text",
          "<p style=\"color:#222;margin:0\">a</p><p style=\"margin:0;color:red\">b</p>text" },
        { "body{color:#333;font-weight:bold} article{color:#222}", "<p>a</p>",
          "<p style=\"font-weight:bold;color:#222\">a</p>" },
        { "div{font-size:12pt} p{font-size:2em;margin:0.5em 1rem}", "<div><p>x</p></div>",
          "<div style=\"font-size:12pt\"><p style=\"font-size:24pt;margin:12pt 12pt\">x</p></div>" },
        { "p{font-family:2em;content:'1em';padding:1.5EM 2emx 1em}", "<p>x</p>",
          "<p style=\"font-family:2em;content:'1em';padding:1.5EM 2emx 12pt\">x</p>" },
        { "p{margin:calc(1em) -1em,.5em/2em}", "<p>x</p>", "<p style=\"margin:calc(12pt) -12pt,6pt/24pt\">x</p>" },
        { "p{font-size:larger;line-height:1.5em}", "<p>x</p>", "<p style=\"font-size:larger;line-height:18pt\">x</p>" },
        { "style{display:block} link{x:y}", "<style>p{color:red}</style><link rel=stylesheet href=x.css><p id=i class=c>x</p>",
          "<p id=\"i\" class=\"c\" style=\"color:red\">x</p>" },
        { "", "<p>plain</p>", "<p>plain</p>" },
        { "", "<style>/* the article's own sheet */ p{color:red}</style><p>x</p>", "<p style=\"color:red\">x</p>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(inline_page(c.css, c.html, preset), c.out) << c.css;

    Preset system = inlining_preset(Fonts::System);
    // With system fonts the paragraph loses its family but keeps its colour, while `pre` keeps its
    // monospace family, without which code would lose its alignment.
    EXPECT_EQ(inline_page("pre{font-family:Menlo,Consolas,monospace} p{font-family:Georgia,serif;color:red}", "<pre>x</pre><p>y</p>", system),
              "<pre style=\"font-family:Menlo,Consolas,monospace\">x</pre><p style=\"color:red\">y</p>");

    Preset off = inlining_preset();
    off.inline_styles = false;
    EXPECT_EQ(inline_page("p{color:red;font-size:2em}", "<p>x</p>", off), "<p>x</p>");

    // The language tag cannot end its attribute, and the sheet cannot end its element.
    EXPECT_EQ(inline_page("p{color:red}</style><p>injected</p><style>", "<p>x</p>", preset, "en\"><p>injected</p><x y=\""),
              "<p style=\"color:red\">x</p>");
}

TEST(Inliner, ConvertsEmAndRemLengths)
{
    // Here em is 6pt and rem is 10pt, so `0.5em 1rem` becomes `3pt 10pt`. A length is converted
    // when it stands as a token of its own: `a1em`, `2emx` and `1em1em` are left alone, as is the
    // upper-case `1.5EM`. A sign or a missing leading zero is fine, so `-.5rem` gives `-5pt`.
    struct Case {
        std::string value;
        std::string out;
    } cases[] = {
        { "0.5em 1rem", "3pt 10pt" }, { "1em,2em", "6pt,12pt" }, { "(1em)", "(6pt)" }, { "a1em", "a1em" },
        { "1.5EM", "1.5EM" }, { "2emx", "2emx" }, { "-.5rem", "-5pt" }, { "1em1em", "1em1em" }, { "10", "10" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert_em_units(c.value, 6, 10), c.out) << c.value;
}

}
}
