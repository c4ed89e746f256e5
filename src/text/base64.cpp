/*
 * Converts bytes to Base64 and back with tables computed at compile time. Encoding looks up two
 * characters at once for each half of a three-byte group and finishes a rest of one or two bytes
 * by hand. Decoding maps each character back to six bits and accepts only the canonical form, so a
 * text that decodes is exactly what base64_encode gives for the result.
 */
#include "text/base64.h"

#include <array>
#include <cstdint>

namespace kavelu::text {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12 bits: one table look-up per half of a group.
constexpr std::array<std::uint16_t, 4096> make_pairs()
{
    std::array<std::uint16_t, 4096> pairs {};
    for (unsigned i = 0; i < 4096; ++i) {
        auto first = static_cast<unsigned char>(Alphabet[i >> 6]);
        auto second = static_cast<unsigned char>(Alphabet[i & 63]);
        // The first character sits in the low byte; base64_append takes the pair apart by shifts,
        // so the order does not depend on the machine.
        pairs[i] = static_cast<std::uint16_t>(first | (second << 8));
    }
    return pairs;
}

constexpr auto Pairs = make_pairs();

// Maps a character to its six bits, or to -1 when it is outside the alphabet. "=" is outside too,
// which is how padding in the wrong place gets refused.
constexpr std::array<std::int8_t, 256> make_values()
{
    std::array<std::int8_t, 256> values {};
    for (auto& value : values)
        value = -1;
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}

constexpr auto Values = make_values();

}

// What `out` already holds stays in front. `bytes` must not be a view into `out`, since the resize
// may move its storage.
void base64_append(std::string& out, std::string_view bytes)
{
    std::size_t start = out.size();
    // Rounds up to whole groups: 5 bytes take (5 + 2) / 3 * 4 = 8 characters.
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* to = out.data() + start;
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3) {
        // "Man" is 0x4D616E: the upper half 0x4D6 splits into 19 and 22, "TW", and the lower half
        // 0x16E into 5 and 46, "Fu".
        std::uint32_t group = (std::uint32_t(from[i]) << 16) | (std::uint32_t(from[i + 1]) << 8) | from[i + 2];
        std::uint16_t high = Pairs[group >> 12];
        std::uint16_t low = Pairs[group & 0xFFF];
        to[0] = static_cast<char>(high & 0xFF);
        to[1] = static_cast<char>(high >> 8);
        to[2] = static_cast<char>(low & 0xFF);
        to[3] = static_cast<char>(low >> 8);
        to += 4;
    }
    std::size_t rest = bytes.size() - whole;
    // One byte left fills two characters: "M" gives 19 and 16, so "TQ==".
    if (rest == 1) {
        std::uint32_t group = std::uint32_t(from[whole]) << 16;
        to[0] = Alphabet[group >> 18];
        to[1] = Alphabet[(group >> 12) & 63];
        to[2] = '=';
        to[3] = '=';
    } else if (rest == 2) {
        std::uint32_t group = (std::uint32_t(from[whole]) << 16) | (std::uint32_t(from[whole + 1]) << 8);
        to[0] = Alphabet[group >> 18];
        to[1] = Alphabet[(group >> 12) & 63];
        to[2] = Alphabet[(group >> 6) & 63];
        to[3] = '=';
    }
}

std::string base64_encode(std::string_view bytes)
{
    std::string out;
    base64_append(out, bytes);
    return out;
}

std::optional<std::string> base64_decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    // At most two "=" count as padding. A third one, as in "T===", is looked up as a character and
    // refused.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        // Padding shortens only the last group; its missing characters enter the group as zero
        // bits. "TQ==" thus decodes to one byte, while "TR==" is refused below because its spare
        // bits are not zero.
        std::size_t given = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::int8_t value = 0;
            if (k < given) {
                value = Values[static_cast<unsigned char>(text[i + k])];
                if (value < 0)
                    return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        bytes += static_cast<char>(group >> 16);
        if (given >= 3)
            bytes += static_cast<char>((group >> 8) & 0xFF);
        if (given == 4)
            bytes += static_cast<char>(group & 0xFF);
        // Canonical form: the bits after the last whole byte are zero.
        if ((given == 2 && (group & 0xFFFF) != 0) || (given == 3 && (group & 0xFF) != 0))
            return std::nullopt;
    }
    return bytes;
}

}
