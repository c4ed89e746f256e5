// Runs every typography pass over any text: the passes never fail, their edits lie
// inside the text, ascending and apart, rubies keep their invariants, Thai breaks
// fall between two Thai characters, and the whole model passes leave a model the
// writer still places.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "conversion/hyphenation/hyphenation.h"
#include "conversion/languages/autospace.h"
#include "conversion/languages/emphasis_marks.h"
#include "conversion/languages/language_rules.h"
#include "conversion/model/parse_model.h"
#include "conversion/model/to_markdown.h"
#include "conversion/ruby/ruby.h"
#include "conversion/superscript/superscript.h"
#include "conversion/thai/thai_pass.h"
#include "text/thai_breaks.h"

#include "fuzz_checks.h"

using namespace kavelu;
using namespace kavelu::fuzzing;
using namespace kavelu::conversion;

namespace {

// Sends one text through two groups of passes. The first works on UTF-32 characters and returns
// edits, break points or ruby spans; their positions count characters, so they are checked against
// chars.size() and not the byte size. The second needs the same bytes to parse as a conversion
// model, runs its passes one after another on that single model, and ends with the Markdown
// writer, which must accept the outcome.
void check_edits(const std::vector<TextEdit>& edits, size_t length)
{
    size_t last_end = 0;
    for (const auto& e : edits) {
        // An edit may be a pure insertion and may start where the last one ended: 3 to 3 followed
        // by 3 to 5 passes, 2 to 5 followed by 4 to 6 does not.
        if (e.start < last_end || e.end < e.start || e.end > length)
            fault("an edit lies outside the text or before the one ahead of it");
        last_end = e.end;
    }
}

// Points must rise strictly and leave a character on either side: a text of length 5 allows 1 to
// 4, and one of length 0 or 1 allows none.
void check_points(const std::vector<size_t>& points, size_t length)
{
    for (size_t k = 0; k < points.size(); ++k)
        if (points[k] == 0 || points[k] >= length || (k > 0 && points[k] <= points[k - 1]))
            fault("a break point lies at an edge or out of order");
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!text::is_valid_utf8(bytes))
        return 0;
    std::u32string chars = to_u32(bytes);

    check_edits(autospace_text(chars, U"\u2005"), chars.size());
    auto french = language_rules("fr");
    check_edits(superscript_text(chars, *french->superscripts), chars.size());
    for (auto id : HyphenationSetIds)
        check_points(hyphenate_text(chars, *hyphenation_patterns(id)), chars.size());
    for (bool preceded : { false, true })
        for (size_t b : text::thai_word_breaks(chars, preceded))
            if (b == 0 || b >= chars.size() || !text::is_thai_letter(chars[b - 1]) || !text::is_thai_letter(chars[b]))
                fault("a Thai break is not between two Thai characters");
    size_t taken = 0;
    for (const auto& r : ruby_text(chars)) {
        // The base lies within the ruby's whole span, either may touch the other's edges, and a
        // ruby may begin right where the previous one ended.
        if (r.from < taken || r.from > r.base_from || r.base_from > r.base_to || r.base_to > r.to || r.to > chars.size())
            fault("a ruby breaks its invariants");
        for (const auto& reading : r.readings)
            if (reading.empty())
                fault("a ruby has an empty reading");
        taken = r.to;
    }
    (void)ruby_plain_text(chars);

    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(bytes, warnings);
    if (!model)
        return 0;
    apply_hyphenation(*model, "de");
    apply_autospace(*model, "ja");
    apply_cjk_autospace(*model, "zh");
    // The input's size picks the options here and for the emphasis marks, so no byte of the text
    // is spent on them: size 6 gives true and "ko", size 7 gives false and "ja".
    apply_ruby(*model, size % 2 == 0);
    apply_superscripts_language(*model, "fr");
    apply_thai_breaks(*model);
    apply_emphasis_style(*model, size % 3 == 0 ? "ko" : "ja");
    // Only the writer's success counts; the Markdown itself is not examined.
    if (!model_to_markdown(*model))
        fault("the writer refused a model after the typography passes");
    return 0;
}
