/*
 * Pins the exact bytes the JSON writer produces and checks that its output can be read back. Key
 * order comes from the value type handed to write_json: nlohmann::json sorts keys, while
 * ordered_json keeps the order of insertion. Floats have two text forms, one for JSON output and
 * one for failure messages.
 */
#include <gtest/gtest.h>

#include "base/json_number_text.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

using namespace kavelu::json;

TEST(JsonWriter, RepliesAreCompactWithKeysInByteOrder)
{
    nlohmann::json value;
    value["b"] = 1;
    value["a"] = { true, nullptr, "x\n\x01\"\\/\x7f", -3, 2.5 };
    value["B"] = nlohmann::json::object();
    // The slash and the 0x7f byte are written unescaped. The raw literal is interrupted for \x7f
    // because escapes do not work inside it.
    EXPECT_EQ(write_json(value), R"({"B":{},"a":[true,null,"x\n\u0001\"\\/)" "\x7f" R"(",-3,2.5],"b":1})");
}

TEST(JsonWriter, StoredRecordsKeepDeclaredOrder)
{
    nlohmann::ordered_json value;
    value["z"] = "\b\f\r\t";
    value["a"] = nlohmann::ordered_json::array();
    EXPECT_EQ(write_json(value), R"({"z":"\b\f\r\t","a":[]})");
}

TEST(JsonWriter, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    // The literal is split because b is a hex digit and would be swallowed by \xff. The cut-off
    // pair at the end gives one replacement character, not two.
    nlohmann::json value = std::string("a\xff" "b\xe4\xb8");
    EXPECT_EQ(write_json(value), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
}

TEST(JsonWriter, FloatsAreShortestAndReadBack)
{
    struct Case {
        double value;
        const char* text;
    };
    // The exponent form starts at 1e16 on the large side and at 1e-6 on the small side.
    const Case cases[] = {
        { 1.0, "1.0" }, { 1320.0, "1320.0" }, { 0.1, "0.1" }, { -2.5, "-2.5" }, { 0.0, "0.0" }, { -0.0, "-0.0" },
        { 1e15, "1000000000000000.0" }, { 1e16, "1e16" }, { 1e20, "1e20" }, { 1.5e-7, "1.5e-7" },
        { 0.00001, "0.00001" }, { 0.000001, "1e-6" }, { 123456.789, "123456.789" }, { 1.7976931348623157e308, "1.7976931348623157e308" },
        { 5e-324, "5e-324" }, { 1.2345678901234568e17, "1.2345678901234568e17" },
    };
    for (const auto& c : cases) {
        // The writer appends, so each case needs a fresh string.
        std::string out;
        append_json_float(c.value, out);
        EXPECT_EQ(out, c.text);
        auto back = parse_value(out);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->get<double>(), c.value);
    }
    // JSON has no spelling for NaN, so it is written as null.
    EXPECT_EQ(write_json(nlohmann::json(std::nan(""))), "null");
}

TEST(JsonWriter, FailureTextsShowFloatsWrittenOut)
{
    EXPECT_EQ(float_display_text(1.0), "1.0");
    EXPECT_EQ(float_display_text(1.5), "1.5");
    EXPECT_EQ(float_display_text(-0.0), "-0.0");
    EXPECT_EQ(float_display_text(1e21), "1000000000000000000000.0");
    EXPECT_EQ(float_display_text(1e-7), "0.0000001");
    // The shortest digits that identify 2^64 are padded with zeros, so the text differs from the
    // exact value ending in 551616.
    EXPECT_EQ(float_display_text(18446744073709551616.0), "18446744073709552000.0");
    EXPECT_EQ(float_display_text(100.25), "100.25");
}

TEST(JsonWriter, WrittenTextReadsBackAsTheSameValue)
{
    auto value = parse_value(R"({"k":[1,-1,1.5,"\u0000\u001f\u00e9\ud83d\ude00",{"":null}],"e":18446744073709551615})");
    ASSERT_TRUE(value);
    auto again = parse_value(write_json(*value));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *value);
}
