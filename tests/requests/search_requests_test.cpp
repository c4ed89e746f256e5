// The two searches of an open document through the request entry point: the revision
// check of the writing view's search, the snapshot of the source view's, and their
// refusals as the front end receives them.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "documents/support/session.h"

namespace kavelu::testing {

namespace {

class SearchRequests : public DocumentSession { };

// Builds the query object both searches take. Case always counts and matches may lie inside words,
// so a test varies just the pattern and whether it is a regular expression.
nlohmann::json search_query(const std::string& pattern, bool regex = false)
{
    return { { "pattern", pattern }, { "regex", regex }, { "caseSensitive", true }, { "wholeWord", false }, { "lang", "" } };
}

TEST_F(SearchRequests, WritingViewSearchChecksTheRevisionFirst)
{
    auto opened = ask({ { "type", "openUntitled" }, { "text", "one two one" } });
    ASSERT_TRUE(opened.contains("id")) << opened;
    const auto id = opened["id"].get<std::string>();
    const auto revision = opened["revision"].get<std::uint64_t>();

    // The segment's text differs from the document's on purpose: the matches come from the text
    // sent along, shifted by its from. In "one x one" the hits at 0 to 3 and 6 to 9 become 57 to
    // 60 and 63 to 66.
    auto found = ask({ { "type", "textSearch" }, { "id", id }, { "revision", revision },
                       { "segments", { { { "text", "one x one" }, { "from", 57 } } } }, { "query", search_query("one") },
                       { "replacement", "1" } });
    EXPECT_EQ(found, nlohmann::json({ { "revision", revision },
                                      { "matches", { { { "from", 57 }, { "to", 60 } }, { { "from", 63 }, { "to", 66 } } } },
                                      { "changes", { { { "from", 57 }, { "to", 60 }, { "insert", "1" } },
                                                     { { "from", 63 }, { "to", 66 }, { "insert", "1" } } } },
                                      { "truncated", false } }));

    // A stale revision wins over a pattern and segments that would also be refused.
    auto stale = ask({ { "type", "textSearch" }, { "id", id }, { "revision", revision + 1 },
                       { "segments", nlohmann::json::array() }, { "query", search_query("") } });
    EXPECT_EQ(stale["error"]["code"], "Revision") << stale;
    // An id that names no open document is answered as closed, not as a revision mismatch.
    auto closed = ask({ { "type", "textSearch" }, { "id", "nothing" }, { "revision", 0 },
                        { "segments", nlohmann::json::array() }, { "query", search_query("a") } });
    EXPECT_EQ(closed["error"]["message"]["key"], "backend.closed") << closed;
}

TEST_F(SearchRequests, SourceViewSearchReadsTheTextAsItIsNow)
{
    auto opened = ask({ { "type", "openUntitled" }, { "text", "one two one" } });
    const auto id = opened["id"].get<std::string>();
    const auto revision = opened["revision"].get<std::uint64_t>();
    // Replaces the first word with one of equal length. The text is now "uno two one", still 11
    // long, and the revision has gone up by one.
    auto edited = edit(id, revision, { change(0, 3, "uno") });
    ASSERT_FALSE(edited.contains("error")) << edited;

    // This request sends no revision; the reply names the one it searched. In "uno two one" an o
    // stands at 2, 6 and 8, and \w* stretches just the last match, to 11.
    auto found = ask({ { "type", "fileSearch" }, { "id", id }, { "query", search_query("o\\w*", true) }, { "from", 0 }, { "to", 11 } });
    EXPECT_EQ(found["revision"], revision + 1) << found;
    EXPECT_EQ(found["matches"], nlohmann::json({ { { "from", 2 }, { "to", 3 } }, { { "from", 6 }, { "to", 7 } },
                                                 { { "from", 8 }, { "to", 11 } } }));
    // Without a replacement the changes are an empty array, not a left-out member.
    EXPECT_EQ(found["changes"], nlohmann::json::array());

    // The range may end at the text's length, 11, as above, but 12 is past it and is refused, not
    // cut short.
    auto beyond = ask({ { "type", "fileSearch" }, { "id", id }, { "query", search_query("o") }, { "from", 0 }, { "to", 12 } });
    EXPECT_EQ(beyond["error"]["message"]["key"], "backend.invalid") << beyond;
    // A pattern that does not compile has its own message key, so it can be told from a bad range.
    auto bad = ask({ { "type", "fileSearch" }, { "id", id }, { "query", search_query("(", true) }, { "from", 0 }, { "to", 11 } });
    EXPECT_EQ(bad["error"]["message"]["key"], "backend.regexGroupUnclosed") << bad;
    // Neither the searches nor their refusals changed the text.
    EXPECT_EQ(text_of(id), "uno two one");
}

}

}
