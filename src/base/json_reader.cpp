/*
 * Reads JSON text in one forward pass and reports a failure with the line and column where it
 * stopped. The caller peeks at the next byte, picks the token reader that fits it, and steps
 * through a container by asking for the next element or key until the answer is false; the
 * matching finish call then consumes the bracket and gives the nesting level back. These calls
 * share the index and the remaining depth, so skipping a value inside a record still counts the
 * containers already open around it. One loop serves both building and skipping values, and
 * parse_value adds the check that nothing but blanks follows.
 */
#include "base/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/ascii.h"

#if defined(__SSE2__)
#    include <emmintrin.h>
#endif

namespace kavelu::json {

namespace {

Failure failure_at(std::string_view text, std::size_t index, std::string message)
{
    std::size_t line = 1;
    std::size_t line_start = 0;
    // The search length ends at `index`, so a newline that has not been consumed yet does not
    // start a new line.
    for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\n', text.data() + index - p)));) {
        ++line;
        ++p;
        line_start = static_cast<std::size_t>(p - text.data());
    }
    return Failure { std::move(message), line, index - line_start };
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Length of the well-formed UTF-8 sequence at `p` (its first byte not ASCII), or 0.
std::size_t multibyte_length(const unsigned char* p, const unsigned char* end)
{
    unsigned char b0 = p[0];
    auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    std::size_t available = static_cast<std::size_t>(end - p);
    // Bytes 80 to BF cannot start a sequence, and C0 or C1 would spell an ASCII character in two
    // bytes.
    if (b0 < 0xC2)
        return 0;
    if (b0 < 0xE0)
        return available >= 2 && continuation(p[1]) ? 2 : 0;
    if (b0 < 0xF0) {
        if (available < 3)
            return 0;
        // After E0 a second byte below A0 would encode a character that fits in two bytes; after
        // ED one above 9F would encode a surrogate (U+D800 to U+DFFF).
        unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        return p[1] >= low && p[1] <= high && continuation(p[2]) ? 3 : 0;
    }
    if (b0 < 0xF5) {
        if (available < 4)
            return 0;
        // After F0 a second byte below 90 would encode a character that fits in three bytes; after
        // F4 one above 8F would go past U+10FFFF.
        unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= low && p[1] <= high && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
    }
    return 0;
}

// There is no failure path: read_unicode_escape passes no surrogates and nothing above U+10FFFF.
// U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code_point)
{
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// Index of the first byte at or after `at` that is a quote, a backslash, a control
// character or not ASCII: the only bytes the string scanner has to look at.
std::size_t skip_plain_string_bytes(std::string_view text, std::size_t at)
{
    const char* data = text.data();
    std::size_t size = text.size();
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // Runs only while 16 whole bytes remain, so the load does not reach past the end of the text.
    while (at + 16 <= size) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        // Signed comparison: bytes >= 0x80 are negative, so one test finds both
        // control characters and the start of multi-byte sequences.
        __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                       _mm_cmplt_epi8(chunk, space));
        // Bit i of the mask stands for byte i of the chunk, so the count of trailing zeros is the
        // offset of the first special byte: `abc"` at the start of a chunk sets bit 3 and gives
        // `at + 3`.
        int mask = _mm_movemask_epi8(special);
        if (mask != 0)
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        at += 16;
    }
#endif
    // Takes the tail of fewer than 16 bytes, or the whole text where SSE2 is not available, with
    // the same test.
    while (at < size) {
        auto c = static_cast<unsigned char>(data[at]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
            return at;
        ++at;
    }
    return at;
}

}

Failure Reader::failure(std::string message) const { return failure_at(m_text, m_index, std::move(message)); }

Failure Reader::peek_failure(std::string message) const
{
    // The offending byte counts as consumed although the index has not moved: in `[x` the reader
    // stands at index 1 and the failure names column 2. At the end of the text there is no such
    // byte, hence the cap.
    return failure_at(m_text, std::min(m_index + 1, m_text.size()), std::move(message));
}

Expected<std::uint16_t> Reader::read_hex4()
{
    // With fewer than four bytes left the index jumps to the end, so the failure carries the
    // position of the end of the text.
    if (m_text.size() - m_index < 4) {
        m_index = m_text.size();
        return std::unexpected(failure("EOF while parsing a string"));
    }
    std::uint16_t value = 0;
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
        int digit = ascii_hex_value(static_cast<unsigned char>(m_text[m_index + i]));
        valid = valid && digit >= 0;
        // A bad digit is presumably negative here and masked to four bits; the value is then
        // meaningless, but `valid` keeps it from being returned.
        value = static_cast<std::uint16_t>((value << 4) | (digit & 0xF));
    }
    // All four bytes are consumed before validity is checked, so the failure points past the whole
    // group and not at the bad digit.
    m_index += 4;
    if (!valid)
        return std::unexpected(failure("invalid escape"));
    return value;
}

