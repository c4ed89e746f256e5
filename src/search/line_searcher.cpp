/*
 * Searches one open file for matching lines, working in place on a text buffer that is kept from
 * file to file. Each round appends text, decoding UTF-16 to UTF-8 on the way, cuts it after the
 * last line feed, hands the whole lines to the literal or expression search and moves the
 * unfinished line to the front for the next round. Offsets in the search code therefore count from
 * the buffer's start and hold only until that move. A false from the consumer travels up as a
 * plain stop, while errors travel up through TRY.
 */
#include "search/line_searcher.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.h"

namespace kavelu::search {

namespace {

// Bytes covers UTF-8 and every other file without a UTF-16 mark; such text is never converted.
enum class Encoding { Bytes, Utf16Le, Utf16Be };

// Both the size of the raw buffer and the cap on the first read, whose bytes may have to be copied
// into that buffer.
constexpr std::size_t RawChunk = 64 * 1024;

// The line feeds in [from, to), sixteen bytes at a time where the processor can.
std::uint64_t count_line_feeds(const char* from, const char* to)
{
    std::uint64_t count = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    while (to - from >= 16 * 255) {
        // A byte lane counts up to 255 matches before the lanes are added up.
        __m128i lanes = _mm_setzero_si128();
        // An equal byte compares to 0xFF, which is -1, so subtracting it adds one to its lane. A
        // 256th round could wrap a lane to 0, hence blocks of 16 * 255 = 4080 bytes.
        for (int i = 0; i < 255; ++i, from += 16)
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), feed));
        // Adds up the eight lanes of each half. A half comes to at most 8 * 255 = 2040, so the
        // upper one fits the single 16-bit word read from it.
        __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) + static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
    }
    // What is left is under 4080 bytes: each equal byte gives one mask bit, and the bits are
    // counted.
    while (to - from >= 16) {
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), feed)));
        count += static_cast<std::uint64_t>(__builtin_popcount(mask));
        from += 16;
    }
#endif
    for (; from < to; ++from)
        count += *from == '\n';
    return count;
}

// The first byte over 0x7F in [from, to), or `to`.
std::size_t first_non_ascii(const char* data, std::size_t from, std::size_t to)
{
#if defined(__SSE2__)
    while (to - from >= 16) {
        // The mask gathers the top bit of each byte, set exactly for bytes over 0x7F. Its lowest
        // set bit belongs to the earliest such byte.
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from))));
        if (mask)
            return from + static_cast<std::size_t>(__builtin_ctz(mask));
        from += 16;
    }
#endif
    for (; from < to; ++from)
        if (static_cast<unsigned char>(data[from]) >= 0x80)
            return from;
    return to;
}

}

bool can_search_whole_lines(std::string_view pattern)
{
    if (pattern.starts_with("(*"))
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // The escaped character is stepped over, so in "\\A" the second backslash is consumed and
        // the "A" counts as a plain letter. A lone backslash at the end falls through as an
        // ordinary character.
        if (c == '\\' && i + 1 < pattern.size()) {
            char next = pattern[++i];
            if (next == 'A' || next == 'z' || next == 'Z' || next == 'G' || next == 'K')
                return false;
            if (next == 'Q') {
                // Quoted text holds no escapes or options, so it is skipped. Without a closing
                // "\E" the quote runs to the end, and everything before it has already passed.
                // Otherwise `i` lands on the "E" and the loop steps past it.
                auto end = pattern.find("\\E", i + 1);
                if (end == std::string_view::npos)
                    return true;
                i = end + 1;
            }
            continue;
        }
        if (c == '(' && i + 1 < pattern.size() && pattern[i + 1] == '?') {
            // An option setting that turns multi-line mode off: "(?-m)", "(?i-sm:" or
            // "(?^)" (which resets every option). Others change nothing about lines.
            bool off = false;
            // In "(?i-sm:" the "-" sets `off` and the "m" after it refuses the pattern. In
            // "(?m-i)" the "m" comes before the "-", so the scan ends at ")" without refusing.
            // "(?:" and "(?=" end at once.
            for (std::size_t j = i + 2; j < pattern.size(); ++j) {
                char f = pattern[j];
                if (f == '^' || (off && f == 'm'))
                    return false;
                if (f == '-')
                    off = true;
                else if (!((f >= 'a' && f <= 'z') || (f >= 'A' && f <= 'Z')))
                    break;
            }
        }
    }
    return true;
}

