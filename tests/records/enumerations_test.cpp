/*
 * Checks how enumeration values travel to and from JSON, with the EnumTraits names as the accepted
 * spellings. A template runs the round trip for each enumeration it is instantiated with, and the
 * other tests pin the exact refusal texts. Values are read along two paths: straight from text,
 * where syntax and type failures end in a line and column, and from an already parsed value, where
 * refusals carry no position. Both paths agree on what a name means but differ on some malformed
 * shapes.
 */
#include <gtest/gtest.h>

#include "records/enumerations.h"
#include "support.h"

using namespace kavelu::records;
using namespace kavelu::records::testing;

namespace {

// Walks the names table by index and casts that index to E, so it holds only while the enumerators
// count up from 0 in the same order as the names. An enumerator inserted without a name at the
// same place shifts the later pairs and fails here.
template<typename E>
void expect_every_value_reads_and_writes_as_itself()
{
    for (std::size_t i = 0; i < EnumTraits<E>::names.size(); ++i) {
        auto name = EnumTraits<E>::names[i];
        // The name is quoted without escaping, so one that held a quote or a backslash would give
        // broken JSON.
        std::string quoted = "\"" + std::string(name) + "\"";
        EXPECT_EQ(read_text_or_die<E>(quoted), static_cast<E>(i)) << name;
        EXPECT_EQ(read_value_or_die<E>(quoted), static_cast<E>(i)) << name;
        // A map with the name as its single key and null as its payload is the second accepted
        // spelling.
        EXPECT_EQ(read_value_or_die<E>("{" + quoted + ": null}"), static_cast<E>(i)) << name;
        // Writing gives the plain string, even though the map form can be read too.
        EXPECT_EQ(*write_text(static_cast<E>(i)), quoted);
    }
}

}

TEST(Enumerations, EveryValueReadsAndWritesAsItself)
{
    expect_every_value_reads_and_writes_as_itself<EditorMode>();
    expect_every_value_reads_and_writes_as_itself<WritingFont>();
    expect_every_value_reads_and_writes_as_itself<InterfaceFont>();
    expect_every_value_reads_and_writes_as_itself<CodeFont>();
    expect_every_value_reads_and_writes_as_itself<SelectionToolbar>();
    expect_every_value_reads_and_writes_as_itself<FocusUnit>();
    expect_every_value_reads_and_writes_as_itself<ExportFormat>();
    expect_every_value_reads_and_writes_as_itself<ImageStrategy>();
    expect_every_value_reads_and_writes_as_itself<LongImageRatio>();
    expect_every_value_reads_and_writes_as_itself<LongImageBreaks>();
    expect_every_value_reads_and_writes_as_itself<SiteGenerator>();
    expect_every_value_reads_and_writes_as_itself<ProxyMode>();
    expect_every_value_reads_and_writes_as_itself<ProxyScheme>();
    expect_every_value_reads_and_writes_as_itself<AiActionOutput>();
    expect_every_value_reads_and_writes_as_itself<ShotOutput>();
    expect_every_value_reads_and_writes_as_itself<CollisionAnswer>();
}

