/*
 * Checks how request JSON becomes a typed request: first parse_arguments_json turns text into a
 * value, then decode_request picks the kind and its payload. Two helpers run that path, one for
 * texts that must be refused and one for texts that must decode. The tests pin the exact refusal
 * wording, the object and array forms of a request, and the parser's own failures, which come back
 * as errors of kind Invalid.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "requests/argument_json.h"
#include "requests/request.h"

using namespace kavelu::requests;
using kavelu::RequestPayload;
using nlohmann::json;

namespace {

// Gives the refusal for a text that is valid JSON but not a valid request. If the request decodes
// after all, the failure is recorded and the empty string returned, so the caller's comparison
// fails as well.
std::string refusal(std::string_view text)
{
    auto value = parse_arguments_json(text);
    EXPECT_TRUE(value.has_value()) << text;
    auto decoded = decode_request(*value);
    EXPECT_FALSE(decoded.has_value()) << text;
    return decoded ? std::string() : decoded.error();
}

// Pass only text that parses as JSON, since the parse result is used directly. When decoding is
// refused, the failure is recorded with its reason and a bare Ready request is returned, so the
// caller still has something to inspect.
Request decoded(std::string_view text)
{
    auto decoded = decode_request(*parse_arguments_json(text));
    EXPECT_TRUE(decoded.has_value()) << text << ": " << (decoded ? "" : decoded.error());
    return decoded ? std::move(*decoded) : Request { RequestKind::Ready, {} };
}

}

TEST(RequestKinds, EveryNameRoundTripsInDeclaredOrder)
{
    EXPECT_EQ(request_kind_name(RequestKind::AiSettings), "aiSettings");
    EXPECT_EQ(request_kind_name(RequestKind::ScreenshotLog), "screenshotLog");
    // The cast relies on the kinds being numbered from 0 without gaps up to RequestKindCount - 1.
    // Two kinds sharing a name would fail here, because the lookup can return just one of them.
    for (std::size_t i = 0; i < RequestKindCount; ++i) {
        auto kind = static_cast<RequestKind>(i);
        EXPECT_EQ(find_request_kind(request_kind_name(kind)), kind);
    }
    // Names match exactly: neither a different case nor a trailing space is forgiven.
    EXPECT_FALSE(find_request_kind("Open"));
    EXPECT_FALSE(find_request_kind("open "));
    EXPECT_FALSE(find_request_kind("OPEN"));
}

TEST(RequestEnvelope, Refusals)
{
    // In the array form the first element is the kind, so an empty array lacks its type just as an
    // empty object does. The reported length counts what follows the name: ["recent",1,null,"x"]
    // gives 3. Numbers written with a fraction or exponent stay floating point, so 1e3 is named as
    // 1000.0.
    struct Case {
        const char* json;
        std::string expected;
    } cases[] = {
        { R"(7)", "invalid type: integer `7`, expected internally tagged enum Request" },
        { R"("ready")", "invalid type: string \"ready\", expected internally tagged enum Request" },
        { R"(null)", "invalid type: unit value, expected internally tagged enum Request" },
        { R"(true)", "invalid type: boolean `true`, expected internally tagged enum Request" },
        { R"(2.0)", "invalid type: floating point `2.0`, expected internally tagged enum Request" },
        { R"(1e3)", "invalid type: floating point `1000.0`, expected internally tagged enum Request" },
        { R"({})", "missing field `type`" },
        { R"([])", "missing field `type`" },
        { R"({"id":"x"})", "missing field `type`" },
        { R"({"type":7})", "invalid type: integer `7`, expected variant identifier" },
        { R"({"type":-7})", "invalid type: integer `-7`, expected variant identifier" },
        { R"({"type":["ready"]})", "invalid type: sequence, expected variant identifier" },
        { R"([{"a":1}])", "invalid type: map, expected variant identifier" },
        { R"(["ready",1])", "invalid length 1, expected 0 elements in sequence" },
        { R"(["recent",1,null,"x"])", "invalid length 3, expected 0 elements in sequence" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.json), c.expected) << c.json;
}

TEST(RequestEnvelope, UnknownKindListsEveryKindAndStopsBeforeThePayload)
{
    // The capital H makes the kind unknown. The numeric id goes unmentioned, since the refusal
    // comes before the payload is looked at.
    std::string text = refusal(R"({"type":"HistoryList","id":5})");
    EXPECT_TRUE(text.starts_with("unknown variant `HistoryList`, expected one of `aiSettings`, `configureAi`, `aiProxyPassword`, "));
    EXPECT_TRUE(text.ends_with("`screenshotSettings`, `screenshotLog`"));
    // Counts the separators between quoted names; n names have n - 1 of them, hence the + 1 below.
    // The sent name is followed by a comma and a plain word, so it adds nothing to the count.
    std::size_t count = 0;
    for (std::size_t at = text.find("`, `"); at != std::string::npos; at = text.find("`, `", at + 1))
        ++count;
    EXPECT_EQ(count + 1, RequestKindCount);
    // The text sent is named as it came, escapes and all.
    EXPECT_TRUE(refusal(R"({"type":"a\"b"})").starts_with("unknown variant `a\"b`, "));
}

TEST(RequestEnvelope, AcceptedForms)
{
    EXPECT_EQ(decoded(R"({"type":"ready","x":[1,{"y":null}],"z":null})").kind, RequestKind::Ready);
    EXPECT_EQ(decoded(R"(["ready"])").kind, RequestKind::Ready);
    // A name given twice keeps its later value.
    EXPECT_EQ(decoded(R"({"type":"ready","type":"recent"})").kind, RequestKind::Recent);

    // The type is taken out of the payload, leaving three of the four members. They come sorted by
    // name, not in the order sent: a, b, id.
    auto object = decoded(R"({"type":"historyList","id":"abc","b":1,"a":2})");
    EXPECT_EQ(object.kind, RequestKind::HistoryList);
    ASSERT_EQ(object.payload.form, RequestPayload::Form::Object);
    ASSERT_EQ(object.payload.members.size(), 3u);
    EXPECT_EQ(object.payload.members[0].first, "a");
    EXPECT_EQ(object.payload.members[2].first, "id");

    // The array form loses its first element, the kind, and the rest keep their places as the
    // payload's elements.
    auto array = decoded(R"(["historyList","abc"])");
    EXPECT_EQ(array.kind, RequestKind::HistoryList);
    ASSERT_EQ(array.payload.form, RequestPayload::Form::Array);
    ASSERT_EQ(array.payload.elements.size(), 1u);
    EXPECT_EQ(array.payload.elements[0], json("abc"));
}

TEST(ArgumentsJson, MalformedTextIsInvalid)
{
    auto parsed = parse_arguments_json("{\"request\":");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind(), kavelu::ErrorKind::Invalid);
}

TEST(ArgumentsJson, NumbersBeyondADoubleAreInvalidNotFatal)
{
    // The largest double is about 1.8e308, so this number cannot be held. The overflow has to come
    // back as an error result and not escape as an exception.
    auto parsed = parse_arguments_json(R"([7.5e8300,"\u0801"])");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind(), kavelu::ErrorKind::Invalid);
}