// Looks for the bare text anywhere, so "[:^lower:]" is caught as well. A pattern that merely
// contains "lower:" as plain text also gives false.
bool ascii_classes_agree(std::string_view pattern)
{
    return pattern.find("lower:") == std::string_view::npos && pattern.find("upper:") == std::string_view::npos;
}

// What outlives a single file. `capacity` is the size of `buffer` and must change with it; `raw`
// has RawChunk bytes. Nothing is allocated until the first search.
struct LineSearcher::State {
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    std::unique_ptr<unsigned char[]> raw;
};

LineSearcher::LineSearcher()
    : m_state(std::make_unique<State>())
{
}

// Defined here because destroying the unique_ptr needs the complete State.
LineSearcher::~LineSearcher() = default;

namespace {

// One file's search over the searcher's buffer.
class FileSearch {
public:
    // The buffer and its capacity are taken by reference so that growth in fill() reaches the
    // searcher and serves later files. The matcher and consumer are also only referred to and must
    // outlive the search.
    FileSearch(int fd, const LineMatcher& matcher, const LineConsumer& consume, std::unique_ptr<char[]>& buffer,
               std::size_t& capacity, std::unique_ptr<unsigned char[]>& raw)
        : m_fd(fd)
        , m_matcher(matcher)
        , m_consume(consume)
        , m_buffer(buffer)
        , m_capacity(capacity)
        , m_raw(raw)
    {
    }

    Result<void> run();

private:
    // May return fewer bytes than asked; 0 means the end of the file. A read interrupted by a
    // signal is tried again.
    Result<std::size_t> read_some(void* into, std::size_t size)
    {
        for (;;) {
            ssize_t got = ::read(m_fd, into, size);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                return fail(Error::io_from_errno(errno));
        }
    }
    // Appends more text to the buffer; sets `m_end` at the file's end.
    Result<void> fill();
    void append_utf16(std::size_t units_from, std::size_t units_to);
    // Gives false when the consumer wants no more lines, true when the stretch was searched
    // through.
    Result<bool> search_stretch(std::size_t end);
    // The expression over the whole lines [at, end).
    Result<bool> search_lines(const Regex& regex, std::size_t at, std::size_t end);
    // Lines are counted only up to a line that is reported, from the last one
    // counted, and before the buffer's lines are dropped: a file without a match in
    // its first buffer is never counted.
    std::uint64_t number_of(std::size_t line_start)
    {
        // Offsets must not go backwards between calls: nothing would be counted, yet `m_counted`
        // would move back and later line feeds would count twice. With lines starting at 0, 4 and
        // 9, asking for 9 first counts two feeds and gives 3.
        m_number += count_line_feeds(m_buffer.get() + m_counted, m_buffer.get() + line_start);
        m_counted = line_start;
        return m_number;
    }
    Result<bool> give(std::size_t start, std::size_t stop, std::size_t end)
    {
        // Below `end`, `stop` is the line feed itself and is included; at `end` the last line has
        // none. The view points into the buffer, so a consumer that keeps the text must copy it.
        std::size_t with_end = stop < end ? stop + 1 : stop;
        return m_consume(number_of(start), std::string_view(m_buffer.get() + start, with_end - start));
    }

