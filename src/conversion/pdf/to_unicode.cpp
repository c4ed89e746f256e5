/*
 * Turns the text of a ToUnicode CMap into a map from character codes to text, and such a map back
 * into CMap text. Reading has two stages: the text is cut into a flat list of tokens, then one
 * index walks that list and reacts to the words that open a code space, bfchar or bfrange block.
 * Ranges are expanded while reading, so a map that is read and written again comes out as single
 * bfchar entries. The two directions share only the map and keep no state between calls.
 */
#include "conversion/pdf/to_unicode.h"

#include <vector>

#include "base/ascii.h"

namespace kavelu::conversion {

namespace {

// For Hex, the text holds the decoded bytes, not the digits; for Word it is the word as spelled,
// and for the two brackets it stays empty.
struct Token {
    enum Kind { Hex, Word, Open, Close } kind;
    std::string text;
};

// The tokens of a CMap that matter here: hex strings (their bytes), words, brackets.
constexpr std::string_view WordEnds { " \t\r\n\f\0<>[]()%/", 14 };

std::vector<Token> cmap_tokens(std::string_view text)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '%') {
            // The line end itself is left for the whitespace branch.
            while (i < text.size() && text[i] != '\n' && text[i] != '\r')
                ++i;
        } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '<') {
            // Tested before the single '<', because a dictionary opening would otherwise be read
            // as a hex string.
            tokens.push_back({ Token::Word, "<<" });
            i += 2;
        } else if (c == '>' && i + 1 < text.size() && text[i + 1] == '>') {
            tokens.push_back({ Token::Word, ">>" });
            i += 2;
        } else if (c == '<') {
            std::string bytes;
            // Holds the first digit of a pair until the second arrives; -1 means no digit is
            // waiting, so it can't be confused with the digit 0.
            int high = -1;
            ++i;
            while (i < text.size() && text[i] != '>') {
                int value = ascii_hex_value(text[i++]);
                // Characters that are no hex digits, such as spaces and line breaks between the
                // digits, are passed over without breaking up a pair.
                if (value < 0)
                    continue;
                if (high < 0) {
                    high = value;
                } else {
                    bytes += char(high * 16 + value);
                    high = -1;
                }
            }
            // With an odd number of digits the last one counts as if a 0 followed: "<414>" gives
            // the bytes 41 40.
            if (high >= 0)
                bytes += char(high * 16);
            // Steps over the '>'. When the string is unterminated this moves past the end of the
            // text, which the outer loop's '<' comparison tolerates.
            ++i;
            tokens.push_back({ Token::Hex, std::move(bytes) });
        } else if (c == '[') {
            tokens.push_back({ Token::Open, {} });
            ++i;
        } else if (c == ']') {
            tokens.push_back({ Token::Close, {} });
            ++i;
        } else if (c == '(') {
            // A string: skipped, with its nesting and escapes.
            int depth = 0;
            // The first pass sees the opening bracket itself and brings the depth to 1, which is
            // why the test stands at the end. After a backslash the index moves twice, so an
            // escaped bracket does not count.
            do {
                if (text[i] == '\\')
                    ++i;
                else if (text[i] == '(')
                    ++depth;
                else if (text[i] == ')')
                    --depth;
                ++i;
            } while (i < text.size() && depth > 0);
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0') {
            ++i;
        } else {
            std::size_t start = i;
            // The set of word ends is given with an explicit length because it contains a NUL, at
            // which a plain literal would be cut short.
            while (i < text.size() && !WordEnds.contains(text[i]))
                ++i;
            // A lone '>' or ')' ends up here too. The step past it keeps the outer loop moving.
            if (i == start) {
                // A name's slash begins a word of its own.
                ++i;
                while (i < text.size() && !WordEnds.contains(text[i]))
                    ++i;
            }
            tokens.push_back({ Token::Word, std::string(text.substr(start, i - start)) });
        }
    }
    return tokens;
}

// Reads the bytes as a big-endian number: 01 41 gives 0x141. Bytes after the fourth are ignored,
// and an empty string gives 0.
std::uint32_t code_of(const std::string& bytes)
{
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
        code = (code << 8) | std::uint8_t(bytes[i]);
    return code;
}

// Decodes big-endian UTF-16. A surrogate without its partner is kept as a character of its own,
// and an odd last byte is dropped, so a one-byte string gives empty text.
std::u32string utf16_text(const std::string& bytes)
{
    std::u32string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = char32_t((std::uint8_t(bytes[i]) << 8) | std::uint8_t(bytes[i + 1]));
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            char32_t low = char32_t((std::uint8_t(bytes[i + 2]) << 8) | std::uint8_t(bytes[i + 3]));
            if (low >= 0xDC00 && low < 0xE000) {
                // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                text += char32_t(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // Skips the low surrogate; the loop's own step accounts for the high one.
                i += 2;
                continue;
            }
        }
        text += unit;
    }
    return text;
}

// Writes the lowest `digits` hex digits, highest first and padded with zeros: 0x41 in 4 digits is
// "0041". Higher bits are lost, so callers must pass a value that fits.
void append_hex(std::string& out, std::uint32_t value, unsigned digits)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (unsigned d = digits; d-- > 0;)
        out += Hex[(value >> (4 * d)) & 15];
}

