/*
 * Builds the small pieces of text and attribute XML that HWPX parts are made of. Escaping is the
 * base: attribute values and runs both pass through the same byte loop, which writes its result
 * straight into the caller's buffer. Run appending also reads that buffer back, to decide whether
 * new text can join the run at its end. The font helpers stand apart and escape nothing.
 */
#include "conversion/hwpx_package/hwpx_text.h"

#include <array>
#include <utility>

#include "base/utf8.h"

namespace kavelu::conversion {

namespace {

// Both written after a run's text and looked for when a run is continued, so the two uses have to
// stay the same string.
constexpr std::string_view RunClose = "</hp:t></hp:run>";

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> KoreanFaces { {
    { "Gulim", "굴림" },
    { "GulimChe", "굴림체" },
    { "Dotum", "돋움" },
    { "DotumChe", "돋움체" },
    { "Batang", "바탕" },
    { "BatangChe", "바탕체" },
    { "Gungsuh", "궁서" },
    { "GungsuhChe", "궁서체" },
    { "Malgun Gothic", "맑은 고딕" },
} };

}

void hwpx_escape_text(std::string& buffer, std::string_view text)
{
    buffer.reserve(buffer.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\t': buffer += ' '; continue;
        case '\n': buffer += "<hp:lineBreak/>"; continue;
        case '"': buffer += "&quot;"; continue;
        case '&': buffer += "&amp;"; continue;
        case '<': buffer += "&lt;"; continue;
        case '>': buffer += "&gt;"; continue;
        default: break;
        }
        if (c < 0x20)
            continue;
        if (c < 0x80) {
            buffer += static_cast<char>(c);
            continue;
        }
        // A length of 0 marks a malformed sequence. Just this one byte is dropped and the scan
        // resumes at the next, so well-formed text after it survives.
        std::size_t length = kavelu::text::utf8_sequence_length(text, i);
        if (length == 0)
            continue;
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8.
        bool non_character = length == 3 && c == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF
            && static_cast<unsigned char>(text[i + 2]) >= 0xBE;
        if (!non_character)
            buffer.append(text.substr(i, length));
        // The loop's own increment adds the last step: a three-byte character at 0 moves i to 2
        // here and then to 3.
        i += length - 1;
    }
}

// Cutting at line feeds first keeps `<hp:lineBreak/>` out of the value, where a tag would break
// the XML. "a\r\nb" becomes "a b", as the escape drops the carriage return.
std::string hwpx_attribute_text(std::string_view text)
{
    std::string out;
    std::size_t start = 0;
    for (std::size_t feed = text.find('\n'); feed != std::string_view::npos; feed = text.find('\n', start)) {
        hwpx_escape_text(out, text.substr(start, feed - start));
        out += ' ';
        start = feed + 1;
    }
    hwpx_escape_text(out, text.substr(start));
    return out;
}

void hwpx_append_run(std::string& buffer, std::uint32_t id, std::string_view text)
{
    if (text.empty())
        return;
    // The closing quote is part of the compared text, so a run of property 12 is not taken for one
    // of property 1.
    std::string opening = "<hp:run charPrIDRef=\"" + std::to_string(id) + "\"><hp:t>";
    std::size_t last = buffer.rfind("<hp:run ");
    bool continues = last != std::string::npos && std::string_view(buffer).substr(last).starts_with(opening)
        && std::string_view(buffer).ends_with(RunClose)
        && std::string_view(buffer).substr(last).find("<hp:ctrl>") == std::string_view::npos;
    // Removing the closing tags reopens the run: "ab" followed by "cd" under the same id ends as
    // one run holding "abcd".
    if (continues)
        buffer.resize(buffer.size() - RunClose.size());
    else
        buffer += opening;
    hwpx_escape_text(buffer, text);
    buffer += RunClose;
}

// The match is exact, case included. An unmatched name returns the caller's own view, so the
// result must not outlive that text.
std::string_view korean_font_name(std::string_view name)
{
    for (const auto& [latin, korean] : KoreanFaces)
        if (latin.size() == name.size() && latin == name)
            return korean;
    return name;
}

std::string hwpx_font_languages(std::string hangul, std::string latin, std::string hanja, std::string japanese,
                                std::string other, std::string symbol, std::string user)
{
    constexpr std::array<std::string_view, 7> Groups { "hangul", "latin", "hanja", "japanese", "other", "symbol", "user" };
    // Pointers to the by-value parameters, in the order of Groups; both arrays must change
    // together or a value lands under the wrong language.
    std::array<std::string*, 7> values { &hangul, &latin, &hanja, &japanese, &other, &symbol, &user };
    std::string out;
    for (std::size_t i = 0; i < Groups.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += Groups[i];
        out += "=\"";
        out += *values[i];
        out += '"';
    }
    return out;
}

}