    int m_fd;
    const LineMatcher& m_matcher;
    const LineConsumer& m_consume;
    std::unique_ptr<char[]>& m_buffer;
    std::size_t& m_capacity;
    std::unique_ptr<unsigned char[]>& m_raw;
    std::size_t m_length = 0;
    // No more text will be appended, so the last line counts as whole even without a line feed.
    bool m_end = false;
    bool m_started = false;
    Encoding m_encoding = Encoding::Bytes;
    // UTF-16 input not decoded yet, and a high surrogate waiting for its pair.
    std::size_t m_raw_at = 0;
    std::size_t m_raw_length = 0;
    // The input is used up, though raw bytes may still wait to be decoded; `m_end` follows once
    // they are.
    bool m_raw_end = false;
    // Zero when none waits. It is a member because the two halves of a pair can fall into
    // different calls.
    char32_t m_high = 0;
    // The number of the line that begins at `m_counted`.
    std::uint64_t m_number = 1;
    std::size_t m_counted = 0;
};

// Decodes the raw bytes [from, to), which are byte offsets and not unit counts, to the end of the
// text. Nothing here checks for room: fill() picks a range whose output fits.
void FileSearch::append_utf16(std::size_t from, std::size_t to)
{
    const unsigned char* raw = m_raw.get();
    char* into = m_buffer.get() + m_length;
    std::size_t written = 0;
    auto put = [&](char32_t c) {
        char bytes[4];
        std::size_t n = 0;
        if (c < 0x80) {
            bytes[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
            bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        std::memcpy(into + written, bytes, n);
        written += n;
    };
    for (std::size_t at = from; at + 1 < to; at += 2) {
        char32_t unit = m_encoding == Encoding::Utf16Le ? raw[at] | (raw[at + 1] << 8) : (raw[at] << 8) | raw[at + 1];
        if (m_high) {
            // Taken and cleared first. If no low surrogate follows, the high one becomes U+FFFD
            // and the current unit is still handled below, where it may itself be a new high
            // surrogate.
            char32_t high = std::exchange(m_high, 0);
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                put(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            put(0xFFFD);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF)
            m_high = unit;
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
            put(0xFFFD);
        else
            put(unit);
    }
    m_length += written;
}

// Called only when the buffer holds no line feed: at the start, after run() moved the unfinished
// line to the front, or when none was found. A full buffer is thus one single unfinished line, and
// the only ways on are to grow or to fail.
Result<void> FileSearch::fill()
{
    // Room for at least one more character (four bytes of UTF-8, twice over).
    if (m_capacity - m_length < 8) {
        if (m_capacity >= LineSearcher::MaximumBuffer)
            return fail(Error::io("a line is longer than " + std::to_string(LineSearcher::MaximumBuffer) + " bytes"));
        // Doubling takes 64 KiB to the 8 MiB limit in seven steps.
        std::size_t grown = std::min(m_capacity * 2, LineSearcher::MaximumBuffer);
        auto bigger = std::make_unique<char[]>(grown);
        std::memcpy(bigger.get(), m_buffer.get(), m_length);
        m_buffer = std::move(bigger);
        m_capacity = grown;
    }
    const std::size_t before = m_length;
    if (!m_started) {
        // The first bytes tell the encoding. They are read straight into the text
        // buffer, where a file of bytes (nearly every one) is searched as it lies.
        m_started = true;
        char* first = m_buffer.get();
        // The buffer may have grown for an earlier file, while the raw buffer that may receive
        // these bytes has not.
        const std::size_t room = std::min(m_capacity, RawChunk);
        std::size_t got = 0;
        bool ended = false;
        // A read may bring a single byte, and the longest mark needs three. A shorter file ends
        // the loop with what it has.
        while (got < 3) {
            std::size_t more = TRY(read_some(first + got, room - got));
            if (more == 0) {
                ended = true;
                break;
            }
            got += more;
        }
        const auto* raw = reinterpret_cast<const unsigned char*>(first);
        std::size_t skip = 0;
        if (got >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
            m_encoding = Encoding::Utf16Le;
            skip = 2;
        } else if (got >= 2 && raw[0] == 0xFE && raw[1] == 0xFF) {
            m_encoding = Encoding::Utf16Be;
            skip = 2;
        } else if (got >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) {
            skip = 3;
        }
        if (m_encoding == Encoding::Bytes) {
            if (skip > 0)
                std::memmove(first, first + skip, got - skip);
            m_length = got - skip;
            m_end = ended;
        } else {
            // The text length stays 0 here, so the decoded text overwrites these raw bytes from
            // the buffer's start.
            std::memcpy(m_raw.get(), first, got);
            m_raw_at = skip;
            m_raw_length = got;
            m_raw_end = ended;
        }
    }
    if (m_encoding == Encoding::Bytes) {
        // Skipped when the first read above already gave text. A file whose first read held only
        // the UTF-8 mark is read again here, as nothing was appended yet.
        if (before == m_length && !m_end) {
            std::size_t got = TRY(read_some(m_buffer.get() + m_length, m_capacity - m_length));
            m_length += got;
            if (got == 0)
                m_end = true;
        }
    } else {
        // Each code unit gives at most three bytes, a pair of them four.
        while (m_capacity - m_length >= 8) {
            if (m_raw_length - m_raw_at < 2) {
                if (m_raw_end) {
                    // A waiting high surrogate, an odd last byte, or both together become one
                    // U+FFFD.
                    if (m_high || m_raw_length > m_raw_at) {
                        m_high = 0;
                        m_buffer[m_length++] = '\xEF';
                        m_buffer[m_length++] = '\xBF';
                        m_buffer[m_length++] = '\xBD';
                        m_raw_at = m_raw_length;
                    }
                    m_end = true;
                    break;
                }
                std::size_t left = m_raw_length - m_raw_at;
                // At most one byte is left, the first half of a unit; the next read completes it.
                std::memmove(m_raw.get(), m_raw.get() + m_raw_at, left);
                std::size_t got = TRY(read_some(m_raw.get() + left, RawChunk - left));
                m_raw_at = 0;
                m_raw_length = left + got;
                m_raw_end = got == 0;
                if (m_length > before)
                    break;
                continue;
            }
            // Allows three bytes a unit with four to spare, since a high surrogate left waiting
            // may add a U+FFFD of its own. With 8 bytes free that is one unit, needing at most 3 +
            // 3 bytes.
            std::size_t units = std::min((m_raw_length - m_raw_at) / 2, (m_capacity - m_length - 4) / 3);
            append_utf16(m_raw_at, m_raw_at + units * 2);
            m_raw_at += units * 2;
            break;
        }
    }
    // A NUL ends the search quietly: the text before it is still searched.
    if (m_length > before) {
        // Only the new text is looked at, as earlier text went through the same check. Cutting the
        // length here turns the text before the NUL into the last line.
        if (auto* nul = static_cast<char*>(std::memchr(m_buffer.get() + before, '\0', m_length - before))) {
            m_length = static_cast<std::size_t>(nul - m_buffer.get());
            m_end = true;
        }
    }
    return {};
}

Result<bool> FileSearch::search_stretch(std::size_t end)
{
    const char* data = m_buffer.get();
    std::size_t at = 0;
    auto line_end = [&](std::size_t from) {
        auto* found = static_cast<const char*>(std::memchr(data + from, '\n', end - from));
        return found ? static_cast<std::size_t>(found - data) : end;
    };
    // `from` must itself be the start of a line, since it is the answer when no line feed lies
    // between.
    auto line_start = [&](std::size_t from, std::size_t position) {
        auto* found = static_cast<const char*>(memrchr(data + from, '\n', position - from));
        return found ? static_cast<std::size_t>(found - data) + 1 : from;
    };
    if (m_matcher.literal) {
        const std::string& literal = *m_matcher.literal;
        // A text with a line feed never lies within one line.
        if (literal.find('\n') != std::string::npos)
            return true;
        // Going on after the line's end reports a line once however often it holds the text. In
        // "ab\nxab\n" the text "ab" is found at 0, giving line [0, 3), then at 4, giving [3, 7).
        while (at < end) {
            auto* found = static_cast<const char*>(memmem(data + at, end - at, literal.data(), literal.size()));
            if (!found)
                break;
            std::size_t position = static_cast<std::size_t>(found - data);
            std::size_t start = line_start(at, position);
            std::size_t stop = line_end(position);
            if (!TRY(give(start, stop, end)))
                return false;
            at = stop + 1;
        }
        return true;
    }
    if (!m_matcher.ascii_regex)
        return search_lines(*m_matcher.regex, 0, end);
    // Runs of ASCII lines go to the ASCII form; a line with another byte goes to the full
    // expression alone, unless it lacks a byte every match holds.
    const Regex& full = *m_matcher.regex;
    const std::optional<char> needed = full.needed_byte();
    while (at < end) {
        std::size_t other = first_non_ascii(data, at, end);
        // In "abc\ndéf\nx" the first such byte is at 5 and its line starts at 4: [0, 4) goes to
        // the ASCII form, [4, 8) to the full one, and the search resumes at 9.
        std::size_t start = other == end ? end : line_start(at, other);
        if (start > at && !TRY(search_lines(*m_matcher.ascii_regex, at, start)))
            return false;
        if (start == end)
            break;
        std::size_t stop = line_end(other);
        const std::string_view line(data + start, stop - start);
        // A byte search is cheaper than the expression, and a line without the needed byte cannot
        // match.
        if (!needed || line.find(*needed) != std::string_view::npos) {
            if (TRY(full.find_bounds(line)).has_value() && !TRY(give(start, stop, end)))
                return false;
        }
        at = stop + 1;
    }
    return true;
}

// `at` must be the start of a line. Either the expression runs over the stretch and each hit is
// traced back to its line, or it is run on every line in turn.
Result<bool> FileSearch::search_lines(const Regex& regex, std::size_t at, std::size_t end)
{
    const char* data = m_buffer.get();
    auto line_end = [&](std::size_t from) {
        auto* found = static_cast<const char*>(std::memchr(data + from, '\n', end - from));
        return found ? static_cast<std::size_t>(found - data) : end;
    };
    auto line_start = [&](std::size_t from, std::size_t position) {
        auto* found = static_cast<const char*>(memrchr(data + from, '\n', position - from));
        return found ? static_cast<std::size_t>(found - data) + 1 : from;
    };
    // The lines end where this run does: a match that would go on past it is no line's.
    const std::string_view stretch(data, end);
    if (m_matcher.over_lines) {
        while (at < end) {
            auto found = TRY(regex.find_bounds(stretch, at));
            if (!found || found->first >= end)
                break;
            std::size_t start = line_start(at, found->first);
            std::size_t stop = line_end(found->first);
            bool matches = found->second <= stop;
            // A match that runs into the next line: the line itself decides.
            if (!matches)
                matches = TRY(regex.find_bounds(stretch.substr(start, stop - start))).has_value();
            if (matches && !TRY(give(start, stop, end)))
                return false;
            at = stop + 1;
        }
        return true;
    }
    while (at < end) {
        std::size_t stop = line_end(at);
        if (TRY(regex.find_bounds(stretch.substr(at, stop - at))).has_value() && !TRY(give(at, stop, end)))
            return false;
        at = stop + 1;
    }
    return true;
}

// Loops until the text ends or the consumer stops it; both count as success.
Result<void> FileSearch::run()
{
    for (;;) {
        TRY(fill());
        std::size_t end = m_length;
        if (!m_end) {
            auto* last = static_cast<const char*>(memrchr(m_buffer.get(), '\n', m_length));
            // Not one whole line yet: more text is appended behind what is there.
            if (!last)
                continue;
            end = static_cast<std::size_t>(last - m_buffer.get()) + 1;
        }
        if (end > 0 && !TRY(search_stretch(end)))
            return {};
        if (m_end)
            return {};
        // Must come before the move, because it counts the line feeds about to be dropped.
        // Afterwards `m_number` belongs to the line now at offset 0. With "ab\ncd", `end` is 3 and
        // "cd" moves to the front with length 2.
        number_of(end);
        std::memmove(m_buffer.get(), m_buffer.get() + end, m_length - end);
        m_length -= end;
        m_counted = 0;
    }
}

}

Result<void> LineSearcher::search(int fd, const LineMatcher& matcher, const LineConsumer& consume)
{
    if (!m_state->buffer) {
        m_state->buffer = std::make_unique<char[]>(InitialBuffer);
        m_state->capacity = InitialBuffer;
        m_state->raw = std::make_unique<unsigned char[]>(RawChunk);
    }
    // A new object for each file starts the line number, encoding and surrogate state afresh; only
    // the buffers carry over.
    FileSearch search(fd, matcher, consume, m_state->buffer, m_state->capacity, m_state->raw);
    return search.run();
}

}
