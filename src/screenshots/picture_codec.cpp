/*
 * Converts picture bytes between the forms they travel in: base64 text in both directions, and raw
 * RGBA pixels to PNG through libspng. The decoder is strict and accepts one spelling per byte
 * sequence, so whatever it accepts encodes back to the same text. Failures come back as an empty
 * optional or an error Result.
 */
#include "screenshots/picture_codec.h"

#include <array>
#include <cstring>
#include <memory>

#include <spng.h>

namespace kavelu::screenshots {

namespace {

constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view PngSignature = "\x89PNG\r\n\x1a\n";

// Inverts the alphabet at compile time. Characters outside it map to -1, and that includes "=",
// which is how misplaced padding gets refused.
constexpr std::array<int, 256> decoding_table()
{
    std::array<int, 256> table {};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(Alphabet[i])] = i;
    return table;
}
constexpr auto Decoding = decoding_table();

}

std::string encode_base64(std::string_view bytes)
{
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8)
            | std::uint8_t(bytes[i + 2]);
        text += Alphabet[group >> 18];
        text += Alphabet[(group >> 12) & 63];
        text += Alphabet[(group >> 6) & 63];
        text += Alphabet[group & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing low bytes stay zero. The single byte "M" (0x4D) gives group 0x4D0000, hence
        // indices 19 and 16, and the text "TQ==".
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2)
            group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        text += Alphabet[group >> 18];
        text += Alphabet[(group >> 12) & 63];
        text += rest == 2 ? Alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::optional<std::string> decode_base64(std::string_view text)
{
    // Empty text passes this test and decodes to an empty string, not to a failure.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int padding = 0;
        if (last) {
            // The third character counts as padding only if the fourth is "=" too, so the count is
            // 0, 1 or 2. In "T=Q=" it is 1, and the earlier "=" fails the table lookup.
            padding = (text[i + 3] == '=') + (text[i + 3] == '=' && text[i + 2] == '=');
        }
        std::uint32_t group = 0;
        for (int k = 0; k < 4; ++k) {
            int value;
            if (k >= 4 - padding) {
                value = 0;
            } else {
                value = Decoding[static_cast<unsigned char>(text[i + k])];
                if (value < 0)
                    return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // A canonical ending leaves no bits set beyond the last whole byte.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
            return std::nullopt;
        // "TQ==" reaches this point with 0x4D0000 and yields one byte, while "TR==" gives 0x4D1000
        // and has already been refused for its stray bits.
        bytes += static_cast<char>(group >> 16);
        if (padding < 2)
            bytes += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1)
            bytes += static_cast<char>(group & 0xFF);
    }
    return bytes;
}

bool has_png_signature(std::string_view bytes)
{
    return bytes.size() >= PngSignature.size() && bytes.substr(0, PngSignature.size()) == PngSignature;
}

Result<std::string> encode_capture_png(std::string_view rgba, std::uint32_t width, std::uint32_t height)
{
    // Widening `width` first makes the product use std::size_t instead of 32-bit arithmetic.
    if (rgba.size() != std::size_t(width) * height * 4)
        return fail(Error::invalid("the picture's bytes do not match its size"));
    // The deleter frees the context on every early return made by the TRY lines below.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    if (!context)
        return fail(Error::io("the PNG encoder could not start"));
    auto check = [](int code) -> Result<void> {
        if (code != 0)
            return fail(Error::io(spng_strerror(code)));
        return {};
    };
    // Must be set before encoding, since the result is fetched from libspng's own buffer
    // afterwards.
    TRY(check(spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1)));
    TRY(check(spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB)));
    TRY(check(spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, 1)));
    spng_ihdr header {};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    TRY(check(spng_set_ihdr(context.get(), &header)));
    TRY(check(spng_encode_image(context.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)));
    std::size_t size = 0;
    int code = 0;
    void* buffer = spng_get_png_buffer(context.get(), &size, &code);
    TRY(check(code));
    // libspng hands ownership of the malloc'd buffer to the caller, so the bytes are copied and
    // the buffer is freed here.
    std::string png(static_cast<const char*>(buffer), size);
    std::free(buffer);
    return png;
}

}
