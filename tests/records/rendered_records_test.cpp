/*
 * Checks the reading of highlighted code, formulas, diagrams and theme font slots, each with its
 * own mix of required and defaulted fields. Tables of malformed inputs pin the buffered wording,
 * and a few text cases pin positions. The record kinds share no state; they are told apart by
 * which keys may be absent and by the name used in the failure.
 */
#include <gtest/gtest.h>

#include "records/rendered_records.h"
#include "records/theme_fonts.h"
#include "support.h"

using namespace kavelu::records;
using namespace kavelu::records::testing;

TEST(RenderedRecords, HighlightedPiecesArePairsOfTexts)
{
    // An empty list satisfies the required key; only its absence is a failure, as the `{}` row
    // below shows.
    EXPECT_EQ(read_value_or_die<Highlighted>(R"({"parts": []})").parts.size(), 0u);
    // A piece is a bare two-element array, not an object. Its first text may be empty, and the
    // unlisted `language` key is skipped.
    EXPECT_EQ(read_value_or_die<Highlighted>(R"({"parts": [["tok-kw", "let"], ["", " x"]], "language": "js"})").parts,
              (std::vector<HighlightedPiece> { { "tok-kw", "let" }, { "", " x" } }));
    struct Case {
        std::string json;
        std::string failure;
    };
    // A pair is described as a tuple when it is too short or of the wrong kind, but a surplus is
    // counted in plain elements. The record has a single field, which is why its messages use the
    // singular "1 element".
    const Case cases[] = {
        { R"({"parts": [["a"]]})", "invalid length 1, expected a tuple of size 2" },
        { R"({"parts": [["a", "b", "c"]]})", "invalid length 3, expected 2 elements in sequence" },
        { R"({"parts": [{"a": "b"}]})", "invalid type: map, expected a tuple of size 2" },
        { R"({"parts": [[1, "b"]]})", "invalid type: integer `1`, expected a string" },
        { R"({"parts": {}})", "invalid type: map, expected a sequence" },
        { R"({})", "missing field `parts`" },
        { "[]", "invalid length 0, expected struct Highlighted with 1 element" },
        { "[[], []]", "invalid length 2, expected 1 element in sequence" },
        { R"("x")", "invalid type: string \"x\", expected struct Highlighted" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_value_outcome<Highlighted>(c.json), c.failure) << c.json;
    // The array form wraps once for the record, once for the list and once for the piece. Column
    // 14 is where the third text begins, right after the pair is complete.
    EXPECT_EQ(read_text_outcome<Highlighted>(R"([[["a", "b", "c"]]])"), "trailing characters at line 1 column 14");
}

TEST(RenderedRecords, FormulasNeedEveryField)
{
    EXPECT_EQ(read_value_or_die<Formula>(R"(["x^2", false, "<span>x</span>"])"), (Formula { "x^2", false, "<span>x</span>" }));
    struct Case {
        std::string json;
        std::string failure;
    };
    // No field has a default. Booleans are not converted from other types, so both 1 and "true"
    // are refused for `display`.
    const Case cases[] = {
        { "{}", "missing field `tex`" },
        { R"({"tex": "x", "html": ""})", "missing field `display`" },
        { R"({"tex": "x", "display": 1, "html": ""})", "invalid type: integer `1`, expected a boolean" },
        { R"({"tex": "x", "display": "true", "html": ""})", "invalid type: string \"true\", expected a boolean" },
        { R"(["x^2", false])", "invalid length 2, expected struct Formula with 3 elements" },
        { R"(["x^2", false, "", 4])", "invalid length 4, expected 3 elements in sequence" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_value_outcome<Formula>(c.json), c.failure) << c.json;
    // Neither null nor an empty object stands for an empty list.
    EXPECT_EQ(read_value_outcome<std::vector<Formula>>("null"), "invalid type: null, expected a sequence");
    EXPECT_EQ(read_value_outcome<std::vector<Formula>>("{}"), "invalid type: map, expected a sequence");
}

TEST(RenderedRecords, DiagramsNeedOnlyTheirSource)
{
    // `svg` and the remaining field default to empty text in both forms, so an array of one
    // element is enough. A null `svg` is still refused, since the default covers only an absent
    // key.
    EXPECT_EQ(read_value_or_die<Diagram>(R"({"source": "graph TD"})"), (Diagram { "graph TD", "", "" }));
    EXPECT_EQ(read_value_or_die<Diagram>(R"(["graph TD"])"), (Diagram { "graph TD", "", "" }));
    EXPECT_EQ(read_value_outcome<Diagram>(R"({"source": "a", "svg": null})"), "invalid type: null, expected a string");
    EXPECT_EQ(read_value_outcome<Diagram>(R"({"svg": ""})"), "missing field `source`");
    EXPECT_EQ(read_value_outcome<Diagram>("[]"), "invalid length 0, expected struct Diagram with 3 elements");
    // The first two elements show both accepted forms in one list; the bare string after them is
    // what fails.
    EXPECT_EQ(read_value_outcome<std::vector<Diagram>>(R"([{"source": "a"}, ["b"], "c"])"), "invalid type: string \"c\", expected struct Diagram");
}

TEST(ThemeFonts, SlotsReadFromTheManifestText)
{
    EXPECT_EQ(read_text_or_die<ThemeFonts>(R"({"writing": "Inter, \"Noto Sans\""})"), (ThemeFonts { "", "Inter, \"Noto Sans\"", "" }));
    EXPECT_EQ(read_text_or_die<ThemeFonts>("{}"), ThemeFonts {});
    // All three slots have defaults, so an empty array is as complete as an empty object. In the
    // array form the slots fill from the front: one element sets only the first.
    EXPECT_EQ(read_text_or_die<ThemeFonts>("[]"), ThemeFonts {});
    EXPECT_EQ(read_text_or_die<ThemeFonts>(R"(["Inter"])"), (ThemeFonts { "Inter", "", "" }));
    EXPECT_EQ(read_text_or_die<ThemeFonts>(R"(["a", "b", "c"])"), (ThemeFonts { "a", "b", "c" }));
    // Keys are matched by case, so `Code` is skipped as unlisted and the record stays at its
    // defaults instead of failing.
    EXPECT_EQ(read_text_or_die<ThemeFonts>(R"({"Code": "A"})"), ThemeFonts {});
    EXPECT_EQ(read_text_outcome<ThemeFonts>(R"(["a", "b", "c", "d"])"), "trailing characters at line 1 column 17");
    EXPECT_EQ(read_text_outcome<ThemeFonts>(R"({"code": null})"), "invalid type: null, expected a string at line 1 column 13");
    EXPECT_EQ(read_text_outcome<ThemeFonts>(R"({"code": "A", "code": "B"})"), "duplicate field `code` at line 1 column 20");
    // The messages call this record `Fonts`, not by its C++ type name.
    EXPECT_EQ(read_text_outcome<ThemeFonts>(R"("Inter")"), "invalid type: string \"Inter\", expected struct Fonts at line 1 column 7");
}
