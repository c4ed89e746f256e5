/*
 * Finds ruby markup, a base text with its reading, and rewrites it either as HTML ruby elements or
 * as plain text with the reading in brackets. ruby_text does the finding and reports positions,
 * from which both outputs are cut. It knows three forms: a bar before the base, braces around base
 * and readings, and a run of kanji directly before 《. apply_ruby walks the model's tree and
 * replaces text leaves by what ruby_pass returns for them.
 */
#include "conversion/ruby/ruby.h"

#include <optional>

#include "conversion/languages/unicode_classes.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

constexpr char32_t FullWidthBar = 0xFF5C;
constexpr char32_t OpenReading = 0x300A;
constexpr char32_t CloseReading = 0x300B;
// Stands in for the characters of an address. The scanners give up when they meet it, so no ruby
// reaches into or across an address.
constexpr char32_t Hidden = 0xFFFC;
// A base or a reading in 《》 holds at most this many characters; braced markup at
// most BracedLimit between its braces.
constexpr size_t BracketLimit = 20;
constexpr size_t BracedLimit = 100;

// Includes the marks 々, 〆 and 〇 (U+3005 to U+3007) and the small ヶ (U+30F6), so 一ヶ月 counts as one
// base. Other kana are absent and end a base.
constexpr CodeRange KanjiRanges[] = {
    { 0x2E80, 0x2E99 }, { 0x2E9B, 0x2EF3 }, { 0x2F00, 0x2FD5 }, { 0x3005, 0x3007 }, { 0x3021, 0x3029 },
    { 0x3038, 0x303B }, { 0x30F6, 0x30F6 }, { 0x3400, 0x4DBF }, { 0x4E00, 0x9FFF }, { 0xF900, 0xFAD9 },
    { 0x20000, 0x323AF },
};

bool is_bar(char32_t c) { return c == U'|' || c == FullWidthBar; }
bool is_kanji(char32_t c) { return in_code_ranges(c, KanjiRanges); }

// The position of the 》 closing a reading that opens after `open`, or none.
std::optional<size_t> reading_end(std::u32string_view chars, size_t open)
{
    // The upper bound leaves room for the closing mark after a full reading: with `open` at 0, the
    // 20 characters take 1 to 20 and 》 may stand at 21.
    for (size_t at = open + 1; at < chars.size() && at <= open + 1 + BracketLimit; ++at) {
        char32_t c = chars[at];
        // An empty 《》 is no reading.
        if (c == CloseReading)
            return at > open + 1 ? std::optional<size_t>(at) : std::nullopt;
        if (c == OpenReading || is_bar(c) || c == U'\n' || c == Hidden)
            return std::nullopt;
    }
    return std::nullopt;
}

// Expects the bar at `p`. For "|東京《とうきょう》" at 0, 《 is at 3 and 》 at 9, which gives the markup 0 to
// 10 and the base 1 to 3. The caller handles a bar directly before 《, so the base here is not
// empty.
std::optional<Ruby> bar_ruby(std::u32string_view chars, size_t p)
{
    std::optional<size_t> open;
    for (size_t at = p + 1; at < chars.size() && at <= p + 1 + BracketLimit; ++at) {
        char32_t c = chars[at];
        if (c == OpenReading) {
            open = at;
            break;
        }
        if (is_bar(c) || c == CloseReading || c == U'\n' || c == Hidden)
            return std::nullopt;
    }
    if (!open)
        return std::nullopt;
    auto close = reading_end(chars, *open);
    if (!close)
        return std::nullopt;
    return Ruby { p, *close + 1, p + 1, *open, { std::u32string(chars.substr(*open + 1, *close - *open - 1)) } };
}