TEST(Enumerations, RefusalsListTheValuesInDeclaredOrder)
{
    // Matching is case-sensitive, so the capital W alone is enough for a refusal.
    EXPECT_EQ(read_value_outcome<EditorMode>(R"("Writing")"), "unknown variant `Writing`, expected one of `writing`, `split`, `source`");
    // Spaces inside the quotes count as part of the name; nothing is trimmed.
    EXPECT_EQ(read_value_outcome<SelectionToolbar>(R"(" auto")"), "unknown variant ` auto`, expected one of `auto`, `always`, `never`");
    EXPECT_EQ(read_value_outcome<SelectionToolbar>(R"("auto ")"), "unknown variant `auto `, expected one of `auto`, `always`, `never`");
    EXPECT_EQ(read_value_outcome<ImageStrategy>(R"("keep_url")"), "unknown variant `keep_url`, expected one of `embed`, `steps`, `keep-url`");
    // With two names the text reads "a or b"; from three names on it becomes "one of" and a list.
    EXPECT_EQ(read_value_outcome<CollisionAnswer>(R"("keepboth")"), "unknown variant `keepboth`, expected `keepBoth` or `replace`");
    EXPECT_EQ(read_value_outcome<CollisionAnswer>(R"("cancel")"), "unknown variant `cancel`, expected `keepBoth` or `replace`");
    EXPECT_EQ(read_value_outcome<CodeFont>(R"("jetbrainsMono")"), "unknown variant `jetbrainsMono`, expected `system` or `jetbrains-mono`");
    EXPECT_EQ(read_value_outcome<InterfaceFont>(R"("Noto-Sans")"), "unknown variant `Noto-Sans`, expected one of `system`, `noto-sans`, `inter`");
    EXPECT_EQ(read_value_outcome<WritingFont>(R"("Serif")"),
              "unknown variant `Serif`, expected one of `system`, `noto-sans`, `inter`, `noto-serif`, `mono`, `atkinson`, `pretendard`");
    // Just the 16 characters of "unknown variant " are compared, so these rows prove the refusal
    // without repeating the list of ratios.
    for (const char* ratio : { R"("16:9")", R"("2.35")", R"("235:100")", R"("2.35 : 1")" })
        EXPECT_EQ(read_value_outcome<LongImageRatio>(ratio).substr(0, 16), "unknown variant ") << ratio;
    // Column 9 is the closing quote: seven letters and two quotes.
    EXPECT_EQ(read_text_outcome<EditorMode>(R"("Writing")"), "unknown variant `Writing`, expected one of `writing`, `split`, `source` at line 1 column 9");
    EXPECT_EQ(read_text_or_die<EditorMode>(R"("spl\u0069t")"), EditorMode::Split);
}

TEST(Enumerations, BufferedAndTextFormsDifferForOtherShapes)
{
    struct Case {
        std::string json;
        std::string buffered;
        std::string text;
    };
    // The name is judged before its payload, so {"Auto": 0} is refused for the name and not for
    // the 0. In text, a second key fails at column 13, right after the first null, where the map
    // should have closed. An empty map passes as the unit payload when buffered but not in text.
    // Input that does not parse never reaches the buffered reader, hence the "unparsed: " prefix.
    const Case cases[] = {
        { "1", "invalid type: integer `1`, expected string or map", "expected value at line 1 column 1" },
        { "null", "invalid type: null, expected string or map", "expected value at line 1 column 1" },
        { "true", "invalid type: boolean `true`, expected string or map", "expected value at line 1 column 1" },
        { "[\"auto\"]", "invalid type: sequence, expected string or map", "expected value at line 1 column 1" },
        { "{}", "invalid value: map, expected map with a single key", "expected value at line 1 column 2" },
        { R"({"auto": null, "never": null})", "invalid value: map, expected map with a single key", "expected value at line 1 column 13" },
        { R"({"Auto": null})", "unknown variant `Auto`, expected one of `auto`, `always`, `never`",
          "unknown variant `Auto`, expected one of `auto`, `always`, `never` at line 1 column 7" },
        { R"({"Auto": 0})", "unknown variant `Auto`, expected one of `auto`, `always`, `never`",
          "unknown variant `Auto`, expected one of `auto`, `always`, `never` at line 1 column 7" },
        { R"({"never": 5})", "invalid type: integer `5`, expected unit", "invalid type: integer `5`, expected unit at line 1 column 11" },
        { R"({"never": {}})", "ok", "invalid type: map, expected unit at line 1 column 10" },
        { R"({"never": null})", "ok", "ok" },
        { R"({"never": null)", "unparsed: EOF while parsing an object at line 1 column 14", "EOF while parsing an object at line 1 column 14" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_value_outcome<SelectionToolbar>(c.json), c.buffered) << c.json;
        EXPECT_EQ(read_text_outcome<SelectionToolbar>(c.json), c.text) << c.json;
    }
    // These two refusals list no names, so they read the same for another enumeration.
    EXPECT_EQ(read_value_outcome<ProxyMode>("1"), "invalid type: integer `1`, expected string or map");
    EXPECT_EQ(read_value_outcome<ProxyMode>(R"({"system": null, "none": null})"), "invalid value: map, expected map with a single key");
}
