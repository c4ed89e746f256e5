// The headings and the syntax-tree dump of an open document, through requests.
#include "documents/support/session.h"

using kavelu::testing::DocumentSession;

class Outlines : public DocumentSession { };

TEST_F(Outlines, HeadingsOfTheCurrentRevisionAndRevisionForAStaleOne)
{
    // Offsets count characters, not UTF-8 bytes: the front matter takes 4 + 9 + 4 = 17, and the
    // second heading starts at 17 + 5 + 1 + 5 + 1 = 29, where bytes would give 33.
    std::string id = ask({ { "type", "open" }, { "path", write_file("a.md", "---\ntitle: x\n---\n# 中文\n\ntext\n\n## Two *b*\n") } })["id"];
    auto outline = ask({ { "type", "outline" }, { "id", id }, { "revision", 0 } });
    // nlohmann::json keeps object keys sorted, so the dumped text has one fixed order to compare
    // with.
    EXPECT_EQ(outline.dump(),
              R"({"headings":[{"from":17,"level":1,"line":4,"text":"中文"},{"from":29,"level":2,"line":8,"text":"Two b"}],"revision":0})");

    // Inserting at 17, right behind the front matter, adds a third heading and makes revision 1,
    // so a request that still names revision 0 is refused.
    auto edited = edit(id, 0, { change(17, 17, "# New\n\n") });
    ASSERT_EQ(edited["revision"], 1) << edited;
    EXPECT_EQ(ask({ { "type", "outline" }, { "id", id }, { "revision", 0 } }), error_json({ { "code", "Revision" } }));
    EXPECT_EQ(ask({ { "type", "outline" }, { "id", id }, { "revision", 1 } })["headings"].size(), 3u);
    EXPECT_EQ(ask({ { "type", "outline" }, { "id", "nope" }, { "revision", 0 } }),
              error_json({ { "code", "Localized" }, { "message", { { "key", "backend.closed" } } } }));
}

TEST_F(Outlines, SyntaxTreeOfAnyWindowsDocumentAndTheLimit)
{
    std::string id = ask({ { "type", "open" }, { "path", write_file("b.md", "# T\n") } })["id"];
    // The document was opened from "main", the default window of `ask`; another window can still
    // read its tree.
    auto tree = ask({ { "type", "markdownAst" }, { "id", id } }, "window-other");
    ASSERT_TRUE(tree.is_array()) << tree;
    EXPECT_FALSE(tree.empty());

    // One byte more than the 1 MiB that the refusal names.
    std::string big_id = ask({ { "type", "openUntitled" }, { "text", std::string(1024 * 1024 + 1, 'a') } })["id"];
    EXPECT_EQ(ask({ { "type", "markdownAst" }, { "id", big_id } }),
              error_json({ { "code", "Localized" },
                           { "message", { { "key", "backend.limit" }, { "values", { { "limit", "1 MiB" }, { "subject", "Markdown AST" } } } } } }));
}
