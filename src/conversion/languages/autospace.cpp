/*
 * Finds the places where CJK and Latin text touch and writes a space there. `space_class` sorts
 * each character, `autospace_text` turns each change of class into an edit, and the closures hand
 * that function to the model's text walker. The two apply functions split the work by the
 * language's rules, so one tag never gets both passes.
 */
#include "conversion/languages/autospace.h"

#include <iterator>

#include "conversion/languages/language_rules.h"
#include "conversion/languages/unicode_classes.h"

namespace kavelu::conversion {

namespace {

enum class SpaceClass { Neither, Cjk, Latin };

// Punctuation is left out on purpose of the class: U+30FB, for example, falls in the gap between
// two ranges and so never draws a space.
constexpr CodeRange CjkRanges[] = {
    { 0x1100, 0x11FF }, { 0x2E80, 0x2E99 }, { 0x2E9B, 0x2EF3 }, { 0x2F00, 0x2FD5 }, { 0x3005, 0x3005 },
    { 0x3007, 0x3007 }, { 0x3021, 0x3029 }, { 0x3038, 0x303B }, { 0x3041, 0x3096 }, { 0x309D, 0x309F },
    { 0x30A1, 0x30FA }, { 0x30FC, 0x30FF }, { 0x3131, 0x318E }, { 0x31F0, 0x31FF }, { 0x3400, 0x4DBF },
    { 0x4E00, 0x9FFF }, { 0xA960, 0xA97C }, { 0xAC00, 0xD7A3 }, { 0xD7B0, 0xD7FB }, { 0xF900, 0xFAD9 },
    { 0xFF66, 0xFF6F }, { 0xFF71, 0xFF9D }, { 0xFFA0, 0xFFDC }, { 0x20000, 0x323AF },
};

// Blocks of Latin, Greek and Cyrillic whose letters and numbers count as Latin.
constexpr CodeRange LatinBlocks[] = {
    { 0x00AA, 0x00AA }, { 0x00BA, 0x00BA }, { 0x00C0, 0x02AF }, { 0x0370, 0x052F }, { 0x1C80, 0x1C8F },
    { 0x1D00, 0x1FFF }, { 0x2C60, 0x2C7F }, { 0x2DE0, 0x2DFF }, { 0xA640, 0xA69F }, { 0xA720, 0xA7FF },
    { 0xAB30, 0xAB6F }, { 0xFB00, 0xFB06 },
};

SpaceClass space_class(char32_t c)
{
    if (c < 0x80) {
        bool latin = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return latin ? SpaceClass::Latin : SpaceClass::Neither;
    }
    // The lowest entry of either table is U+00AA, so nothing below it needs a search.
    if (c < 0xAA)
        return SpaceClass::Neither;
    if (in_code_ranges(c, CjkRanges))
        return SpaceClass::Cjk;
    // The blocks also hold signs, such as U+00D7, so a character must be wordy as well as inside a
    // block.
    if (in_code_ranges(c, LatinBlocks) && is_wordy(c))
        return SpaceClass::Latin;
    return SpaceClass::Neither;
}

bool autospace_admits(const ModelTag&) { return true; }

}

std::vector<TextEdit> autospace_text(std::u32string_view chars, std::u32string_view space)
{
    std::vector<TextEdit> edits;
    SpaceClass previous = SpaceClass::Neither;
    for (size_t i = 0; i < chars.size(); ++i) {
        SpaceClass now = space_class(chars[i]);
        // `previous` starts as Neither, so an edit needs i of at least 1 and `i - 1` cannot wrap.
        // Each edit replaces the one character before the border with itself plus the space: "A漢B"
        // gives edits over 0 to 1 and 1 to 2, which touch but do not overlap.
        if (previous != SpaceClass::Neither && now != SpaceClass::Neither && previous != now) {
            std::u32string text(1, chars[i - 1]);
            text.append(space);
            edits.push_back({ i - 1, i, std::move(text) });
        }
        previous = now;
    }
    return edits;
}

TextClosure autospace_closure(std::u32string space)
{
    // The closure owns the space, because it may run after this function's argument is gone.
    return [space = std::move(space)](const std::u32string& run) { return autospace_text(run, space); };
}

TextClosure cjk_autospace_closure()
{
    return [](const std::u32string& run) { return autospace_text(run, U" "); };
}

void apply_autospace(std::vector<ModelNode>& nodes, std::string_view tag)
{
    auto rules = language_rules(tag);
    if (!rules || !rules->autospace || !rules->autospace->space)
        return;
    map_text_nodes(nodes, autospace_closure(to_u32(*rules->autospace->space)), autospace_admits);
}

void apply_cjk_autospace(std::vector<ModelNode>& nodes, std::string_view tag)
{
    // Only the first subtag decides, in either case: "zh", "ZH-Hant" and "zh-TW" all match.
    // Without a hyphen `find` gives npos and the whole tag is taken.
    auto first = tag.substr(0, tag.find('-'));
    bool chinese = first.size() == 2 && (first[0] | 0x20) == 'z' && (first[1] | 0x20) == 'h';
    auto rules = language_rules(tag);
    // The opposite of the test in `apply_autospace`: rules that name a space are served there, and
    // a second space must not be added here.
    if (!rules || !rules->autospace || rules->autospace->space)
        return;
    if (chinese)
        map_text_nodes(nodes, cjk_autospace_closure(), autospace_admits);
}

}
