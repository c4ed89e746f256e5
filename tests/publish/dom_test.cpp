// The publish element tree: reading, writing, walks and rewrites, the style and
// attribute helpers, and text nested far deeper than any walk may follow.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/dom.h"
#include "html/markup_depth.h"
#include "publish/dom.h"
#include "publish/dom_helpers.h"

namespace kavelu::publish {
namespace {

// Parses and writes back. The result is the normal form of the markup, which need not equal the
// input: quotes, implied elements and entities may change.
std::string round_trip(std::string_view html) { return nodes_html(parse_html_fragment(html)); }

// Mind the order: this helper takes children before attributes, while `DomElement` is initialised
// with attributes before children. Both lists have defaults, so a bare element needs just its
// name.
DomNode element(std::string name, std::vector<DomNode> children = {}, std::vector<DomAttribute> attributes = {})
{
    return DomElement { std::move(name), std::move(attributes), std::move(children) };
}

// Attributes come out in double quotes, so a double quote inside becomes an entity while "<" may
// stay. Text has its angle brackets and ampersands escaped, except in `style`, `script` and `xmp`,
// whose content is raw. Comments go, and so do the `html`, `head` and `body` wrappers, but not
// what they contain. White space between elements is kept, and a missing `tbody` is added by the
// parser.
TEST(DomTree, ReadsAndWritesAsTheRulesSay)
{
    struct Case {
        std::string html;
        std::string written;
    } cases[] = {
        { "", "" },
        { "<p>a &lt; b &gt; c &amp; d</p>", "<p>a &lt; b &gt; c &amp; d</p>" },
        { "<p title=\"a<b>&amp;c\">x</p>", "<p title=\"a<b>&amp;c\">x</p>" },
        { "<p title='say \"hi\"'>\"q\" 'r'</p>", "<p title=\"say &quot;hi&quot;\">\"q\" 'r'</p>" },
        { "<p title=\"a&nbsp;b\">c&nbsp;d é</p>", "<p title=\"a&nbsp;b\">c&nbsp;d é</p>" },
        { "<style>p>a{x:\"&\"}</style><script>if(a<b&&c>d){}</script><p>p>a&</p>",
          "<style>p>a{x:\"&\"}</style><script>if(a<b&&c>d){}</script><p>p&gt;a&amp;</p>" },
        { "<br/><hr><img src=a></br>", "<br><hr><img src=\"a\"><br>" },
        { "<input disabled>", "<input disabled=\"\">" },
        { "<p>a<!--c-->b</p>", "<p>ab</p>" },
        { "<body class=\"x\"><p>a</p></body>", "<p>a</p>" },
        { "<!DOCTYPE html><html><head><title>T</title><meta charset=utf-8></head><body><p>x</p></body></html>",
          "<title>T</title><meta charset=\"utf-8\"><p>x</p>" },
        { "<div>\n  <p>a</p>\n\t<p>b</p>\n</div>\n", "<div>\n  <p>a</p>\n\t<p>b</p>\n</div>\n" },
        { "<a title=t href=h class=c data-x=1>x</a>", "<a title=\"t\" href=\"h\" class=\"c\" data-x=\"1\">x</a>" },
        // A line feed opening a `pre` is dropped by the parser, so one more is written.
        { "<pre>\n\nx</pre>", "<pre>\n\nx</pre>" },
        { "<pre>\nx</pre>", "<pre>x</pre>" },
        { "<xmp>a<b&c</xmp>", "<xmp>a<b&c</xmp>" },
        // Inside SVG and MathML every element reads alike: none is void or raw.
        { "<svg><style>&lt;b&gt;</style><source>x</source></svg>", "<svg><style>&lt;b&gt;</style><source>x</source></svg>" },
        { "<svg viewbox=\"0 0 1 1\"><foreignObject><p>q</p><br></foreignObject></svg>",
          "<svg viewBox=\"0 0 1 1\"><foreignObject><p>q</p><br></foreignObject></svg>" },
        { "<svg xlink:href=\"a\" href=\"b\"></svg>", "<svg href=\"a\"></svg>" },
        { "<math><mi>x</mi></math>", "<math><mi>x</mi></math>" },
        // An `mtext` opens onto HTML only in MathML: inside SVG a `textarea` there is an
        // SVG element, whose leading line feed the parser keeps.
        { "<math><mtext><textarea>\n\nx</textarea></mtext></math>", "<math><mtext><textarea>\n\nx</textarea></mtext></math>" },
        { "<svg><mtext><textarea>\nx</textarea></mtext></svg>", "<svg><mtext><textarea>\nx</textarea></mtext></svg>" },
        { "<math><annotation-xml encoding=\"text/html\"><pre>\n\nx</pre></annotation-xml></math>",
          "<math><annotation-xml encoding=\"text/html\"><pre>\n\nx</pre></annotation-xml></math>" },
        { "<table><tr><td>1</td></tr></table>", "<table><tbody><tr><td>1</td></tr></tbody></table>" },
        // The text before a form's end tag stays in the form.
        { "<div><form><input>\n  </form>x</div>", "<div><form><input>\n  </form>x</div>" },
        // An empty end tag is ignored and leaves the next element's name whole.
        { "<p></></><custom-el b=1>c</custom-el></p><svg></><foreignObject>d</foreignObject></svg>",
          "<p><custom-el b=\"1\">c</custom-el></p><svg><foreignObject>d</foreignObject></svg>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(round_trip(c.html), c.written) << c.html;

    // The written form "ab" cannot show that the text on the two sides of a dropped comment stays
    // two nodes, so the tree itself is compared. A pass that looks for a phrase in one text node
    // has to reckon with this.
    auto split = parse_html_fragment("<p>a<!--c-->b</p>");
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split[0].element()->children, (std::vector<DomNode> { std::string("a"), std::string("b") }));
    // In the tree a no-break space is the plain UTF-8 character, bytes C2 A0; the entity is put
    // back on writing.
    auto nbsp = parse_html_fragment("&nbsp;");
    EXPECT_EQ(nbsp, std::vector<DomNode> { std::string("\xC2\xA0") });
}

TEST(DomTree, WritesWhatPassesBuildByTheSameRules)
{
    // Trees that a parser would not produce: children inside void elements, and text in a `style`
    // that contains its own end tag.
    std::vector<DomNode> built {
        element("img", { std::string("lost") }, { { "src", "a.png" } }),
        element("br", { element("b") }),
        element("p", { std::string("<x>") }, { { "title", "" } }),
        element("style", { std::string("p{}</STYLE ><b>") }),
    };
    // Void elements lose their children on writing. In raw text nothing can be escaped as an
    // entity, so a backslash splits "</STYLE", which would otherwise close the element early and
    // turn the rest into markup.
    EXPECT_EQ(nodes_html(built), "<img src=\"a.png\"><br><p title=\"\">&lt;x&gt;</p><style>p{}<\\/STYLE ><b></style>");
    std::string raw;
    // With `true` the text is written raw, without escaping, and the result goes to the string
    // passed in.
    write_nodes_html({ std::string("<b>&") }, true, raw);
    EXPECT_EQ(raw, "<b>&");
}

TEST(DomTree, TextSearchVisitAndRewrites)
{
    auto nodes = parse_html_fragment("<p>a<br>b</p><p>c</p>");
    // A `br` counts as a line feed, but the border between two paragraphs adds nothing, so "b" and
    // "c" meet.
    EXPECT_EQ(text_content(nodes), "a\nbc");
    EXPECT_EQ(text_content({}), "");
    EXPECT_EQ(find_element({}, "p"), nullptr);

    auto tree = parse_html_fragment("<div><p><b id=1>x</b></p></div><b id=2>y</b>");
    // The search goes down into an element before moving to its next sibling, so the nested `b` is
    // found before the later one at top level.
    const DomElement* first = find_element(tree, "b");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*attribute_value(*first, "id"), "1");

    // Children a visitor adds are visited; the order is an element before its children.
    auto list = parse_html_fragment("<ul></ul><p><i>t</i></p>");
    std::vector<std::string> seen;
    visit_elements(list, [&](DomElement& e) {
        seen.push_back(e.name);
        if (e.name == "ul")
            e.children.push_back(element("li"));
        // Emptied before the walk goes down into the paragraph, which is why "i" is missing from
        // `seen`.
        if (e.name == "p")
            e.children.clear();
    });
    EXPECT_EQ(seen, (std::vector<std::string> { "ul", "li", "p" }));

    // The callback receives the element by value and returns the nodes to put in its place: an
    // empty list removes it with its content, several nodes splice in where it stood.
    auto dropped = rewrite_nodes(parse_html_fragment("<p>a<span>b<i>c</i></span>d</p>"), [](DomElement e) {
        return e.name == "span" ? std::vector<DomNode> {} : std::vector<DomNode> { std::move(e) };
    });
    EXPECT_EQ(nodes_html(dropped), "<p>ad</p>");
    // Bottom up: the span sees its `i` already renamed, and unwraps.
    auto unwrapped = rewrite_nodes(parse_html_fragment("<p>a<span>b<i>c</i></span>d</p>"), [](DomElement e) {
        if (e.name == "i")
            e.name = "em";
        if (e.name == "span") {
            EXPECT_EQ(e.children.back().element()->name, "em");
            // The children move up into the paragraph. The explicit move is needed because a
            // member of a local is not moved implicitly on return.
            return std::move(e.children);
        }
        return std::vector<DomNode> { std::move(e) };
    });
    EXPECT_EQ(nodes_html(unwrapped), "<p>ab<em>c</em>d</p>");
    EXPECT_TRUE(rewrite_nodes({}, [](DomElement e) { return std::vector<DomNode> { std::move(e) }; }).empty());

    // This walk runs from the top down, and the callback decides each time: `keep` lets the walk
    // go on into the children, `replace` ends it there. Here that is vital, since each replacement
    // is again a `div` with a `div` inside, and walking it would go on without end. The inner "x"
    // of the first `div` is dropped unvisited.
    int calls = 0;
    auto replaced = rewrite_nodes_with(parse_html_fragment("<div><div>x</div></div><section><div>y</div></section>"), [&](DomElement e) {
        ++calls;
        if (e.name == "div")
            return RewriteStep::replace({ element("div", { element("div") }) });
        return RewriteStep::keep(std::move(e));
    });
    // The outer div, the section and its div: the divs put in their place are not walked.
    EXPECT_EQ(nodes_html(replaced), "<div><div></div></div><section><div><div></div></div></section>");
    EXPECT_EQ(calls, 3);
}

TEST(DomTree, StyleAttributes)
{
    // Names are put in lower case and values keep theirs. Pieces without a colon, a name or a
    // value are dropped: "margin:", "x" and ":y" leave no trace, and the semicolon inside the
    // quoted address does not cut.
    auto declarations = parse_style_attribute(" COLOR : Red ;; background: url('a;b.png') ; margin: ;x;:y ");
    EXPECT_EQ(declarations, (StyleDeclarations { { "color", "Red" }, { "background", "url('a;b.png')" } }));
    EXPECT_EQ(style_to_string(declarations), "color:Red;background:url('a;b.png')");
    EXPECT_EQ(style_to_string({}), "");
    EXPECT_EQ(parse_style_attribute("a:b !important;c:[x;y];d:(e;f)"),
              (StyleDeclarations { { "a", "b !important" }, { "c", "[x;y]" }, { "d", "(e;f)" } }));
    // The escaped quote does not close the string, so the semicolon after it still belongs to the
    // font name.
    EXPECT_EQ(parse_style_attribute("font-family:\"a\\\";b\";x:y"), (StyleDeclarations { { "font-family", "\"a\\\";b\"" }, { "x", "y" } }));
    // A declaration is split at its first colon; later ones are part of the value.
    EXPECT_EQ(parse_style_attribute("background:url(a:b)"), (StyleDeclarations { { "background", "url(a:b)" } }));
}

TEST(DomHelpers, AttributesClassesAndDeclarations)
{
    DomElement e = new_element("p");
    set_style_property(e, "color", "red");
    EXPECT_EQ(*attribute_value(e, "style"), "color:red");
    // Taking out the last declaration removes the attribute itself, so no empty `style=""` is left
    // behind.
    remove_style_property(e, "color");
    EXPECT_EQ(attribute_value(e, "style"), nullptr);

    set_attribute(e, "style", " COLOR : Red ;; font-size:12px ; margin:");
    EXPECT_EQ(style_property(e, "color"), "Red");
    // There is no usable `margin` here, yet the call still rewrites the attribute from its parsed
    // declarations: the name turns to lower case, and spaces and empty pieces go.
    remove_style_property(e, "margin");
    EXPECT_EQ(*attribute_value(e, "style"), "color:Red;font-size:12px");
    // Neither piece is a declaration, so nothing is left to write and the attribute goes, although
    // `color` was not there.
    set_attribute(e, "style", "nothing;:x");
    remove_style_property(e, "color");
    EXPECT_EQ(attribute_value(e, "style"), nullptr);

    // With a property given twice, reading yields the last value, as the cascade would; setting
    // rewrites the first in place and leaves the second alone; removing takes out both.
    set_attribute(e, "style", "color:red;color:blue");
    EXPECT_EQ(style_property(e, "color"), "blue");
    set_style_property(e, "color", "green");
    EXPECT_EQ(*attribute_value(e, "style"), "color:green;color:blue");
    remove_style_property(e, "color");
    EXPECT_EQ(attribute_value(e, "style"), nullptr);
    EXPECT_EQ(style_property(e, "color"), std::nullopt);

    // Duplicate attribute names can be built by hand. Setting changes the first and leaves the
    // later one, removing drops both, and a new name is added at the end, so the order of the
    // others holds.
    DomElement twice = new_element("a");
    twice.attributes = { { "x", "1" }, { "y", "2" }, { "x", "3" } };
    set_attribute(twice, "x", "4");
    EXPECT_EQ(twice.attributes, (std::vector<DomAttribute> { { "x", "4" }, { "y", "2" }, { "x", "3" } }));
    set_attribute(twice, "z", "5");
    EXPECT_EQ(twice.attributes.back(), (DomAttribute { "z", "5" }));
    remove_attribute(twice, "x");
    EXPECT_EQ(twice.attributes, (std::vector<DomAttribute> { { "y", "2" }, { "z", "5" } }));

    DomElement alert = new_element("blockquote");
    set_attribute(alert, "class", "markdown-alert markdown-alert-note");
    // The first class that starts with the prefix is returned whole. The trailing hyphen makes the
    // search pass over "markdown-alert"; without it, that class matches first.
    EXPECT_EQ(class_with_prefix(alert, "markdown-alert-"), "markdown-alert-note");
    EXPECT_EQ(class_with_prefix(alert, "markdown-alert"), "markdown-alert");
    EXPECT_EQ(class_with_prefix(new_element("p"), "x"), std::nullopt);
    // Classes are cut at Unicode spaces too, U+3000 and the no-break space among them, so "a" and
    // "b" are two classes and the joined form is not found.
    set_attribute(alert, "class", "\u3000a\u00A0b \t c\u3000");
    EXPECT_EQ(class_tokens(alert), (std::vector<std::string_view> { "a", "b", "c" }));
    EXPECT_TRUE(has_class(alert, "b"));
    EXPECT_FALSE(has_class(alert, "a\u00A0b"));

    DomElement wrapped = with_children(new_element("div"), { std::string("t") });
    EXPECT_EQ(text_content({ wrapped }), "t");

    EXPECT_EQ(split_top_level("a, f(b, c), [d,e] , 'x,y' ,, \"p\\\",q\"", ','),
              (std::vector<std::string_view> { "a", "f(b, c)", "[d,e]", "'x,y'", "\"p\\\",q\"" }));
    // Splitting at spaces treats a run of them as one cut, since empty pieces are dropped, and
    // leaves those inside `rgb()` alone.
    EXPECT_EQ(split_top_level("1px  solid rgb(1, 2, 3)", ' '), (std::vector<std::string_view> { "1px", "solid", "rgb(1, 2, 3)" }));
    // The name is trimmed and put in lower case, and the second colon stays in the value. Without
    // a value there is no declaration.
    EXPECT_EQ(split_style_declaration(" A-B : c:d "), (StyleDeclaration { "a-b", "c:d" }));
    EXPECT_EQ(split_style_declaration("a:"), std::nullopt);
}

// Repeats `open` and `close` around `inside`. An empty `close` gives elements that are left open,
// which the depth tests use to check implied ends.
std::string nested(std::string_view open, std::string_view close, std::size_t depth, std::string_view inside = "x")
{
    std::string text;
    text.reserve(depth * (open.size() + close.size()) + inside.size());
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += inside;
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

// Counts levels of elements; text adds none and an empty list has depth 0. It calls itself once
// per level, so it is meant for trees whose depth the parser has already limited.
std::size_t element_depth(const std::vector<DomNode>& nodes)
{
    std::size_t deepest = 0;
    for (const auto& node : nodes)
        if (const DomElement* e = node.element())
            deepest = std::max(deepest, 1 + element_depth(e->children));
    return deepest;
}

// A hundred thousand nested elements would exhaust the stack of a recursive walk. The parser
// therefore stops building elements at `dom_depth_limit` and keeps the markup below as text, which
// the writer and both rewrites must carry through unchanged.
TEST(DomTree, DeepNestingIsKeptAsTextBeyondTheLimit)
{
    std::string deep = nested("<div>", "</div>", 100'000);
    auto nodes = parse_html_fragment(deep);
    EXPECT_EQ(element_depth(nodes), dom_depth_limit);
    // Follows first children down to the last element; the loop ends at the text node that holds
    // the remaining markup.
    const DomElement* innermost = &*nodes[0].element();
    while (!innermost->children.empty() && innermost->children[0].element())
        innermost = innermost->children[0].element();
    ASSERT_FALSE(innermost->children.empty());
    EXPECT_TRUE(innermost->children[0].text()->starts_with("<div><div>"));

    // Writing escapes the leftover tags, so a second reading sees them as text and the output no
    // longer changes. The string is made before the rewrites because they take `nodes` over.
    std::string written = nodes_html(nodes);
    EXPECT_EQ(nodes_html(parse_html_fragment(written)), written);
    auto renamed = rewrite_nodes(std::move(nodes), [](DomElement e) {
        e.name = "section";
        return std::vector<DomNode> { std::move(e) };
    });
    EXPECT_EQ(element_depth(renamed), dom_depth_limit);
    // Neither renaming the elements nor keeping them may lose text, so its length is compared with
    // that of the tree read anew from `written`.
    auto kept = rewrite_nodes_with(std::move(renamed), [](DomElement e) { return RewriteStep::keep(std::move(e)); });
    EXPECT_EQ(text_content(kept).size(), text_content(parse_html_fragment(written)).size());

    // The page reader, which refuses deep markup, says so before parsing it.
    auto refused = html::parse_html(deep);
    // Must stop the test on failure, since `error()` has meaning only when there is no result.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message()->key(), "backend.limit");
}

// The measure has to follow the parser's implied ends: a new `li`, `p`, `td` or `a` closes the one
// before, so 2000 of them stay shallow, whereas 600 unclosed `b` elements do nest. Void elements
// and self-closed SVG ones add no depth, and neither do tags inside scripts, comments or a
// `textarea`. The rows with 511 and 513 spans close in on the limit from both sides.
TEST(MarkupDepth, FollowsTheImpliedEndsOfCommonMarkup)
{
    struct Case {
        std::string text;
        bool deeper;
    } cases[] = {
        { nested("<p>", "", 2000), false },
        { nested("<li>", "", 2000), false },
        { "<ul>" + nested("<li>a", "", 2000) + "</ul>", false },
        { "<dl>" + nested("<dt>a<dd>b", "", 2000) + "</dl>", false },
        { "<table>" + nested("<tr><td>a<td>b", "", 2000) + "</table>", false },
        { "<select>" + nested("<option>a", "", 2000) + "</select>", false },
        { nested("<h2>a", "", 2000), false },
        { nested("<a href=x>", "", 2000), false },
        { nested("<br>", "", 2000) + nested("<img src=\"a>b\">", "", 2000), false },
        { nested("<div>", "</div>", 2000), true },
        { nested("<b>", "", 600), true },
        { nested("<svg>", "", 600), true },
        { nested("<svg><path/></svg>", "", 2000), false },
        { nested("<span>", "</span>", 511), false },
        { nested("<span>", "</span>", 513), true },
        { "<script>" + nested("<div>", "", 2000) + "</script>", false },
        { "<!--" + nested("<div>", "", 2000) + "-->", false },
        { "<textarea>" + nested("<div>", "", 2000) + "</textarea>" + nested("<i>", "</i>", 10), false },
    };
    // The texts run to thousands of characters, so a failure shows the first sixty.
    for (const auto& c : cases)
        EXPECT_EQ(html::markup_deeper_than(c.text, dom_depth_limit), c.deeper) << c.text.substr(0, 60);
    // `nullopt` says that the markup is within the limit and can be used as it is.
    EXPECT_EQ(html::readable_markup("<p>plain</p>", dom_depth_limit), std::nullopt);
    // With a limit of 2 the third `i` becomes text by escaping the "<" of its start and end tags.
    // Its end tag must be matched with it: left as markup, it would close the second `i` early.
    // The sibling after the deep part is back at depth 1 and stays an element.
    EXPECT_EQ(html::readable_markup(nested("<i>", "</i>", 3) + "<i>y</i>", 2), "<i><i>&lt;i>x&lt;/i></i></i><i>y</i>");
}

}
}
