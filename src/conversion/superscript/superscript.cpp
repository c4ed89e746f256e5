/*
 * Finds ordinal endings, abbreviation tails and numero signs in inline text and turns them into
 * superscript elements. The pass gathers neighbouring inline nodes into a run, flattens the run to
 * one string, computes edits on that string, then rebuilds the nodes from the edits. Edits are
 * indexes into the flattened string, counted in code points, so the flattening and the rebuilding
 * walk must give each node the same width. Working on the whole run lets a word split by
 * formatting still be recognised as one word.
 */
#include "conversion/superscript/superscript.h"

#include <algorithm>

#include "conversion/languages/unicode_classes.h"

namespace kavelu::conversion {

namespace {

constexpr char32_t MasculineOrdinal = 0x00BA;
constexpr char32_t DegreeSign = 0x00B0;

// These marks have zero width in the run text, so a highlight that starts or ends inside a word
// does not break the word in two.
bool is_highlight_mark(const ModelNode& n)
{
    return n.is_leaf(EventKind::InlineHtml) && (n.text == "<mark>" || n.text == "</mark>");
}

// The comparison is on whole UTF-8 strings and is case-sensitive.
bool listed(const std::vector<std::string>& list, std::u32string_view word)
{
    std::string text = to_utf8(word);
    return std::find(list.begin(), list.end(), text) != list.end();
}

bool is_roman_capital(char32_t c)
{
    return c == 'I' || c == 'V' || c == 'X' || c == 'L' || c == 'C' || c == 'D' || c == 'M';
}

struct RomanToken {
    std::u32string_view text;
    unsigned value;
};
// Descending values, with each subtractive pair ahead of the letter it begins with: CM must be
// tried before C when reading, and the writing loop in `standard_roman` needs the largest value
// first.
constexpr RomanToken RomanTokens[] = {
    { U"M", 1000 }, { U"CM", 900 }, { U"D", 500 }, { U"CD", 400 }, { U"C", 100 }, { U"XC", 90 }, { U"L", 50 },
    { U"XL", 40 }, { U"X", 10 }, { U"IX", 9 }, { U"V", 5 }, { U"IV", 4 }, { U"I", 1 },
};

// Reads the numeral and writes it again: only a numeral in its standard form below
// 4,000 reads back as itself.
bool standard_roman(std::u32string_view numeral)
{
    unsigned sum = 0;
    size_t at = 0;
    while (at < numeral.size()) {
        bool matched = false;
        for (const auto& token : RomanTokens) {
            if (numeral.size() - at >= token.text.size() && numeral.substr(at, token.text.size()) == token.text) {
                sum += token.value;
                at += token.text.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    // MMMM sums to 4,000 and would be written back unchanged, so the round trip alone would accept
    // it.
    if (sum >= 4000)
        return false;
    // IIII sums to 4 but is written IV, and IIX is read as I + IX = 10 but written X, so both are
    // refused.
    std::u32string written;
    unsigned rest = sum;
    for (const auto& token : RomanTokens) {
        while (rest >= token.value) {
            written += token.text;
            rest -= token.value;
        }
    }
    return written == numeral;
}

// `tag` is read only for elements; among leaves, an HTML block piece is the one kind that ends a
// run.
bool is_inline_node(const ModelNode& n)
{
    return n.element ? is_inline_tag(n.tag->kind) : n.kind != EventKind::Html;
}

bool superscript_skipped_block(const ModelNode& n)
{
    return n.is(TagKind::CodeBlock) || n.is(TagKind::HtmlBlock) || n.is(TagKind::MetadataBlock);
}

}

void inline_run_text(const std::vector<ModelNode>& nodes, std::u32string& out)
{
    for (const auto& n : nodes) {
        if (n.element) {
            // A picture counts as one character and its children are not read;
            // `superscript_events` likewise steps over it by one without entering it.
            if (n.tag->kind == TagKind::Image)
                out += U'\uFFFC';
            else
                inline_run_text(n.children, out);
            continue;
        }
        switch (n.kind) {
        case EventKind::Text:
            out += to_u32(n.text);
            break;
        case EventKind::SoftBreak:
        case EventKind::HardBreak:
            out += U'\n';
            break;
        case EventKind::TaskListMarker:
            break;
        default:
            // One placeholder per leaf keeps the text on its two sides from touching and gives the
            // leaf a width of one, which `superscript_events` counts again.
            if (!is_highlight_mark(n))
                out += U'\uFFFC';
        }
    }
}

std::vector<TextEdit> superscript_text(std::u32string_view chars, const Superscripts& rules)
{
    std::vector<TextEdit> edits;
    size_t n = chars.size();
    size_t i = 0;
    while (i < n) {
        // Matching starts at the first character of a word, so an ending or an n in the middle of
        // one is not considered.
        if ((i > 0 && is_wordy(chars[i - 1])) || !is_wordy(chars[i])) {
            ++i;
            continue;
        }
        if (size_t address = starts_address(chars.data(), n, i)) {
            i += address;
            continue;
        }
        // The n stays as it is and the sign after it is replaced by the language's numero text. In
        // "nº 5" the edit is [1, 2); in "nºs 3" it is [1, 3) and the text gains an s. A letter
        // directly after the sign, other than such a closing s, means no edit.
        if ((chars[i] == 'n' || chars[i] == 'N') && i + 1 < n &&
            (chars[i + 1] == MasculineOrdinal || chars[i + 1] == DegreeSign)) {
            size_t sign = i + 1;
            std::u32string numero = to_u32(rules.numero);
            size_t raised_end = 0;
            if (sign + 1 == n) {
                raised_end = sign + 1;
            } else if (chars[sign + 1] == 's') {
                if (!(sign + 2 < n && is_wordy(chars[sign + 2]))) {
                    raised_end = sign + 2;
                    numero += U's';
                }
            } else if (!is_alphabetic(chars[sign + 1])) {
                raised_end = sign + 1;
            }
            if (raised_end) {
                edits.push_back({ sign, raised_end, std::move(numero) });
                i = raised_end;
            } else {
                i = sign + 1;
            }
            continue;
        }

        size_t end = i;
        while (end < n && is_wordy(chars[end]))
            ++end;
        std::u32string_view word = chars.substr(i, end - i);
        size_t start = i;
        i = end;
        // With "Mme" in the list and the word at index 10, the edit is [11, 13) and raises "me". A
        // one-letter word has nothing to raise, but is still finished here.
        if (listed(rules.abbreviations, word)) {
            if (word.size() > 1)
                edits.push_back({ start + 1, end, std::u32string(word.substr(1)) });
            continue;
        }
        // Splits the word into a leading number and the rest: "21st" gives 21 and "st", "XIXe"
        // gives XIX and "e".
        size_t digits = 0;
        if (word[0] >= '0' && word[0] <= '9') {
            while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9')
                ++digits;
        } else if (is_alphabetic(word[0])) {
            while (digits < word.size() && is_roman_capital(word[digits]))
                ++digits;
        }
        std::u32string_view number = word.substr(0, digits);
        std::u32string_view suffix = word.substr(digits);
        if (number.empty() || suffix.empty())
            continue;
        // Words such as "3D" or "2x4" drop out here, because the rest must be ASCII small letters
        // throughout.
        if (!std::all_of(suffix.begin(), suffix.end(), [](char32_t c) { return c >= 'a' && c <= 'z'; }))
            continue;
        if (is_roman_capital(number[0])) {
            // A lone C, D, L or M is more likely the capital of a word: "Le" would otherwise read
            // as 50 with the ending "e". Lone I, V and X still count as numerals.
            bool lone_letter = number.size() == 1 && (number[0] == 'C' || number[0] == 'D' || number[0] == 'L' || number[0] == 'M');
            if (lone_letter || !standard_roman(number))
                continue;
        }
        // The `first` and `second` endings are tied to the exact number, so 21 does not take a
        // `first` ending unless `suffixes` holds it too.
        bool raised = listed(rules.suffixes, suffix) ||
                      ((number == U"1" || number == U"I") && listed(rules.first, suffix)) ||
                      (number == U"2" && listed(rules.second, suffix));
        if (raised)
            edits.push_back({ start + digits, end, std::u32string(suffix) });
    }
    return edits;
}

std::vector<ModelNode> superscript_events(std::vector<ModelNode> nodes, size_t& position, const std::vector<TextEdit>& edits)
{
    std::vector<ModelNode> out;
    out.reserve(nodes.size());
    for (auto& node : nodes) {
        if (node.element && node.tag->kind != TagKind::Image) {
            node.children = superscript_events(std::move(node.children), position, edits);
            out.push_back(std::move(node));
            continue;
        }
        if (node.element || !node.is_leaf(EventKind::Text)) {
            // Must mirror the widths of `inline_run_text`: nothing for highlight marks and task
            // markers, one for a picture or another leaf. A mismatch would shift the edits of all
            // later text.
            if (node.element || !(is_highlight_mark(node) || node.kind == EventKind::TaskListMarker))
                ++position;
            out.push_back(std::move(node));
            continue;
        }
        std::u32string text = to_u32(node.text);
        size_t from = position;
        size_t to = position + text.size();
        position = to;
        size_t copied = 0;
        bool changed = false;
        for (const auto& edit : edits) {
            // An edit that crosses a leaf boundary is left out, as no single leaf holds it. The
            // last test keeps `local` from falling behind `copied`.
            if (edit.start < from || edit.end > to || edit.start < from + copied)
                continue;
            changed = true;
            // For the leaf "the 21st of" at position 10 and the edit [16, 18), `local` is 6: "the
            // 21" is copied, "st" is raised, `copied` becomes 8 and " of" follows after the loop.
            size_t local = edit.start - from;
            if (local > copied)
                out.push_back(ModelNode::text_leaf(to_utf8(std::u32string_view(text).substr(copied, local - copied))));
            std::vector<ModelNode> raised;
            raised.push_back(ModelNode::text_leaf(to_utf8(edit.text)));
            out.push_back(ModelNode::make(TagKind::Superscript, std::move(raised)));
            copied = edit.end - from;
        }
        if (!changed) {
            out.push_back(std::move(node));
            continue;
        }
        if (copied < text.size())
            out.push_back(ModelNode::text_leaf(to_utf8(std::u32string_view(text).substr(copied))));
    }
    return out;
}

void apply_superscripts(const Superscripts& rules, std::vector<ModelNode>&& run, std::vector<ModelNode>& output)
{
    // Takes the nodes over and leaves `run` empty, so the caller can go on filling the same
    // vector.
    std::vector<ModelNode> nodes = std::move(run);
    run.clear();
    if (nodes.empty())
        return;
    std::u32string text;
    inline_run_text(nodes, text);
    auto edits = superscript_text(text, rules);
    if (!edits.empty()) {
        size_t position = 0;
        nodes = superscript_events(std::move(nodes), position, edits);
    }
    output.reserve(output.size() + nodes.size());
    for (auto& n : nodes)
        output.push_back(std::move(n));
}

std::vector<ModelNode> apply_superscript_pass(std::vector<ModelNode> nodes, const Superscripts& rules)
{
    std::vector<ModelNode> out;
    std::vector<ModelNode> pending;
    for (auto& node : nodes) {
        if (is_inline_node(node)) {
            pending.push_back(std::move(node));
            continue;
        }
        // The waiting run goes out before the block that ended it, which keeps the order of the
        // nodes and stops words from joining across blocks.
        apply_superscripts(rules, std::move(pending), out);
        pending.clear();
        if (node.element && !superscript_skipped_block(node))
            node.children = apply_superscript_pass(std::move(node.children), rules);
        out.push_back(std::move(node));
    }
    // A list that ends in inline nodes has no block after it to flush the last run.
    apply_superscripts(rules, std::move(pending), out);
    return out;
}

void apply_superscripts_language(std::vector<ModelNode>& model, std::string_view tag)
{
    auto rules = language_rules(tag);
    if (!rules || !rules->superscripts)
        return;
    model = apply_superscript_pass(std::move(model), *rules->superscripts);
}

}