// Expects the brace at `p` and reads "{base|reading}" or "{base|reading|reading}". Braces without
// a bar, or with an empty piece, are left as ordinary text.
std::optional<Ruby> braced_ruby(std::u32string_view chars, size_t p)
{
    std::optional<size_t> close;
    for (size_t at = p + 1; at < chars.size() && at <= p + 1 + BracedLimit; ++at) {
        char32_t c = chars[at];
        if (c == U'}') {
            close = at;
            break;
        }
        if (c == U'{' || c == U'\n' || c == Hidden)
            return std::nullopt;
    }
    if (!close || *close == p + 1)
        return std::nullopt;
    std::vector<std::u32string> pieces(1);
    // Only the ASCII bar separates pieces; a full-width bar is part of the text here.
    for (size_t at = p + 1; at < *close; ++at) {
        if (chars[at] == U'|')
            pieces.emplace_back();
        else
            pieces.back() += chars[at];
    }
    if (pieces.size() < 2 || pieces[0].empty())
        return std::nullopt;
    for (size_t k = 1; k < pieces.size(); ++k)
        if (pieces[k].empty())
            return std::nullopt;
    size_t base = pieces[0].size();
    std::vector<std::u32string> readings(pieces.begin() + 1, pieces.end());
    // {東京|とう|きょう} has two readings for two characters and keeps them apart. When the numbers
    // differ, the readings are joined into one over the whole base.
    if (readings.size() != base) {
        std::u32string joined;
        for (const auto& r : readings)
            joined += r;
        readings = { std::move(joined) };
    }
    return Ruby { p, *close + 1, p + 1, p + 1 + base, std::move(readings) };
}

// The text with every address a ruby could reach into replaced by U+FFFC.
std::u32string hide_addresses(std::u32string_view chars)
{
    std::u32string copy(chars);
    size_t p = 0;
    while (p < copy.size()) {
        size_t length = 0;
        if (p == 0 || !is_wordy(copy[p - 1]))
            length = starts_address(copy.data(), copy.size(), p);
        if (length == 0) {
            ++p;
            continue;
        }
        // Replaced one for one, so the copy keeps its length and positions found in it hold for
        // the original text.
        for (size_t k = p; k < p + length; ++k)
            copy[k] = Hidden;
        p += length;
    }
    return copy;
}

// The rp brackets are shown by browsers that do not support ruby, and hidden by those that do.
std::string reading_html(const std::u32string& reading)
{
    std::string html = "<rp>（</rp><rt>";
    escape_html(to_utf8(reading), html);
    html += "</rt><rp>）</rp>";
    return html;
}

// Elements whose content is code, raw HTML, metadata, a link or an image; apply_ruby does not
// descend into them.
bool ruby_not_entered(const ModelNode& n)
{
    return n.is(TagKind::CodeBlock) || n.is(TagKind::HtmlBlock) || n.is(TagKind::MetadataBlock) ||
           n.is(TagKind::Link) || n.is(TagKind::Image);
}

// Markup may be split over neighbouring text leaves, and ruby is sought within one leaf at a time,
// so neighbours are merged first.
void join_text_leaves(std::vector<ModelNode>& nodes)
{
    std::vector<ModelNode> joined;
    joined.reserve(nodes.size());
    for (auto& n : nodes) {
        if (n.is_leaf(EventKind::Text) && !joined.empty() && joined.back().is_leaf(EventKind::Text))
            joined.back().text += n.text;
        else
            joined.push_back(std::move(n));
    }
    nodes = std::move(joined);
}

}

// Returns the rubies in text order without overlap, with positions that count characters of
// `original`.
std::vector<Ruby> ruby_text(std::u32string_view original)
{
    std::u32string hidden = hide_addresses(original);
    std::u32string_view chars(hidden);
    std::vector<Ruby> rubies;
    // The end of the last markup found. A kanji base does not reach back beyond it.
    size_t taken = 0;
    size_t p = 0;
    while (p < chars.size()) {
        char32_t c = chars[p];
        std::optional<Ruby> found;
        if (is_bar(c)) {
            if (p + 1 < chars.size() && chars[p + 1] == OpenReading) {
                // A bar before 《 is an escape: it is recorded as markup with no base and no
                // readings, so the outputs drop the bar. Moving `taken` up to the 《 keeps that
                // mark from opening a reading.
                rubies.push_back({ p, p + 1, p + 1, p + 1, {} });
                taken = p + 1;
                p += 1;
                continue;
            }
            found = bar_ruby(chars, p);
        } else if (c == U'{') {
            found = braced_ruby(chars, p);
        } else if (c == OpenReading && p >= taken && p > 0 && (p - 1 >= taken) && is_kanji(chars[p - 1])) {
            if (auto close = reading_end(chars, p)) {
                // Walks back to the start of the kanji run: in "お茶《ちゃ》" the 《 is at 2 and the base
                // starts at 1, leaving お outside.
                size_t start = p - 1;
                while (start > taken && is_kanji(chars[start - 1]))
                    --start;
                found = Ruby { start, *close + 1, start, p, { std::u32string(chars.substr(p + 1, *close - p - 1)) } };
            }
        }
        // Markup that does not work out costs one character, and the search goes on right behind
        // it.
        if (!found) {
            ++p;
            continue;
        }
        taken = found->to;
        p = found->to;
        rubies.push_back(std::move(*found));
    }
    return rubies;
}

