/*
 * Composes the style sheet of a named look from three pieces of constant CSS: the shared rules,
 * the look's custom properties and its own overrides. The shared rules carry layout and type sizes
 * and name colours only through var(), so most of a look is a palette. An override wins over a
 * shared rule of the same selector simply because it comes later, which makes the order in
 * wechat_look part of the design. The pieces are string literals joined without separators, so
 * every fragment has to close its own declaration or rule.
 */
#include "publish/wechat/looks.h"

#include <array>

namespace kavelu::publish::wechat {

namespace {

// Every look's first block: each selector starts from the article's root section, so
// it outweighs the page's own rule for the same element; colours only through custom
// properties; no pseudo-elements, media blocks or hover rules.
constexpr std::string_view SharedRules =
    "section[data-kavelu]{font-size:15px;line-height:1.75;letter-spacing:.5px;color:var(--wx-text);background-color:var(--wx-page);padding:var(--wx-pad);text-align:left;overflow-wrap:break-word}"
    "section[data-kavelu] p{margin:16px 0;font-size:15px;line-height:1.75;letter-spacing:.5px;color:var(--wx-text)}"
    "section[data-kavelu] h1{margin:32px 0 20px;padding:0 0 8px;border-bottom:2px solid var(--wx-accent);font-size:22px;line-height:1.4;font-weight:700;letter-spacing:1px;color:var(--wx-heading)}"
    "section[data-kavelu] h2{margin:28px 0 16px;padding:0 0 0 10px;border-left:4px solid var(--wx-accent);font-size:18px;line-height:1.5;font-weight:700;letter-spacing:1px;color:var(--wx-heading)}"
    "section[data-kavelu] h3{margin:24px 0 12px;font-size:16px;line-height:1.5;font-weight:700;letter-spacing:.5px;color:var(--wx-accent-text)}"
    "section[data-kavelu] h3.wx-h4{font-size:15px}"
    "section[data-kavelu] h3.wx-h5{font-size:15px;font-weight:600}"
    "section[data-kavelu] h3.wx-h6{font-size:15px;font-weight:600;color:var(--wx-faint)}"
    "section[data-kavelu] strong,section[data-kavelu] b{font-weight:700;color:var(--wx-strong)}"
    "section[data-kavelu] em,section[data-kavelu] i{font-style:italic}"
    "section[data-kavelu] del,section[data-kavelu] s{color:var(--wx-faint);text-decoration:line-through}"
    "section[data-kavelu] u{text-decoration:underline}"
    "section[data-kavelu] mark{background-color:var(--mark);color:var(--wx-text);padding:0 2px;border-radius:2px}"
    "section[data-kavelu] sub{font-size:75%}"
    "section[data-kavelu] sup{font-size:75%;line-height:0}"
    "section[data-kavelu] a{color:var(--wx-link);text-decoration:none;border-bottom:1px solid var(--wx-link)}"
    "section[data-kavelu] .wx-link{color:var(--wx-link)}"
    "section[data-kavelu] .wx-ref{margin:0 0 0 1px;font-size:12px;line-height:0;color:var(--wx-accent-text)}"
    "section[data-kavelu] blockquote{margin:20px 0;padding:12px 16px;border-left-width:3px;border-left-style:solid;border-left-color:var(--wx-quote-line);border-radius:0 4px 4px 0;background-color:var(--wx-quote-bg);color:var(--wx-quote-text)}"
    "section[data-kavelu] blockquote p{margin:8px 0;font-size:15px;color:var(--wx-quote-text)}"
    "section[data-kavelu] blockquote>p:first-child{margin-top:0}"
    "section[data-kavelu] blockquote>p:last-child{margin-bottom:0}"
    "section[data-kavelu] blockquote[class^=markdown-alert-]{border-left-width:4px}"
    "section[data-kavelu] .markdown-alert-note{border-left-color:var(--alert-note)}"
    "section[data-kavelu] .markdown-alert-tip{border-left-color:var(--alert-tip)}"
    "section[data-kavelu] .markdown-alert-important{border-left-color:var(--alert-important)}"
    "section[data-kavelu] .markdown-alert-warning{border-left-color:var(--alert-warning)}"
    "section[data-kavelu] .markdown-alert-caution{border-left-color:var(--alert-caution)}"
    "section[data-kavelu] .markdown-alert-title{margin:0 0 6px;font-weight:700}"
    "section[data-kavelu] ul,section[data-kavelu] ol{margin:16px 0;padding:0 0 0 24px;font-size:15px;line-height:1.75;color:var(--wx-text)}"
    "section[data-kavelu] li{margin:4px 0;font-size:15px;line-height:1.75;letter-spacing:.5px;color:var(--wx-text)}"
    "section[data-kavelu] li p{margin:0}"
    "section[data-kavelu] li ul,section[data-kavelu] li ol{margin:4px 0}"
    "section[data-kavelu] :not(pre)>code{margin:0 2px;padding:2px 5px;border-radius:3px;background-color:var(--wx-inline-bg);color:var(--wx-inline-text);font-family:Menlo,Consolas,\"Courier New\",monospace;font-size:90%;letter-spacing:0;word-break:break-all}"
    "section[data-kavelu] pre{margin:20px 0;padding:14px 16px;border-radius:4px;background:var(--code-bg);color:var(--wx-code-text);font-size:13px;line-height:1.5;letter-spacing:0;text-align:left;white-space:pre-wrap;word-break:break-all;overflow-wrap:anywhere}"
    "section[data-kavelu] pre code{padding:0;background:var(--code-bg);color:var(--wx-code-text);font-family:Menlo,Consolas,\"Courier New\",monospace;font-size:13px;line-height:1.5;letter-spacing:0;white-space:pre-wrap;word-break:break-all}"
    "section[data-kavelu] hr{height:0;margin:28px 0;padding:0;border:0;border-top:1px solid var(--wx-line);background:none}"
    "section[data-kavelu] table{width:100%;margin:20px 0;border-collapse:collapse;font-size:14px;line-height:1.6;color:var(--wx-text)}"
    "section[data-kavelu] thead,section[data-kavelu] tbody,section[data-kavelu] tr{vertical-align:top}"
    "section[data-kavelu] th,section[data-kavelu] td{padding:6px 10px;border:1px solid var(--wx-line);font-size:14px;line-height:1.6;letter-spacing:0;text-align:left;color:var(--wx-text)}"
    "section[data-kavelu] th{background:var(--table-head);font-weight:700;color:var(--wx-heading)}"
    "section[data-kavelu] tbody tr:nth-child(2n) td{background-color:var(--wx-stripe)}"
    "section[data-kavelu] img{max-width:100%;max-height:none;height:auto;border-radius:4px}"
    "section[data-kavelu] .wx-figure{margin:20px 0;text-align:center}"
    "section[data-kavelu] .wx-figure img{display:block;margin:0 auto}"
    "section[data-kavelu] .wx-caption{margin:8px 0 0;font-size:12px;line-height:1.5;letter-spacing:0;text-align:center;color:var(--wx-faint)}"
    "section[data-kavelu] .wx-step{margin:0;padding:28px 0;border:1px dashed var(--wx-line);border-radius:4px;background-color:var(--wx-quote-bg);font-size:14px;line-height:1.5;letter-spacing:1px;text-align:center;color:var(--wx-faint)}"
    "section[data-kavelu] .wx-notes{margin:36px 0 0;padding:12px 0 0;border-top:1px solid var(--wx-line)}"
    "section[data-kavelu] .wx-notes-title{margin:0 0 8px;font-size:14px;line-height:1.6;font-weight:700;color:var(--wx-heading)}"
    "section[data-kavelu] .wx-note{margin:4px 0;font-size:12px;line-height:1.6;letter-spacing:0;color:var(--wx-faint);word-break:break-all}"
    "section[data-kavelu] .wx-note-number{color:var(--wx-accent-text)}";

// One look as views of string literals, which live as long as the program, so entries own nothing
// and can be built at compile time.
struct LookText {
    // The key wechat_look compares against. Names should stay distinct, since the search stops at
    // the first match and a second entry of that name would never be reached.
    std::string_view name;
    // The ":root" block. Each declaration needs its semicolon: a custom property accepts nearly
    // any text as its value, so without one the next declaration is swallowed into it and both are
    // lost, with no error. A shared rule whose property is set nowhere falls back as CSS
    // prescribes: a background-color becomes transparent, a padding zero, a border colour the text
    // colour.
    std::string_view root;
    // Overrides placed after the shared rules. With the same selector, the later declaration wins
    // and properties not mentioned stay: in "ink", h2 loses its left bar through "border-left:0"
    // but keeps the shared line height of 1.5. More specific shared rules still win: "ink" sets h3
    // to 16px, yet "h3.wx-h4" stays at 15px, and its blockquote bar of 2px does not touch alerts,
    // whose selector with a class test keeps 4px.
    std::string_view own;
};

// A new look needs the count raised with it. Only "night" sets --wx-page, --wx-pad and the
// --alert- colours, which the shared rules read; the other four looks give them no value of their
// own. Its overrides repeat the page colour on the direct children listed and on table cells,
// while even rows keep --wx-stripe because that shared selector is more specific. Blockquotes and
// pre blocks are left off the list and so keep their own backgrounds. "teal" alone defines
// --wx-on-accent, for its filled h2.
constexpr std::array<LookText, 5> LookTexts { {
    { "simple",
    ":root{"
    "--wx-text:#333333;"
    "--wx-heading:#222222;"
    "--wx-accent:#6c7b5f;"
    "--wx-accent-text:#4f6045;"
    "--wx-strong:#222222;"
    "--wx-link:#4f6045;"
    "--wx-faint:#8a9280;"
    "--wx-line:#dce2d3;"
    "--wx-quote-bg:#f7f8f1;"
    "--wx-quote-line:#b9c4ad;"
    "--wx-quote-text:#5c6753;"
    "--wx-inline-bg:#eef0e7;"
    "--wx-inline-text:#4f6045;"
    "--wx-code-text:#41473c;"
    "--wx-stripe:#f7f8f1;"
    "--code-bg:#f5f6f0;"
    "--table-head:#eff2e8;"
    "--code-comment:#656f5c;"
    "--code-keyword:#7d4a6a;"
    "--code-string:#5f6f3a;"
    "--code-number:#8a5530;"
    "--code-name:#46707a;"
    "--code-type:#77683c;"
    "--code-punctuation:#636c5c;"
    "--mark:#f3e8a4;"
    "}",
    "" },
    { "ink",
    ":root{"
    "--wx-text:#333333;"
    "--wx-heading:#1f1f1f;"
    "--wx-accent:#1f1f1f;"
    "--wx-accent-text:#1f1f1f;"
    "--wx-strong:#1f1f1f;"
    "--wx-link:#333333;"
    "--wx-faint:#8c8c8c;"
    "--wx-line:#dddddd;"
    "--wx-quote-bg:#f7f7f7;"
    "--wx-quote-line:#bbbbbb;"
    "--wx-quote-text:#666666;"
    "--wx-inline-bg:#f2f2f2;"
    "--wx-inline-text:#333333;"
    "--wx-code-text:#333333;"
    "--wx-stripe:#fafafa;"
    "--code-bg:#f6f6f6;"
    "--table-head:#f2f2f2;"
    "--code-comment:#6b6b6b;"
    "--code-keyword:#7a3f6b;"
    "--code-string:#3f6647;"
    "--code-number:#8a4f2a;"
    "--code-name:#2f6079;"
    "--code-type:#6e5c2c;"
    "--code-punctuation:#555555;"
    "--mark:#eeeeee;"
    "}",
    "section[data-kavelu]{letter-spacing:1px}"
    "section[data-kavelu] p,section[data-kavelu] li{letter-spacing:1px;line-height:1.9}"
    "section[data-kavelu] h1{margin:40px 0 28px;padding:0 0 12px;border-bottom:1px solid var(--wx-line);font-size:22px;font-weight:500;letter-spacing:3px;text-align:center}"
    "section[data-kavelu] h2{margin:36px 0 20px;padding:0;border-left:0;font-size:18px;font-weight:500;letter-spacing:2px;text-align:center}"
    "section[data-kavelu] h3{font-size:16px;font-weight:600;letter-spacing:1px}"
    "section[data-kavelu] blockquote{border-left-width:2px;border-radius:0;background-color:transparent}"
    "section[data-kavelu] strong,section[data-kavelu] b{font-weight:600}"
    "section[data-kavelu] a{border-bottom:1px dotted var(--wx-link)}" },
    { "teal",
    ":root{"
    "--wx-text:#333333;"
    "--wx-heading:#1f3a42;"
    "--wx-accent:#46707a;"
    "--wx-accent-text:#2f6079;"
    "--wx-strong:#2f6079;"
    "--wx-link:#2f6079;"
    "--wx-faint:#7f9196;"
    "--wx-line:#d3e0e3;"
    "--wx-quote-bg:#f2f7f8;"
    "--wx-quote-line:#9cbcc4;"
    "--wx-quote-text:#4d6a72;"
    "--wx-inline-bg:#e8f1f3;"
    "--wx-inline-text:#2f6079;"
    "--wx-code-text:#333333;"
    "--wx-stripe:#f5f9fa;"
    "--code-bg:#f3f7f8;"
    "--table-head:#e8f1f3;"
    "--code-comment:#6b6b6b;"
    "--code-keyword:#7a3f6b;"
    "--code-string:#3f6647;"
    "--code-number:#8a4f2a;"
    "--code-name:#2f6079;"
    "--code-type:#6e5c2c;"
    "--code-punctuation:#555555;"
    "--mark:#d8eef2;"
    "--wx-on-accent:#ffffff;"
    "}",
    "section[data-kavelu] h2{display:table;padding:2px 10px;border-left:0;border-radius:3px;background-color:var(--wx-accent);color:var(--wx-on-accent)}" },
    { "orange",
    ":root{"
    "--wx-text:#3a3530;"
    "--wx-heading:#3a2a1f;"
    "--wx-accent:#eeb15e;"
    "--wx-accent-text:#9f5640;"
    "--wx-strong:#9f5640;"
    "--wx-link:#9f5640;"
    "--wx-faint:#9a8f84;"
    "--wx-line:#f0dcc4;"
    "--wx-quote-bg:#fdf6ec;"
    "--wx-quote-line:#eeb15e;"
    "--wx-quote-text:#6f5a48;"
    "--wx-inline-bg:#fbf0e3;"
    "--wx-inline-text:#9f5640;"
    "--wx-code-text:#41473c;"
    "--wx-stripe:#fdf8f1;"
    "--code-bg:#fbf6ef;"
    "--table-head:#fbefe0;"
    "--code-comment:#656f5c;"
    "--code-keyword:#7d4a6a;"
    "--code-string:#5f6f3a;"
    "--code-number:#8a5530;"
    "--code-name:#46707a;"
    "--code-type:#77683c;"
    "--code-punctuation:#636c5c;"
    "--mark:#f6dfb5;"
    "}",
    "section[data-kavelu] h1{display:table;padding:0 4px 6px;border-bottom:3px solid var(--wx-accent)}"
    "section[data-kavelu] h2{border-left:4px solid var(--wx-accent)}" },
    { "night",
    ":root{"
    "--wx-text:#e0e2dd;"
    "--wx-heading:#f0f1ec;"
    "--wx-accent:#8fae86;"
    "--wx-accent-text:#a9c69f;"
    "--wx-strong:#f0f1ec;"
    "--wx-link:#9cc08e;"
    "--wx-faint:#8b908a;"
    "--wx-line:#3a4247;"
    "--wx-quote-bg:#2a2f33;"
    "--wx-quote-line:#4a5550;"
    "--wx-quote-text:#c6c9c3;"
    "--wx-inline-bg:#2b3630;"
    "--wx-inline-text:#a9c69f;"
    "--wx-code-text:#e0e2dd;"
    "--wx-stripe:#262a2e;"
    "--code-bg:#1b1f22;"
    "--table-head:#272c30;"
    "--code-comment:#8a9189;"
    "--code-keyword:#d79bc4;"
    "--code-string:#a8ca84;"
    "--code-number:#e3a877;"
    "--code-name:#8ec3d8;"
    "--code-type:#d9c98a;"
    "--code-punctuation:#a6adb3;"
    "--mark:#5a4919;"
    "--wx-page:#22262a;"
    "--wx-pad:20px 16px;"
    "--code-invalid:#f08d7d;"
    "--alert-note:#4493f8;"
    "--alert-tip:#3fb950;"
    "--alert-important:#ab7df8;"
    "--alert-warning:#d29922;"
    "--alert-caution:#f85149;"
    "}",
    "section[data-kavelu]>:is(p,h1,h2,h3,ul,ol,hr,table,section){background-color:var(--wx-page)}"
    "section[data-kavelu] td{background-color:var(--wx-page)}" },
} };

}

// Finds the look by a linear search and joins its pieces into a string the caller owns. Nothing is
// cached, so each call builds the sheet anew. For "teal", an h2 first gets the heading colour
// #1f3a42 from the shared rules, then white text on #46707a from the look's own rule.
std::optional<std::string> wechat_look(std::string_view name)
{
    for (const auto& look : LookTexts) {
        // The comparison is byte for byte, so "Ink" or a name with a trailing space finds nothing.
        if (look.name != name)
            continue;
        std::string css;
        // The three lengths add up to the exact size of the result, so the appends below need no
        // further allocation.
        css.reserve(SharedRules.size() + look.root.size() + look.own.size());
        // These rules rely on the shape of the article: one root section carrying data-kavelu,
        // headings below level three written as h3 with a class from wx-h4 to wx-h6, and alert
        // blockquotes whose class attribute begins with "markdown-alert-", as the selector tests
        // the start of the whole attribute. The wx-ref, wx-link, wx-note and wx-notes classes are
        // the ones set in notes.cpp, so a rename has to be made in both places.
        css += SharedRules;
        // The position of this block relative to the shared rules does not matter to them, because
        // var() is resolved after the cascade. Against another ":root" rule for the same property,
        // the later one wins.
        css += look.root;
        // This must stay last: placed before the shared rules, overrides with equal selectors
        // would lose, and "ink" would show the left-barred h2 again.
        css += look.own;
        return css;
    }
    // An unknown name is reported as no value rather than as a default look, which leaves the
    // choice of a fallback to the caller.
    return std::nullopt;
}

}
