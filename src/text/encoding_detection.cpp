#include "text/encoding_detection.h"

#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <uchardet/uchardet.h>

#include "base/utf8.h"
#include "text/encoding.h"

namespace kavelu::text {

namespace {

bool is_control_byte(unsigned char c)
{
    return (c >= 0x01 && c <= 0x08) || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F) || c == 0x7F;
}

bool is_control_char(char32_t c)
{
    return c <= 0x08 || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F) || c == 0x7F;
}

// The encoding a detector guesses for bytes that are not UTF-8. A guess outside the
// encodings this engine converts is read as windows-1252, the Encoding Standard's
// default for unlabelled legacy text.
std::string guess_legacy_encoding(std::string_view bytes)
{
    struct Closer {
        void operator()(uchardet_t d) const { uchardet_delete(d); }
    };
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, Closer> detector(uchardet_new());
    if (detector) {
        uchardet_handle_data(detector.get(), bytes.data(), bytes.size());
        uchardet_data_end(detector.get());
        if (auto name = encoding_for_detected_name(uchardet_get_charset(detector.get())))
            return std::string(*name);
    }
    return "windows-1252";
}

// Texts this long are decoded by the detector's guess from their first bytes while it
// reads the rest.
constexpr std::size_t EarlyGuessSize = 2u << 20;
constexpr std::size_t EarlyGuessPrefix = 512u << 10;

// Counts characters, U+FFFD characters and control characters of a text seen piece
// by piece (a piece may end inside a character).
class Tally {
public:
    void feed(std::string_view utf8)
    {
        const char* p = utf8.data();
        const char* end = p + utf8.size();
#if defined(__SSE2__)
        // The first two bytes with what came before them, then sixteen at a time: a
        // character for each byte that does not continue one, a control for each
        // control byte, a U+FFFD for each 0xBD after 0xEF 0xBF.
        if (end - p >= 18) {
            feed_bytes(p, p + 2);
            p += 2;
            auto splat = [](int byte) { return _mm_set1_epi8(static_cast<char>(byte)); };
            while (end - p >= 16) {
                __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                unsigned continuing = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(b, splat(0xC0)), splat(0x80)));
                chars += 16 - bit_count(continuing);
                // Bytes 0x00-0x1F but for 0x09-0x0D and 0x1B, and 0x7F (as signed
                // bytes, the ASCII ones are those above -1).
                __m128i low = _mm_and_si128(_mm_cmpgt_epi8(b, splat(-1)), _mm_cmplt_epi8(b, splat(0x20)));
                __m128i spaces = _mm_and_si128(_mm_cmpgt_epi8(b, splat(0x08)), _mm_cmplt_epi8(b, splat(0x0E)));
                __m128i allowed = _mm_or_si128(spaces, _mm_cmpeq_epi8(b, splat(0x1B)));
                __m128i control = _mm_or_si128(_mm_andnot_si128(allowed, low), _mm_cmpeq_epi8(b, splat(0x7F)));
                if (unsigned mask = _mm_movemask_epi8(control))
                    controls += bit_count(mask);
                __m128i replacement = _mm_and_si128(_mm_cmpeq_epi8(b, splat(0xBD)),
                    _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1)), splat(0xBF)),
                                  _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 2)), splat(0xEF))));
                if (unsigned mask = _mm_movemask_epi8(replacement))
                    replacements += bit_count(mask);
                p += 16;
            }
            std::uint32_t last;
            std::memcpy(&last, p - 4, 4);
            m_last = __builtin_bswap32(last);
        }
#else
        // Eight bytes at a time while they hold no control byte and no 0xEF (nor does
        // the end of what came before): then only their characters need counting,
        // one for each byte that does not continue a character.
        constexpr std::uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
        while (p + 8 <= end) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            auto has_byte = [&](std::uint64_t x, unsigned char b) {
                std::uint64_t v = x ^ (Ones * b);
                return ((v - Ones) & ~v & Highs) != 0;
            };
            // A byte below 0x20 or equal to 0x7F, or an 0xEF here or just before.
            bool low = ((word - Ones * 0x20) & ~word & Highs) != 0;
            if (low || has_byte(word, 0x7F) || has_byte(word, 0xEF) || (m_last & 0xFF) == 0xEF || ((m_last >> 8) & 0xFF) == 0xEF) {
                feed_bytes(p, p + 8);
                p += 8;
                continue;
            }
            // One bit (the high one) in each byte that continues a character; their
            // sum, gathered into the top byte by one multiplication.
            std::uint64_t continuing = (word & ~(word << 1) & Highs) >> 7;
            chars += 8 - ((continuing * Ones) >> 56);
            std::uint32_t tail;
            std::memcpy(&tail, p + 4, 4);
            m_last = __builtin_bswap32(tail);
            p += 8;
        }
#endif
        feed_bytes(p, end);
    }
    std::uint64_t chars = 0, replacements = 0, controls = 0;