// "漢字《かんじ》" becomes "漢字（かんじ）", and several readings run together in one pair of brackets. The text
// is cut from the argument, not from the masked copy, so addresses come through intact.
std::u32string ruby_plain_text(std::u32string_view chars)
{
    std::u32string out;
    size_t copied = 0;
    for (const auto& ruby : ruby_text(chars)) {
        out.append(chars.substr(copied, ruby.from - copied));
        out.append(chars.substr(ruby.base_from, ruby.base_to - ruby.base_from));
        if (!ruby.readings.empty()) {
            out += U'（';
            for (const auto& r : ruby.readings)
                out += r;
            out += U'）';
        }
        copied = ruby.to;
    }
    out.append(chars.substr(copied));
    return out;
}

// Returns the nodes that take the place of `node`: the node itself when it is no text leaf or
// holds no ruby, one text leaf when `page` is false, and otherwise a mix of text and inline HTML
// leaves.
std::vector<ModelNode> ruby_pass(ModelNode node, bool page)
{
    std::vector<ModelNode> out;
    if (!node.is_leaf(EventKind::Text)) {
        out.push_back(std::move(node));
        return out;
    }
    std::u32string chars = to_u32(node.text);
    auto rubies = ruby_text(chars);
    if (rubies.empty()) {
        out.push_back(std::move(node));
        return out;
    }
    if (!page) {
        out.push_back(ModelNode::text_leaf(to_utf8(ruby_plain_text(chars))));
        return out;
    }
    std::u32string_view view(chars);
    size_t copied = 0;
    auto text_piece = [&](size_t from, size_t to) {
        if (to > from)
            out.push_back(ModelNode::text_leaf(to_utf8(view.substr(from, to - from))));
    };
    for (const auto& ruby : rubies) {
        text_piece(copied, ruby.from);
        copied = ruby.to;
        // An escaped bar: `copied` has already moved past it, so nothing more is needed to drop
        // it.
        if (ruby.readings.empty())
            continue;
        out.push_back(ModelNode::leaf(EventKind::InlineHtml, "<ruby>"));
        if (ruby.readings.size() == 1) {
            text_piece(ruby.base_from, ruby.base_to);
            out.push_back(ModelNode::leaf(EventKind::InlineHtml, reading_html(ruby.readings[0])));
        } else {
            // Relies on there being as many readings as base characters, which braced_ruby ensures
            // whenever it returns more than one.
            for (size_t k = 0; k < ruby.readings.size(); ++k) {
                text_piece(ruby.base_from + k, ruby.base_from + k + 1);
                out.push_back(ModelNode::leaf(EventKind::InlineHtml, reading_html(ruby.readings[k])));
            }
        }
        out.push_back(ModelNode::leaf(EventKind::InlineHtml, "</ruby>"));
    }
    // The text after the last markup.
    text_piece(copied, chars.size());
    return out;
}

void apply_ruby(std::vector<ModelNode>& nodes, bool page)
{
    join_text_leaves(nodes);
    std::vector<ModelNode> out;
    out.reserve(nodes.size());
    for (auto& n : nodes) {
        // The children are rewritten while `n` still holds them; below it is moved into ruby_pass,
        // which hands back anything but a text leaf unchanged.
        if (n.element && !ruby_not_entered(n))
            apply_ruby(n.children, page);
        for (auto& replaced : ruby_pass(std::move(n), page))
            out.push_back(std::move(replaced));
    }
    nodes = std::move(out);
}

}
