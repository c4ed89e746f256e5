/*
 * Checks how errors turn into JSON, into one-line and debug text, and how they travel through
 * results. The JSON tests hold two routes side by side: write_error_object fills a string
 * directly, while error_to_value builds a JSON value whose dump may order its members differently.
 * The text tests cover the display line, the debug form and the wording made from JSON failures
 * and system error codes. The last test follows a failure through two chained calls made with TRY.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/error_json.h"
#include "base/result.h"

using namespace kavelu;

namespace {

std::string text_form(const Error& error)
{
    std::string out;
    write_error_object(error, out);
    return out;
}

// Wraps an Io error depth times, each layer becoming the details of the next message. nested(3)
// therefore has backend.level2 outermost and backend.level0 directly around the Io error;
// nested(0) is the bare Io error.
Error nested(int depth)
{
    Error error = Error::io("disk full");
    for (int i = 0; i < depth; ++i)
        error = Error::localized(LocalizedMessage("backend.level" + std::to_string(i)).message_with_details(error));
    return error;
}

}

TEST(ErrorForms, ObjectsInBothForms)
{
    struct Case {
        Error error;
        std::string text;
        std::string value;
    };
    // The two expected strings differ in one row, the message with both a value and a label. The
    // direct writer puts values before labels, while a JSON object sorts its names and so dumps
    // labels first. A change to the writer's order breaks the text column alone.
    Case cases[] = {
        { Error::conflict(), R"({"code":"Conflict"})", R"({"code":"Conflict"})" },
        { Error::revision(), R"({"code":"Revision"})", R"({"code":"Revision"})" },
        { localized_error("backend.closed"), R"({"code":"Localized","message":{"key":"backend.closed"}})",
          R"({"code":"Localized","message":{"key":"backend.closed"}})" },
        { Error::other_window("main"), R"({"code":"OtherWindow","message":"main"})",
          R"({"code":"OtherWindow","message":"main"})" },
        { Error::localized(LocalizedMessage("backend.limit")
                               .message_with_str("limit", "1000")
                               .message_with_label("subject", "ui.newTab")),
          R"({"code":"Localized","message":{"key":"backend.limit","values":{"limit":"1000"},"labels":{"subject":"ui.newTab"}}})",
          R"({"code":"Localized","message":{"key":"backend.limit","labels":{"subject":"ui.newTab"},"values":{"limit":"1000"}}})" },
        { Error::localized(LocalizedMessage("backend.readFailed").message_with_details(Error::io("gone"))),
          R"({"code":"Localized","message":{"details":{"code":"Io","message":"gone"},"key":"backend.readFailed"}})",
          R"({"code":"Localized","message":{"details":{"code":"Io","message":"gone"},"key":"backend.readFailed"}})" },
        { Error::database("database is locked"), R"({"code":"Database","message":"database is locked"})",
          R"({"code":"Database","message":"database is locked"})" },
    };
    for (auto& c : cases) {
        EXPECT_EQ(text_form(c.error), c.text);
        EXPECT_EQ(error_to_value(c.error).dump(), c.value);
    }
}

TEST(ErrorForms, ValuesComeInNameOrderAndLaterReplaces)
{
    // The path is added first yet comes out after limit, and the second limit replaces the first
    // instead of adding another entry.
    auto message = LocalizedMessage("backend.limit")
                       .message_with_str("path", "/a")
                       .message_with_str("limit", "1 MiB")
                       .message_with_str("limit", "8 MiB");
    EXPECT_EQ(text_form(Error::localized(message)),
              R"({"code":"Localized","message":{"key":"backend.limit","values":{"limit":"8 MiB","path":"/a"}}})");
}

TEST(ErrorForms, NestedThreeDeep)
{
    auto value = error_to_value(nested(3));
    // Each message and details pair steps one layer inward, so three pairs reach the Io error that
    // nested started from.
    EXPECT_EQ(value["message"]["details"]["message"]["details"]["message"]["details"]["code"], "Io");
    // Parsing the text before comparing leaves member order out of it, so this checks that both
    // routes carry the same content at depth.
    EXPECT_EQ(nlohmann::json::parse(text_form(nested(3))), value);
}

TEST(ErrorForms, EscapedTextRoundTrips)
{
    std::string awkward = "say \"hi\"\\\nnext\x01";
    auto text = text_form(Error::io(awkward));
    EXPECT_EQ(text, "{\"code\":\"Io\",\"message\":\"say \\\"hi\\\"\\\\\\nnext\\u0001\"}");
    EXPECT_EQ(nlohmann::json::parse(text)["message"], awkward);
}

TEST(ErrorForms, PathWithInvalidUtf8GetsReplacementCharacter)
{
    // The literal is split because a hex escape takes every hex digit that follows, and b is one.
    auto message = LocalizedMessage("backend.x").message_with_path("/tmp/a\xff" "b");
    // EF BF BD is U+FFFD in UTF-8. The one bad byte becomes these three, and the b after it
    // survives.
    EXPECT_EQ(message.values().at("path"), "/tmp/a\xEF\xBF\xBD" "b");
}

TEST(ErrorText, OneLineForms)
{
    struct Case {
        Error error;
        std::string line;
    };
    // Values print as name=value in name order, while labels and details stay out of the line. An
    // empty text gives an empty line, with no kind name put in its place.
    Case cases[] = {
        { Error::conflict(), "External file conflict" },
        { Error::revision(), "Document revision mismatch" },
        { Error::other_window("main"), "Already open in window main" },
        { Error::localized(LocalizedMessage("backend.limit").message_with_str("subject", "AI").message_with_str("limit", "8 MiB")),
          "backend.limit limit=8 MiB subject=AI" },
        { Error::localized(LocalizedMessage("backend.closed").message_with_label("subject", "ui.x").message_with_details(Error::io("y"))),
          "backend.closed" },
        { Error::io(""), "" },
        { Error::invalid(""), "" },
        { Error::database(""), "" },
    };
    for (auto& c : cases)
        EXPECT_EQ(display_error(c.error), c.line);
}

TEST(ErrorText, InvalidFromJsonFailure)
{
    EXPECT_EQ(json_error_to_invalid({ "expected value", 3, 15 }).text(), "expected value at line 3 column 15");
    EXPECT_EQ(json_error_to_invalid({ "missing field `id`", 0, 9 }).text(), "missing field `id`");
}

TEST(ErrorText, DebugForm)
{
    // A kind without content prints as its bare name, a text is quoted and escaped, and a message
    // prints all four fields even when they are empty.
    EXPECT_EQ(debug_error(Error::conflict()), "Conflict");
    EXPECT_EQ(debug_error(Error::io("a \"b\"")), "Io(\"a \\\"b\\\"\")");
    EXPECT_EQ(debug_error(Error::localized(LocalizedMessage("backend.x").message_with_str("k", "v"))),
              "Localized(Message { details: None, key: \"backend.x\", values: {\"k\": \"v\"}, labels: {} })");
}

TEST(ErrorText, IoErrorTextNamesTheCode)
{
    EXPECT_EQ(io_error_text(2), "No such file or directory (os error 2)");
}

namespace {
Result<int> half(int x)
{
    if (x % 2)
        return fail(localized_error("backend.odd"));
    return x / 2;
}
Result<int> quarter(int x)
{
    // TRY gives the value on success and otherwise returns the error from quarter. For 8 the
    // halves are 4 and then 2; for 6 the first half is 3, so the second call is the one that
    // fails.
    int h = TRY(half(x));
    return TRY(half(h));
}
}

TEST(ResultTry, PropagatesTheFirstError)
{
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(quarter(6).error().message()->key(), "backend.odd");
}
