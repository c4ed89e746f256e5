/*
 * Pins the JSON that markdown_ast_reply gives for Markdown text. The dump helper turns a reply
 * into a string, so most tests compare a whole event array, key order included. The last test
 * reads the reply itself at the size limit and one byte over it, where an error message takes the
 * place of the events.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "markdown/markdown_ast.h"

namespace kavelu::markdown {
namespace {

std::string dump(std::string_view text)
{
    auto json = markdown_ast_reply(text);
    EXPECT_TRUE(json.has_value());
    // EXPECT_TRUE records a failed reply but does not stop the test, so the reply is tested again
    // before it is read.
    return json ? json->dump() : "";
}

TEST(MarkdownAst, EventsAsJson)
{
    EXPECT_EQ(dump(""), "[]");
    EXPECT_EQ(dump("# Hi"),
              R"([{"Start":{"Heading":{"attrs":[],"classes":[],"id":null,"level":"H1"}}},{"Text":"Hi"},{"End":{"Heading":"H1"}}])");
    // The start event carries the first number, 3, while the end event only tells ordered (true)
    // from bulleted (false, as in the task list below). Items of a tight list hold their text with
    // no Paragraph around it.
    EXPECT_EQ(dump("3. a\n4. b\n"),
              R"([{"Start":{"List":3}},{"Start":"Item"},{"Text":"a"},{"End":"Item"},{"Start":"Item"},{"Text":"b"},{"End":"Item"},{"End":{"List":true}}])");
    EXPECT_EQ(dump("```json\n{}\n```\n"), R"([{"Start":{"CodeBlock":{"Fenced":"json"}}},{"Text":"{}\n"},{"End":"CodeBlock"}])");
    EXPECT_EQ(dump("    x\n"), R"([{"Start":{"CodeBlock":"Indented"}},{"Text":"x\n"},{"End":"CodeBlock"}])");
    EXPECT_EQ(dump("- [ ] a\n- [x] b\n"),
              R"([{"Start":{"List":null}},{"Start":"Item"},{"TaskListMarker":false},{"Text":"a"},{"End":"Item"},)"
              R"({"Start":"Item"},{"TaskListMarker":true},{"Text":"b"},{"End":"Item"},{"End":{"List":false}}])");
}

TEST(MarkdownAst, LinkKinds)
{
    // The email link keeps the bare address as dest_url, with no mailto: in front.
    EXPECT_EQ(dump("[a](u \"t\") <http://x.y> <a@b.c>"),
              R"([{"Start":"Paragraph"},{"Start":{"Link":{"dest_url":"u","id":"","link_type":"Inline","title":"t"}}},{"Text":"a"},{"End":"Link"},)"
              R"({"Text":" "},{"Start":{"Link":{"dest_url":"http://x.y","id":"","link_type":"Autolink","title":""}}},{"Text":"http://x.y"},{"End":"Link"},)"
              R"({"Text":" "},{"Start":{"Link":{"dest_url":"a@b.c","id":"","link_type":"Email","title":""}}},{"Text":"a@b.c"},{"End":"Link"},{"End":"Paragraph"}])");
    // All three forms reach /d and differ in link_type; id is the label r even where the second
    // brackets are empty or left out.
    EXPECT_EQ(dump("[a][r] [r][] [r]\n\n[r]: /d\n"),
              R"([{"Start":"Paragraph"},{"Start":{"Link":{"dest_url":"/d","id":"r","link_type":"Reference","title":""}}},{"Text":"a"},{"End":"Link"},)"
              R"({"Text":" "},{"Start":{"Link":{"dest_url":"/d","id":"r","link_type":"Collapsed","title":""}}},{"Text":"r"},{"End":"Link"},)"
              R"({"Text":" "},{"Start":{"Link":{"dest_url":"/d","id":"r","link_type":"Shortcut","title":""}}},{"Text":"r"},{"End":"Link"},{"End":"Paragraph"}])");
}

TEST(MarkdownAst, FrontMatterIsARuleAndAHeadingHere)
{
    // With no metadata event here, the first --- is a rule and the second underlines "title: x" as
    // a level 2 heading.
    EXPECT_EQ(dump("---\ntitle: x\n---\n"),
              R"(["Rule",{"Start":{"Heading":{"attrs":[],"classes":[],"id":null,"level":"H2"}}},{"Text":"title: x"},{"End":{"Heading":"H2"}}])");
}

TEST(MarkdownAst, TablesAndFootnotes)
{
    // The delimiter row gives no event of its own: its :-: becomes "Center" on the table. Head
    // cells sit straight in TableHead, without a TableRow.
    EXPECT_EQ(dump("| a |\n|:-:|\n| b |\n"),
              R"([{"Start":{"Table":["Center"]}},{"Start":"TableHead"},{"Start":"TableCell"},{"Text":"a"},{"End":"TableCell"},{"End":"TableHead"},)"
              R"({"Start":"TableRow"},{"Start":"TableCell"},{"Text":"b"},{"End":"TableCell"},{"End":"TableRow"},{"End":"Table"}])");
    EXPECT_EQ(dump("x[^n]\n\n[^n]: y\n"),
              R"([{"Start":"Paragraph"},{"Text":"x"},{"FootnoteReference":"n"},{"End":"Paragraph"},)"
              R"({"Start":{"FootnoteDefinition":"n"}},{"Start":"Paragraph"},{"Text":"y"},{"End":"Paragraph"},{"End":"FootnoteDefinition"}])");
}

TEST(MarkdownAst, BrokenUtf8StillDumps)
{
    EXPECT_EQ(dump("a\xff"), "[{\"Start\":\"Paragraph\"},{\"Text\":\"a\xef\xbf\xbd\"},{\"End\":\"Paragraph\"}]");
}

TEST(MarkdownAst, TextOverOneMebibyteIsRefused)
{
    // The limit is inclusive: exactly markdown_ast_text_limit bytes pass, and one more is refused.
    std::string text(markdown_ast_text_limit, 'a');
    EXPECT_TRUE(markdown_ast_reply(text).has_value());
    text += 'a';
    auto refused = markdown_ast_reply(text);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message()->key(), "backend.limit");
    EXPECT_EQ(refused.error().message()->values().at("subject"), "Markdown AST");
    EXPECT_EQ(refused.error().message()->values().at("limit"), "1 MiB");
}

}
}
