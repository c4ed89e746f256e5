/*
 * Checks how ai::EventFramer turns the pieces of a server-sent event stream into the data of whole
 * events. The frame helper feeds a body in chosen pieces and gathers what reaches the sink, plus
 * the first failure. The tests compare that record for whole and cut bodies, then try broken text,
 * the two size limits and a sink that fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/run.h"
#include "support.h"

using namespace kavelu;
using ai::EventFramer;

namespace {

struct Framed {
    std::vector<std::string> events;
    // Empty means that every piece was accepted; events framed before a failure stay in the list.
    std::string failure;
};

/// Frames `body` cut at the given positions.
Framed frame(std::string_view body, std::vector<std::size_t> cuts = {})
{
    Framed out;
    EventFramer framer([&](std::string_view data) -> Result<void> {
        out.events.emplace_back(data);
        return {};
    });
    std::size_t at = 0;
    // Cuts are absolute offsets in rising order. The body's end is added as the last one, so
    // "abcd" with cut 1 is fed as "a" and "bcd". A cut at 0 or at the end feeds an empty piece.
    cuts.push_back(body.size());
    for (std::size_t cut : cuts) {
        auto fed = framer.feed(body.substr(at, cut - at));
        at = cut;
        if (!fed) {
            out.failure = kavelu::testing::message_with_values(fed.error());
            break;
        }
    }
    return out;
}

}

TEST(EventFramer, FramesLinesAndEventsAsTheStreamSays)
{
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        { "plain", "data: a\n\ndata:b\n\n", { "a", "b" } },
        { "crlf lines and blank line", "data: a\r\n\r\ndata: b\r\n\r\n", { "a", "b" } },
        { "carriage return inside a line stays", "data: a\rb\n\n", { "a\rb" } },
        { "only one carriage return dropped", "data: a\r\r\n\n", { "a\r" } },
        { "two spaces keep one", "data:  a\n\n", { " a" } },
        { "tab after colon stays", "data:\ta\n\n", { "\ta" } },
        { "two data lines join", "data: a\ndata: b\n\n", { "a\nb" } },
        { "empty data line", "data:\n\n", { "" } },
        { "other fields and comments ignored", "event: x\nid: 1\nretry: 5\n: hi\ndata: a\n\n", { "a" } },
        { "event without data not passed", "event: x\n\n: only a comment\n\n", {} },
        { "other letter case or leading space ignored", "Data: a\n data: b\ndata: c\n\n", { "c" } },
        { "last event without blank line dropped", "data: a\n\ndata: b\n", { "a" } },
        { "several blank lines", "\n\n\ndata: a\n\n\n", { "a" } },
        { "multi-byte text", "data: \xC3\xA9\xE2\x82\xAC\n\n", { "\xC3\xA9\xE2\x82\xAC" } },
    };
    for (const auto& c : cases) {
        auto whole = frame(c.body);
        EXPECT_EQ(whole.failure, "") << c.name;
        EXPECT_EQ(whole.events, c.events) << c.name;
        // The same at every single cut and in one-byte pieces.
        for (std::size_t cut = 0; cut <= c.body.size(); ++cut)
            EXPECT_EQ(frame(c.body, { cut }).events, c.events) << c.name << " cut at " << cut;
        std::vector<std::size_t> bytes;
        for (std::size_t i = 1; i < c.body.size(); ++i)
            bytes.push_back(i);
        EXPECT_EQ(frame(c.body, bytes).events, c.events) << c.name << " byte by byte";
    }
}

TEST(EventFramer, RefusesBadTextAndEnforcesLimits)
{
    // A lone lead byte followed by a line feed is no complete character.
    EXPECT_EQ(frame("data: \xC3\n\n").failure, "backend.invalid subject=backend.utf8");
    // A character cut by an event boundary is bad text, though each half is fine.
    EXPECT_EQ(frame("data: \xE2\x82\ndata: \xAC\n\n").failure, "backend.invalid subject=backend.utf8");

    std::string line(EventFramer::EventLimit, 'x');
    // Field name and text together are exactly EventLimit bytes, which still passes.
    auto kept = frame("data:" + line.substr(5) + "\n\n");
    EXPECT_EQ(kept.failure, "");
    auto too_long = frame("data:" + line);
    EXPECT_EQ(too_long.failure, "backend.limit limit:1 MiB subject:AI SSE") << "fails before its line feed";
    // Each line is well under the limit, but two halves joined by a line feed make 1,048,577
    // bytes, one over 1 MiB.
    auto event_too_long = frame("data:" + line.substr(0, line.size() / 2) + "\ndata:" + line.substr(0, line.size() / 2) + "\n");
    EXPECT_EQ(event_too_long.failure, "backend.limit limit:1 MiB subject:AI SSE");

    // Small events, but more body than allowed in total.
    std::string body;
    // Comment lines yield no event data, so only the total can fail here.
    while (body.size() <= EventFramer::BodyLimit)
        body += ": keep-alive comment line of some length to fill the body quickly\n";
    std::vector<std::size_t> cuts;
    // 128 pieces of 65,536 bytes reach exactly 8 MiB; the short last piece goes past it.
    for (std::size_t at = 65536; at < body.size(); at += 65536)
        cuts.push_back(at);
    EXPECT_EQ(frame(body, cuts).failure, "backend.limit limit:8 MiB subject:AI");
    EXPECT_EQ(frame(body.substr(0, EventFramer::BodyLimit)).failure, "");
}

TEST(EventFramer, SinkFailureEndsTheStream)
{
    int calls = 0;
    EventFramer framer([&](std::string_view) -> Result<void> {
        ++calls;
        return fail(localized_error("backend.aiStream"));
    });
    // Both events arrive in one piece, so a single call shows that the second is withheld after
    // the failure.
    auto fed = framer.feed("data: a\n\ndata: b\n\n");
    ASSERT_FALSE(fed);
    EXPECT_EQ(kavelu::testing::message_of(fed.error()), "backend.aiStream");
    EXPECT_EQ(calls, 1);
}