void append_utf16(std::string& out, const std::u32string& text)
{
    for (char32_t c : text) {
        if (c >= 0x10000 && c <= 0x10FFFF) {
            append_hex(out, 0xD800 + ((c - 0x10000) >> 10), 4);
            append_hex(out, 0xDC00 + ((c - 0x10000) & 0x3FF), 4);
        } else {
            // A value beyond U+10FFFF has no UTF-16 form and is written as the replacement
            // character.
            append_hex(out, c > 0xFFFF ? 0xFFFD : c, 4);
        }
    }
}

// Bounded so that a hostile range cannot make the map endless.
constexpr std::uint32_t MaxRangeCodes = 65536;

}

// When a code occurs more than once, the later entry replaces the earlier one. The entry counts in
// front of the block words are ignored; a block ends where its tokens stop fitting the pattern.
ToUnicodeMap read_to_unicode(std::string_view cmap)
{
    ToUnicodeMap map;
    auto tokens = cmap_tokens(cmap);
    bool sized = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto& word = tokens[i];
        if (word.kind != Token::Word)
            continue;
        if (word.text == "begincodespacerange") {
            // The length of the first range's low end sets the code size, and later ranges do not
            // change it. The cap of 4 matches what code_of reads.
            if (i + 1 < tokens.size() && tokens[i + 1].kind == Token::Hex && !tokens[i + 1].text.empty() && !sized) {
                map.code_bytes = unsigned(std::min<std::size_t>(tokens[i + 1].text.size(), 4));
                sized = true;
            }
        } else if (word.text == "beginbfchar") {
            // Stops at the token after the last pair, which is endbfchar in a well-formed block;
            // the outer loop then steps over it.
            for (++i; i + 1 < tokens.size() && tokens[i].kind == Token::Hex && tokens[i + 1].kind == Token::Hex; i += 2)
                map.texts[code_of(tokens[i].text)] = utf16_text(tokens[i + 1].text);
        } else if (word.text == "beginbfrange") {
            ++i;
            while (i + 2 < tokens.size() && tokens[i].kind == Token::Hex && tokens[i + 1].kind == Token::Hex) {
                std::uint32_t low = code_of(tokens[i].text), high = code_of(tokens[i + 1].text);
                // A range that runs backwards or holds more than MaxRangeCodes codes shrinks to
                // its first code. 0000 to FFFF is exactly 65536 codes and still passes.
                if (high < low || high - low >= MaxRangeCodes)
                    high = low;
                if (tokens[i + 2].kind == Token::Hex) {
                    std::u32string text = utf16_text(tokens[i + 2].text);
                    for (std::uint32_t code = low; code <= high && !text.empty(); ++code) {
                        map.texts[code] = text;
                        // Only the last character advances from code to code: <20> <22> <0041>
                        // maps 20 to "A", 21 to "B" and 22 to "C".
                        ++text.back();
                    }
                    i += 3;
                } else if (tokens[i + 2].kind == Token::Open) {
                    i += 3;
                    std::uint32_t code = low;
                    // An array gives one text per code from `low` on. Surplus strings are read
                    // past but not stored, and codes without a string stay unmapped.
                    while (i < tokens.size() && tokens[i].kind == Token::Hex) {
                        if (code <= high)
                            map.texts[code++] = utf16_text(tokens[i].text);
                        ++i;
                    }
                    if (i < tokens.size() && tokens[i].kind == Token::Close)
                        ++i;
                } else {
                    break;
                }
            }
            // Undoes the outer loop's step, so that the token the block stopped at is looked at as
            // a word in its own right.
            --i;
        }
    }
    return map;
}

std::string write_to_unicode(const ToUnicodeMap& map)
{
    // Two hex digits per byte, with the code size held between 1 and 4: two-byte codes are written
    // in 4 digits.
    unsigned digits = 2 * std::max(1u, std::min(map.code_bytes, 4u));
    // A code wider than the code space names no glyph of the font; written in its width it
    // would be cut to its low bytes and take the text of the code it was cut to.
    std::uint64_t codes = std::uint64_t(1) << (4 * digits);
    std::string out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<";
    append_hex(out, 0, digits);
    out += "> <";
    // The last code of the space, FFFF for two-byte codes. The count is kept in 64 bits because
    // four-byte codes number 2^32.
    append_hex(out, static_cast<std::uint32_t>(codes - 1), digits);
    out += ">\nendcodespacerange\n";
    // Gathered first because each block states its entry count up front. The pointers lead into
    // `map`, which outlives the list, and the codes come out in ascending order.
    std::vector<std::pair<std::uint32_t, const std::u32string*>> entries;
    for (const auto& [code, text] : map.texts)
        if (!text.empty() && code < codes)
            entries.push_back({ code, &text });
    // The CMap format allows at most 100 entries in a block, so 250 entries become blocks of 100,
    // 100 and 50.
    for (std::size_t start = 0; start < entries.size(); start += 100) {
        std::size_t end = std::min(entries.size(), start + 100);
        out += std::to_string(end - start) + " beginbfchar\n";
        for (std::size_t i = start; i < end; ++i) {
            out += '<';
            append_hex(out, entries[i].first, digits);
            out += "> <";
            append_utf16(out, *entries[i].second);
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

}