Expected<void> Reader::read_unicode_escape(std::string& out)
{
    std::uint16_t first = TRY(read_hex4());
    // A trailing surrogate cannot come first, as it has meaning only after a leading one.
    if (first >= 0xDC00 && first <= 0xDFFF)
        return std::unexpected(failure("lone leading surrogate in hex escape"));
    if (first < 0xD800 || first > 0xDBFF) {
        append_utf8(out, first);
        return {};
    }
    // A leading surrogate must be followed at once by the escape of a trailing one.
    for (char expected : { '\\', 'u' }) {
        if (m_index == m_text.size())
            return std::unexpected(failure("EOF while parsing a string"));
        // The byte is consumed before the result is tested, so the failure's column includes the
        // byte that did not match.
        bool matches = m_text[m_index] == expected;
        ++m_index;
        if (!matches)
            return std::unexpected(failure("unexpected end of hex escape"));
    }
    std::uint16_t second = TRY(read_hex4());
    if (second < 0xDC00 || second > 0xDFFF)
        return std::unexpected(failure("lone leading surrogate in hex escape"));
    // Each surrogate carries ten bits of the offset above U+10000. For D83D DE00 that is 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) + (second - 0xDC00));
    return {};
}

Expected<void> Reader::read_escape(std::string& out)
{
    if (m_index == m_text.size())
        return std::unexpected(failure("EOF while parsing a string"));
    // The index moves past the escape letter first, so an unknown letter is included in the
    // reported position.
    char c = m_text[m_index++];
    switch (c) {
    case '"': out.push_back('"'); return {};
    case '\\': out.push_back('\\'); return {};
    case '/': out.push_back('/'); return {};
    case 'b': out.push_back('\b'); return {};
    case 'f': out.push_back('\f'); return {};
    case 'n': out.push_back('\n'); return {};
    case 'r': out.push_back('\r'); return {};
    case 't': out.push_back('\t'); return {};
    case 'u': return read_unicode_escape(out);
    default: return std::unexpected(failure("invalid escape"));
    }
}

