/*
 * Pins what parse_value accepts, what it builds and the exact text and position of its failures.
 * The tests feed literal or generated JSON and look either at the failure text through a small
 * helper or at the nlohmann value that comes back. Columns count bytes consumed on the current
 * line, so a failure usually points at the byte that revealed it, and input that ends early
 * reports its last column. Together the tests fix the nesting limit, string decoding, number
 * classes and the handling of repeated keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/json_reader.h"

using kavelu::json::parse_value;

namespace {

// Turns either result into one string, so that a table can hold "ok" and failure texts alike; the
// parsed value itself is dropped.
std::string failure_of(std::string_view text)
{
    auto value = parse_value(text);
    return value ? "ok" : value.error().text();
}

// Puts all the openers before all the closers: depth 2 with brackets gives [[]]. The depth must
// not be negative, because the cast would turn it into an enormous length.
std::string nested(char open, char close, int depth)
{
    return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

}

TEST(JsonReader, SyntaxFailuresCarryTheReadersMessageAndPosition)
{
    struct Case {
        std::string text;
        std::string failure;
    };
    const Case cases[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { "   ", "EOF while parsing a value at line 1 column 3" },
        { "[", "EOF while parsing a list at line 1 column 1" },
        { "[1", "EOF while parsing a list at line 1 column 2" },
        { "{", "EOF while parsing an object at line 1 column 1" },
        { "{\"a\"", "EOF while parsing an object at line 1 column 4" },
        { "{\"a\":", "EOF while parsing a value at line 1 column 5" },
        { "\"abc", "EOF while parsing a string at line 1 column 4" },
        { "[1,]", "trailing comma at line 1 column 4" },
        { "{\"a\":1,}", "trailing comma at line 1 column 8" },
        { "[1 2]", "expected `,` or `]` at line 1 column 4" },
        { "{\"a\" 1}", "expected `:` at line 1 column 6" },
        { "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8" },
        { "{1:2}", "key must be a string at line 1 column 2" },
        { "nul", "EOF while parsing a value at line 1 column 3" },
        { "nulx", "expected ident at line 1 column 4" },
        { "tru", "EOF while parsing a value at line 1 column 3" },
        { "fals3", "expected ident at line 1 column 5" },
        { "x", "expected value at line 1 column 1" },
        { "[1] x", "trailing characters at line 1 column 5" },
        { "1 2", "trailing characters at line 1 column 3" },
        { "01", "invalid number at line 1 column 2" },
        { "-", "EOF while parsing a value at line 1 column 1" },
        { "-x", "invalid number at line 1 column 2" },
        { "1.", "EOF while parsing a value at line 1 column 2" },
        { "1.x", "invalid number at line 1 column 3" },
        { "1e", "EOF while parsing a value at line 1 column 2" },
        { "1e+", "EOF while parsing a value at line 1 column 3" },
        { "1ex", "invalid number at line 1 column 3" },
        { "1e400", "number out of range at line 1 column 5" },
        { "-1e400", "number out of range at line 1 column 6" },
        { "\"\\x\"", "invalid escape at line 1 column 3" },
        { "\"\\", "EOF while parsing a string at line 1 column 2" },
        { "\"\\u12\"", "EOF while parsing a string at line 1 column 6" },
        { "\"\\u12G4\"", "invalid escape at line 1 column 7" },
        { "\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7" },
        { "\"\\uD800\"", "unexpected end of hex escape at line 1 column 8" },
        { "\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9" },
        { "\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13" },
        { "\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0" },
        { "\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2" },
        { "\"\xff\"", "invalid unicode code point at line 1 column 3" },
        { "[\"\xc3\"]", "invalid unicode code point at line 1 column 4" },
        { "\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5" },
        { "\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4" },
        { "{\"\xff\":1}", "invalid unicode code point at line 1 column 4" },
        { "\"\xff\\q\"", "invalid escape at line 1 column 4" },
        { "{\n\"a\": 1,\n\"b\":          x}", "expected value at line 3 column 15" },
        { "[\r\n1,\r\n]", "trailing comma at line 3 column 1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_of(c.text), c.failure) << c.text;
}

TEST(JsonReader, NestingStopsAtTheLimit)
{
    // 127 open containers are allowed; the 128th opener is itself the failure, so its column is
    // 128.
    EXPECT_EQ(failure_of(nested('[', ']', 127)), "ok");
    EXPECT_EQ(failure_of(nested('[', ']', 128)), "recursion limit exceeded at line 1 column 128");
    // Each level adds the five bytes {"a": and 127 of them make 635, so the opener that goes too
    // deep sits at column 636.
    std::string objects;
    for (int i = 0; i < 127; ++i)
        objects += "{\"a\":";
    std::string deep_objects = objects + "1" + std::string(127, '}');
    EXPECT_EQ(failure_of(deep_objects), "ok");
    EXPECT_EQ(failure_of(objects + "{}" + std::string(127, '}')), "recursion limit exceeded at line 1 column 636");
    // Siblings do not add up: depth is released when a container closes.
    std::string siblings = "[" + nested('[', ']', 126) + "," + nested('[', ']', 126) + "]";
    EXPECT_EQ(failure_of(siblings), "ok");
    // Far deeper than any stack could recurse.
    EXPECT_EQ(failure_of(std::string(1000000, '[')), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, StringsDecodeEveryEscape)
{
    auto value = parse_value(R"("\"\\\/\b\f\n\r\t\u00e9\u4E2D\uD83D\uDE00 plain é")");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->get<std::string>(), "\"\\/\b\f\n\r\t\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 plain \xC3\xA9");
    auto zero = parse_value(R"("a\u0000b")");
    ASSERT_TRUE(zero);
    // The length is given because building from a plain literal would stop at the zero byte.
    EXPECT_EQ(zero->get<std::string>(), std::string("a\0b", 3));
    // A long string goes through the wide scanner; an escape near its end still counts.
    std::string long_text(1000, 'x');
    auto long_value = parse_value("\"" + long_text + "\\n" + long_text + "\"");
    ASSERT_TRUE(long_value);
    EXPECT_EQ(long_value->get<std::string>(), long_text + "\n" + long_text);
    // One quote and 1000 letters come first, so the control byte is at column 1002.
    EXPECT_EQ(failure_of("\"" + long_text + "\x01\""), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 1002");
    // The cut-off character takes columns 1002 and 1003; the failure appears at the closing quote,
    // 1004.
    EXPECT_EQ(failure_of("\"" + long_text + "\xe4\xb8\""), "invalid unicode code point at line 1 column 1004");
}

TEST(JsonReader, NumbersKeepTheirClass)
{
    using Type = nlohmann::json::value_t;
    struct Case {
        const char* text;
        Type type;
    };
    // Integers stay exact as long as they fit: up to 2^64-1 unsigned and down to -2^63 signed. One
    // step beyond either end becomes a float. So does -0, since an integer cannot keep its sign.
    const Case cases[] = {
        { "0", Type::number_unsigned },
        { "18446744073709551615", Type::number_unsigned },
        { "18446744073709551616", Type::number_float },
        { "-1", Type::number_integer },
        { "-9223372036854775808", Type::number_integer },
        { "-9223372036854775809", Type::number_float },
        { "-0", Type::number_float },
        { "1.0", Type::number_float },
        { "1e2", Type::number_float },
        { "2.5E-3", Type::number_float },
        { "1e-400", Type::number_float },
    };
    for (const auto& c : cases) {
        auto value = parse_value(c.text);
        // ASSERT_TRUE leaves the test on failure, so the value is not dereferenced when parsing
        // failed.
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->type(), c.type) << c.text;
    }
    EXPECT_EQ(parse_value("18446744073709551615")->get<std::uint64_t>(), UINT64_MAX);
    EXPECT_EQ(parse_value("-9223372036854775808")->get<std::int64_t>(), INT64_MIN);
    // Comparing with == would not do here, because -0.0 equals 0.0; the sign bit tells them apart.
    EXPECT_TRUE(std::signbit(parse_value("-0")->get<double>()));
    EXPECT_EQ(parse_value("0.1")->get<double>(), 0.1);
    EXPECT_EQ(parse_value("1.7976931348623157e308")->get<double>(), 1.7976931348623157e308);
    // Too small a number rounds to zero, whereas one too large, such as 1e400, is refused.
    EXPECT_EQ(parse_value("1e-400")->get<double>(), 0.0);
    EXPECT_EQ(parse_value("18446744073709551616")->get<double>(), 18446744073709551616.0);
}

TEST(JsonReader, ObjectsHoldKeysInByteOrderAndKeepTheLaterValue)
{
    auto value = parse_value(R"({"b": 1, "a": [true, false, null], "\u00e9": {}, "B": 2, "a": {"x": 1}})");
    ASSERT_TRUE(value);
    std::vector<std::string> keys;
    for (auto it = value->begin(); it != value->end(); ++it)
        keys.push_back(it.key());
    // Order follows the bytes: B is 0x42, a is 0x61, b is 0x62, and é starts with 0xC3.
    EXPECT_EQ(keys, (std::vector<std::string> { "B", "a", "b", "\xC3\xA9" }));
    // The second "a" replaces the whole array of the first; the two are not merged.
    EXPECT_EQ((*value)["a"], nlohmann::json({ { "x", 1 } }));
    EXPECT_EQ(parse_value(" [ ] ")->size(), 0u);
    EXPECT_EQ(parse_value("\t{ }\r\n")->size(), 0u);
}