private:
    static unsigned bit_count(unsigned mask)
    {
        mask = mask - ((mask >> 1) & 0x5555);
        mask = (mask & 0x3333) + ((mask >> 2) & 0x3333);
        mask = (mask + (mask >> 4)) & 0x0F0F;
        return (mask + (mask >> 8)) & 0x1F;
    }

    void feed_bytes(const char* p, const char* end)
    {
        for (; p < end; ++p) {
            auto c = static_cast<unsigned char>(*p);
            m_last = (m_last << 8) | c;
            if ((c & 0xC0) == 0x80) {
                if ((m_last & 0xFFFFFF) == 0xEFBFBD)
                    ++replacements;
                continue;
            }
            ++chars;
            if (c < 0x80)
                controls += is_control_char(c);
        }
    }

    std::uint32_t m_last = 0;
};

}

SampleKind classify_sample(std::string_view sample)
{
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(sample[i]); };
    std::size_t n = sample.size();
    if (n >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF)
        return SampleKind::Utf8Mark;
    if (n >= 2 && b(0) == 0xFF && b(1) == 0xFE)
        return SampleKind::Utf16LeMark;
    if (n >= 2 && b(0) == 0xFE && b(1) == 0xFF)
        return SampleKind::Utf16BeMark;
    if (n >= 4) {
        std::size_t units = n / 2, even = 0, odd = 0;
        for (std::size_t i = 0; i < units; ++i) {
            even += b(2 * i) == 0;
            odd += b(2 * i + 1) == 0;
        }
        if (odd * 10 >= 7 * units && even * 10 <= units)
            return SampleKind::Utf16Le;
        if (even * 10 >= 7 * units && odd * 10 <= units)
            return SampleKind::Utf16Be;
    }
    return SampleKind::Other;
}

bool looks_binary(std::string_view sample)
{
    std::size_t controls = 0;
    for (char ch : sample) {
        auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            return true;
        controls += is_control_byte(c);
    }
    return controls * 20 > sample.size();
}

std::optional<DetectedEncoding> detect_encoding_into(std::string_view bytes, const std::function<void(std::string_view)>& sink,
                                                    const std::function<void()>& restart)
{
    std::string_view sample = bytes.substr(0, SampleSize);
    std::string encoding;
    std::size_t mark = 0;
    switch (classify_sample(sample)) {
    case SampleKind::Utf8Mark:
        encoding = "UTF-8";
        mark = 3;
        break;
    case SampleKind::Utf16LeMark:
        encoding = "UTF-16LE";
        mark = 2;
        break;
    case SampleKind::Utf16BeMark:
        encoding = "UTF-16BE";
        mark = 2;
        break;
    case SampleKind::Utf16Le:
        encoding = "UTF-16LE";
        break;
    case SampleKind::Utf16Be:
        encoding = "UTF-16BE";
        break;
    case SampleKind::Other:
        break;
    }
    bool utf16 = encoding == "UTF-16LE" || encoding == "UTF-16BE";
    if (!utf16 && looks_binary(sample.substr(mark)))
        return std::nullopt;
    std::string_view body = bytes.substr(mark);
    auto decode = [&](const std::string& name) -> std::optional<DetectedEncoding> {
        Tally tally;
        auto replacements = decode_text_into(body, name, [&](std::string_view piece) {
            tally.feed(piece);
            sink(piece);
        });
        if (!replacements)
            return std::nullopt;
        if ((name != "UTF-8" || *replacements > 0) && tally.chars > 0) {
            if (tally.replacements * 100 > tally.chars || tally.controls * 20 > tally.chars)
                return std::nullopt;
        }
        return DetectedEncoding { mark > 0, name };
    };
    if (encoding.empty() && !is_valid_utf8(body)) {
        // The detector reads the whole text, which takes about as long as decoding
        // it: a long text is decoded meanwhile by the guess its first half megabyte
        // gives, and again only when the whole text says otherwise.
        if (restart && body.size() >= EarlyGuessSize) {
            std::string whole;
            std::jthread detector;
            try {
                detector = std::jthread([&] { whole = guess_legacy_encoding(body); });
            } catch (const std::system_error&) {
            }
            if (detector.joinable()) {
                std::string early = guess_legacy_encoding(body.substr(0, EarlyGuessPrefix));
                auto decoded = decode(early);
                detector.join();
                if (whole == early)
                    return decoded;
                restart();
                return decode(whole);
            }
        }
        return decode(guess_legacy_encoding(body));
    }
    if (encoding.empty())
        encoding = "UTF-8";
    return decode(encoding);
}

std::optional<DetectedText> detect_encoding(std::string_view bytes)
{
    std::string text;
    auto detected = detect_encoding_into(bytes, [&](std::string_view piece) { text.append(piece); }, {});
    if (!detected)
        return std::nullopt;
    return DetectedText { std::move(text), detected->bom, std::move(detected->encoding) };
}

}