// Copies nothing while the string has no escape. From the first escape on, `scratch` collects the
// plain runs and the decoded escapes, and `start` marks where the current plain run begins. A view
// into `scratch` holds until the buffer is used again, so callers must take the text out before
// the next read.
Expected<std::string_view> Reader::read_string(std::string& scratch)
{
    ++m_index; // the opening quote
    std::size_t start = m_index;
    bool escaped = false;
    bool valid_utf8 = true;
    auto bytes = reinterpret_cast<const unsigned char*>(m_text.data());
    auto end = bytes + m_text.size();
    for (;;) {
        m_index = skip_plain_string_bytes(m_text, m_index);
        if (m_index == m_text.size())
            return std::unexpected(failure("EOF while parsing a string"));
        unsigned char c = bytes[m_index];
        if (c == '"') {
            std::string_view result;
            if (escaped) {
                // Adds the run after the last escape. For `a\tb` the scratch already holds "a" and
                // a tab, and "b" is added here.
                scratch.append(m_text.data() + start, m_index - start);
                result = scratch;
            } else {
                result = m_text.substr(start, m_index - start);
            }
            ++m_index;
            // Bytes that are not UTF-8 are reported once the string is whole, so that a
            // syntax failure inside it comes first.
            if (!valid_utf8)
                return std::unexpected(failure("invalid unicode code point"));
            return result;
        }
        if (c == '\\') {
            if (!escaped) {
                // Cleared at the first escape because the caller reuses the buffer from one string
                // to the next.
                scratch.clear();
                escaped = true;
            }
            scratch.append(m_text.data() + start, m_index - start);
            ++m_index;
            TRY(read_escape(scratch));
            // The escape may have had any length, so the next plain run starts wherever
            // read_escape stopped.
            start = m_index;
            continue;
        }
        if (c < 0x20) {
            ++m_index;
            return std::unexpected(failure("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        // Quotes, backslashes and control characters are handled above, so the byte here is not
        // ASCII, as multibyte_length requires.
        std::size_t length = multibyte_length(bytes + m_index, end);
        if (length == 0) {
            valid_utf8 = false;
            // Stepping one byte past a bad one lets the scan go on and still find the closing
            // quote or an earlier syntax failure.
            length = 1;
        }
        m_index += length;
    }
}

// Checks the grammar by hand while adding up the integer, and converts from the text again only
// when the number turns out to be floating point. It stops at the first byte that cannot belong to
// the number and leaves judging that byte to the caller.
Expected<Number> Reader::read_number()
{
    std::size_t start = m_index;
    bool negative = false;
    if (m_text[m_index] == '-') {
        negative = true;
        ++m_index;
    }
    // Gives 0 past the end, which is neither a digit, a point, an exponent letter nor a sign, so
    // the loops below stop there without a bounds check of their own.
    auto at = [&](std::size_t i) -> unsigned char { return i < m_text.size() ? static_cast<unsigned char>(m_text[i]) : 0; };
    if (m_index == m_text.size())
        return std::unexpected(failure("EOF while parsing a value"));
    unsigned char first = at(m_index++);
    std::uint64_t significand = 0;
    bool is_float = false;
    if (first == '0') {
        // A leading zero must stand alone: `01` is refused, while `0`, `0.5` and `0e1` go on.
        if (is_digit(at(m_index)))
            return std::unexpected(peek_failure("invalid number"));
    } else if (first >= '1' && first <= '9') {
        significand = first - '0';
        while (is_digit(at(m_index))) {
            unsigned digit = at(m_index) - '0';
            // Tests for overflow before multiplying. With 1844674407370955161 so far, the digit 5
            // still fits and gives the largest 64-bit value, but for 6 the limit drops to
            // 1844674407370955160 and the number becomes floating point.
            if (significand > (UINT64_MAX - digit) / 10) {
                // Beyond 64 bits the integer is read as a floating-point number.
                is_float = true;
                while (is_digit(at(m_index)))
                    ++m_index;
                break;
            }
            significand = significand * 10 + digit;
            ++m_index;
        }
    } else {
        return std::unexpected(failure("invalid number"));
    }
    if (at(m_index) == '.') {
        is_float = true;
        ++m_index;
        // At least one digit must follow the point, so `1.` and `1.e5` are refused. The byte has
        // not been consumed, which is why the failure is a peek failure.
        if (!is_digit(at(m_index))) {
            if (m_index == m_text.size())
                return std::unexpected(peek_failure("EOF while parsing a value"));
            return std::unexpected(peek_failure("invalid number"));
        }
        while (is_digit(at(m_index)))
            ++m_index;
    }
    if (at(m_index) == 'e' || at(m_index) == 'E') {
        is_float = true;
        ++m_index;
        if (at(m_index) == '+' || at(m_index) == '-')
            ++m_index;
        if (m_index == m_text.size())
            return std::unexpected(failure("EOF while parsing a value"));
        // Here the byte is consumed by the test itself, so the plain failure already counts it.
        if (!is_digit(at(m_index++)))
            return std::unexpected(failure("invalid number"));
        while (is_digit(at(m_index)))
            ++m_index;
    }
    Number number;
    if (!is_float) {
        if (!negative) {
            number.kind = Number::Kind::Unsigned;
            number.unsigned_value = significand;
            return number;
        }
        // The limit is 2^63 and not one less, because -9223372036854775808 is itself a valid
        // signed value.
        if (significand != 0 && significand <= (std::uint64_t(1) << 63)) {
            number.kind = Number::Kind::Signed;
            // Negating in unsigned arithmetic avoids the overflow that negating 2^63 as a signed
            // number would cause; the cast then gives the negative value.
            number.signed_value = static_cast<std::int64_t>(0 - significand);
            return number;
        }
        // -0 and negative integers below the signed range are floating point.
        number.kind = Number::Kind::Float;
        // Negating after the conversion turns a zero into -0.0; an integer zero would have lost
        // the sign.
        number.float_value = -static_cast<double>(significand);
        return number;
    }
    number.kind = Number::Kind::Float;
    // Converts from the first byte, minus sign included, because `significand` is incomplete once
    // the number has a fraction, an exponent or too many digits.
    const char* begin = m_text.data() + start;
    const char* finish = m_text.data() + m_index;
    auto [ptr, error] = std::from_chars(begin, finish, number.float_value);
    if (error == std::errc::result_out_of_range) {
        // Either an overflow (refused) or an underflow (a zero or subnormal, taken).
        std::string copy(begin, finish);
        // On a range error from_chars leaves the value alone, so strtod settles which way it went:
        // 1e400 becomes infinite and is refused below, 1e-400 becomes zero and is kept. The copy
        // supplies the terminating null that strtod needs.
        number.float_value = std::strtod(copy.c_str(), nullptr);
    }
    if (std::isinf(number.float_value))
        return std::unexpected(failure("number out of range"));
    return number;
}

Expected<void> Reader::read_literal_rest(std::string_view rest)
{
    for (char expected : rest) {
        if (m_index == m_text.size())
            return std::unexpected(failure("EOF while parsing a value"));
        // The mismatching byte is consumed too, so `nux` fails at column 3.
        if (m_text[m_index++] != expected)
            return std::unexpected(failure("expected ident"));
    }
    return {};
}

Expected<void> Reader::open_container()
{
    // The counter starts at 128. The 127th open level leaves it at 1, and one more would reach 0
    // and is refused, with the counter put back since no container was opened.
    if (--m_remaining_depth == 0) {
        ++m_remaining_depth;
        return std::unexpected(peek_failure("recursion limit exceeded"));
    }
    ++m_index;
    return {};
}

Expected<bool> Reader::next_element(bool& first)
{
    auto c = peek();
    if (!c)
        return std::unexpected(peek_failure("EOF while parsing a list"));
    // The bracket stays unread so that finish_array can consume it and restore the depth; a caller
    // that gets false still has to make that call.
    if (*c == ']')
        return false;
    // No comma is expected before the first element. In `[,1]` the answer is therefore true, and
    // the value reader that follows refuses the comma.
    if (first) {
        first = false;
    } else {
        if (*c != ',')
            return std::unexpected(peek_failure("expected `,` or `]`"));
        ++m_index;
        c = peek();
    }
    if (!c)
        return std::unexpected(peek_failure("EOF while parsing a value"));
    // Reached only after a comma, since a bracket without one was answered above.
    if (*c == ']')
        return std::unexpected(peek_failure("trailing comma"));
    return true;
}

Expected<bool> Reader::next_key(bool& first)
{
    auto c = peek();
    if (!c)
        return std::unexpected(peek_failure("EOF while parsing an object"));
    // As with arrays, the brace is left for finish_object, which also gives the level back.
    if (*c == '}')
        return false;
    if (first) {
        first = false;
    } else {
        if (*c != ',')
            return std::unexpected(peek_failure("expected `,` or `}`"));
        ++m_index;
        c = peek();
    }
    if (!c)
        return std::unexpected(peek_failure("EOF while parsing a value"));
    // The quote is not consumed, because read_string expects to stand at it.
    if (*c == '"')
        return true;
    if (*c == '}')
        return std::unexpected(peek_failure("trailing comma"));
    return std::unexpected(peek_failure("key must be a string"));
}

Expected<void> Reader::read_colon()
{
    auto c = peek();
    if (!c)
        return std::unexpected(peek_failure("EOF while parsing an object"));
    if (*c != ':')
        return std::unexpected(peek_failure("expected `:`"));
    ++m_index;
    return {};
}

// Can be called before the elements run out, by a reader that wants a fixed number of them;
// whatever follows other than the bracket is then a failure.
Expected<void> Reader::finish_array()
{
    auto c = peek();
    if (!c)
        return std::unexpected(peek_failure("EOF while parsing a list"));
    if (*c == ']') {
        ++m_index;
        close_container();
        return {};
    }
    if (*c == ',') {
        ++m_index;
        // Looks past the comma to tell `[1,]` from `[1,2]` when one element was wanted: the first
        // is a trailing comma, the second trailing characters.
        auto next = peek();
        if (next && *next == ']')
            return std::unexpected(peek_failure("trailing comma"));
    }
    return std::unexpected(peek_failure("trailing characters"));
}

Expected<void> Reader::finish_object()
{
    auto c = peek();
    if (!c)
        return std::unexpected(peek_failure("EOF while parsing an object"));
    if (*c == '}') {
        ++m_index;
        close_container();
        return {};
    }
    if (*c == ',')
        return std::unexpected(peek_failure("trailing comma"));
    return std::unexpected(peek_failure("trailing characters"));
}

Expected<void> Reader::finish_text()
{
    if (peek())
        return std::unexpected(peek_failure("trailing characters"));
    return {};
}

namespace {

// The builder behind parse_value and skip_value: one loop over an explicit stack, so
// that no input can recurse. Array elements are gathered on one shared stack and
// moved into their array when it closes, so every array is allocated once at its
// final size. Object entries go straight into their map, whose nodes never move.
struct Frame {
    nlohmann::json::object_t* object = nullptr; // null for an array
    nlohmann::json* array_owner = nullptr;      // where the array goes, unless it is pending
    std::size_t array_owner_pending = SIZE_MAX; // or its index on the pending stack
    // Size of the pending stack when the array opened; everything from here up belongs to this
    // array once its inner arrays have closed.
    std::size_t pending_start = 0;
    bool is_object = false;
    bool first = true;
};

// With `Keep` false the same grammar runs but builds nothing, and `root` may be null because
// `target` is not dereferenced. With `Keep` true `root` must point to a null value. After a
// failure the root may be partly filled.
template<bool Keep>
Expected<void> read_any(Reader& reader, nlohmann::json* root)
{
    std::vector<Frame> stack;
    std::vector<nlohmann::json> pending;
    // Keys and string values have separate buffers, each emptied into its own std::string before
    // its next use.
    std::string scratch;
    std::string key_scratch;
    nlohmann::json* target = root;
    std::size_t target_pending = SIZE_MAX;
    for (;;) {
        // One value at the reader's position, into `target`.
        auto c = reader.peek();
        if (!c)
            return std::unexpected(reader.peek_failure("EOF while parsing a value"));
        switch (*c) {
        case 'n':
            // Nothing is stored, because `target` is already null: a fresh root, a new pending
            // element and a new or reset map entry all start that way.
            reader.consume();
            TRY(reader.read_literal_rest("ull"));
            break;
        case 't':
            reader.consume();
            TRY(reader.read_literal_rest("rue"));
            if constexpr (Keep)
                *target = true;
            break;
        case 'f':
            reader.consume();
            TRY(reader.read_literal_rest("alse"));
            if constexpr (Keep)
                *target = false;
            break;
        case '"': {
            std::string_view text = TRY(reader.read_string(scratch));
            if constexpr (Keep)
                *target = nlohmann::json(std::string(text));
            break;
        }
        case '[': {
            TRY(reader.open_container());
            Frame frame;
            if constexpr (Keep) {
                // An owner on the pending stack is remembered by index, since that vector may
                // reallocate while the array's elements are added. The root and map entries stay
                // where they are, so a pointer will do for them.
                frame.array_owner = target_pending == SIZE_MAX ? target : nullptr;
                frame.array_owner_pending = target_pending;
                frame.pending_start = pending.size();
            }
            stack.push_back(frame);
            break;
        }
        case '{': {
            TRY(reader.open_container());
            Frame frame;
            frame.is_object = true;
            if constexpr (Keep) {
                *target = nlohmann::json::object();
                // Points at the map itself, which the JSON value holds on the heap, so it stays
                // valid even when the value moves with the pending stack.
                frame.object = target->get_ptr<nlohmann::json::object_t*>();
            }
            stack.push_back(frame);
            break;
        }
        default:
            if (*c == '-' || is_digit(*c)) {
                Number number = TRY(reader.read_number());
                if constexpr (Keep) {
                    switch (number.kind) {
                    case Number::Kind::Unsigned: *target = number.unsigned_value; break;
                    case Number::Kind::Signed: *target = number.signed_value; break;
                    case Number::Kind::Float: *target = number.float_value; break;
                    }
                }
                break;
            }
            return std::unexpected(reader.peek_failure("expected value"));
        }
        // Continue the innermost open container until it asks for another value.
        for (;;) {
            // The outermost value is complete. What follows it is not looked at, so that
            // skip_value can stop in the middle of a text.
            if (stack.empty())
                return {};
            Frame& frame = stack.back();
            if (!frame.is_object) {
                if (TRY(reader.next_element(frame.first))) {
                    if constexpr (Keep) {
                        // The element's slot is made before its value is read. The pointer to it
                        // is good only until the stack grows again, which is why the index is kept
                        // beside it.
                        pending.emplace_back();
                        target_pending = pending.size() - 1;
                        target = &pending.back();
                    }
                    break;
                }
                TRY(reader.finish_array());
                if constexpr (Keep) {
                    // The owner's index is below `pending_start`, so it survives the resize. In
                    // `[1,[2,3],4]` the stack holds 1, null, 2, 3 when the inner array closes; 2
                    // and 3 move into slot 1 and the stack shrinks to two before 4 is added.
                    nlohmann::json* owner = frame.array_owner ? frame.array_owner : &pending[frame.array_owner_pending];
                    *owner = nlohmann::json::array();
                    auto* array = owner->get_ptr<nlohmann::json::array_t*>();
                    array->assign(std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(frame.pending_start)),
                                  std::make_move_iterator(pending.end()));
                    pending.resize(frame.pending_start);
                }
                // `frame` refers to the top of the stack and is dangling after this, so the loop
                // goes round to fetch the parent.
                stack.pop_back();
                continue;
            }
            if (TRY(reader.next_key(frame.first))) {
                std::string_view key = TRY(reader.read_string(key_scratch));
                TRY(reader.read_colon());
                if constexpr (Keep) {
                    auto [entry, inserted] = frame.object->try_emplace(std::string(key));
                    if (!inserted)
                        entry->second = nullptr; // a repeated key keeps its later value
                    target = &entry->second;
                    // Marks the target as a map entry, so that an array opened next takes the
                    // pointer and not a stale pending index.
                    target_pending = SIZE_MAX;
                }
                break;
            }
            TRY(reader.finish_object());
            stack.pop_back();
        }
    }
}

}

// Uses this reader's own index and depth, so the nesting limit covers the containers already open,
// and reading resumes right after the value.
Expected<void> Reader::skip_value() { return read_any<false>(*this, nullptr); }

Expected<nlohmann::json> parse_value(std::string_view text)
{
    Reader reader(text);
    nlohmann::json value;
    TRY(read_any<true>(reader, &value));
    // The value reader stops at the end of the first value, so `1 2` is refused only by this call.
    TRY(reader.finish_text());
    return value;
}

}
