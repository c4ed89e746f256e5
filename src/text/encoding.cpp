/*
 * Decodes text in many encodings to UTF-8 and encodes UTF-8 back. The label functions turn outside
 * names into the fixed names that decode_text_into and Encoder::open compare exactly; both then
 * choose between direct code for UTF-8 and UTF-16, a table for single-byte encodings and ICU for
 * the others. Decoding replaces malformed input with U+FFFD and counts it, whereas encoding to a
 * table or ICU encoding fails at a character the target lacks. An Encoder takes its text in calls
 * to encode, followed by finish. Tables are built once under a mutex and shared by later calls.
 */
#include "text/encoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include "base/utf8.h"

namespace kavelu::text {

namespace {

// `label` must be in lower case, because the lookup lowers its input before comparing. `name` must
// be one of the UTF names or match a Converters entry letter for letter, or decoding will not know
// it.
struct Label {
    std::string_view label;
    std::string_view name;
};

// The labels of the Encoding Standard for the encodings the engine converts.
constexpr Label Labels[] = {
    { "unicode-1-1-utf-8", "UTF-8" }, { "unicode11utf8", "UTF-8" }, { "unicode20utf8", "UTF-8" },
    { "utf-8", "UTF-8" }, { "utf8", "UTF-8" }, { "x-unicode20utf8", "UTF-8" },
    { "866", "IBM866" }, { "cp866", "IBM866" }, { "csibm866", "IBM866" }, { "ibm866", "IBM866" },
    { "csisolatin2", "ISO-8859-2" }, { "iso-8859-2", "ISO-8859-2" }, { "iso-ir-101", "ISO-8859-2" },
    { "iso8859-2", "ISO-8859-2" }, { "iso88592", "ISO-8859-2" }, { "iso_8859-2", "ISO-8859-2" },
    { "iso_8859-2:1987", "ISO-8859-2" }, { "l2", "ISO-8859-2" }, { "latin2", "ISO-8859-2" },
    { "csisolatin3", "ISO-8859-3" }, { "iso-8859-3", "ISO-8859-3" }, { "iso_8859-3", "ISO-8859-3" },
    { "iso8859-3", "ISO-8859-3" }, { "iso88593", "ISO-8859-3" }, { "l3", "ISO-8859-3" }, { "latin3", "ISO-8859-3" },
    { "csisolatin4", "ISO-8859-4" }, { "iso-8859-4", "ISO-8859-4" }, { "iso_8859-4", "ISO-8859-4" },
    { "iso8859-4", "ISO-8859-4" }, { "iso88594", "ISO-8859-4" }, { "l4", "ISO-8859-4" }, { "latin4", "ISO-8859-4" },
    { "csisolatincyrillic", "ISO-8859-5" }, { "cyrillic", "ISO-8859-5" }, { "iso-8859-5", "ISO-8859-5" },
    { "iso8859-5", "ISO-8859-5" }, { "iso88595", "ISO-8859-5" }, { "iso_8859-5", "ISO-8859-5" },
    { "arabic", "ISO-8859-6" }, { "iso-8859-6", "ISO-8859-6" }, { "iso8859-6", "ISO-8859-6" },
    { "iso88596", "ISO-8859-6" }, { "iso_8859-6", "ISO-8859-6" }, { "csisolatinarabic", "ISO-8859-6" },
    { "greek", "ISO-8859-7" }, { "greek8", "ISO-8859-7" }, { "iso-8859-7", "ISO-8859-7" },
    { "iso8859-7", "ISO-8859-7" }, { "iso88597", "ISO-8859-7" }, { "iso_8859-7", "ISO-8859-7" },
    { "csisolatingreek", "ISO-8859-7" }, { "elot_928", "ISO-8859-7" },
    { "hebrew", "ISO-8859-8" }, { "iso-8859-8", "ISO-8859-8" }, { "iso8859-8", "ISO-8859-8" },
    { "iso88598", "ISO-8859-8" }, { "iso_8859-8", "ISO-8859-8" }, { "visual", "ISO-8859-8" },
    { "csisolatinhebrew", "ISO-8859-8" }, { "iso-8859-8-i", "ISO-8859-8-I" }, { "logical", "ISO-8859-8-I" },
    { "csisolatin6", "ISO-8859-10" }, { "iso-8859-10", "ISO-8859-10" }, { "iso8859-10", "ISO-8859-10" },
    { "iso885910", "ISO-8859-10" }, { "l6", "ISO-8859-10" }, { "latin6", "ISO-8859-10" },
    { "iso-8859-13", "ISO-8859-13" }, { "iso8859-13", "ISO-8859-13" }, { "iso885913", "ISO-8859-13" },
    { "iso-8859-14", "ISO-8859-14" }, { "iso8859-14", "ISO-8859-14" }, { "iso885914", "ISO-8859-14" },
    { "csisolatin9", "ISO-8859-15" }, { "iso-8859-15", "ISO-8859-15" }, { "iso8859-15", "ISO-8859-15" },
    { "iso885915", "ISO-8859-15" }, { "iso_8859-15", "ISO-8859-15" }, { "l9", "ISO-8859-15" },
    { "iso-8859-16", "ISO-8859-16" },
    { "cskoi8r", "KOI8-R" }, { "koi", "KOI8-R" }, { "koi8", "KOI8-R" }, { "koi8-r", "KOI8-R" }, { "koi8_r", "KOI8-R" },
    { "koi8-ru", "KOI8-U" }, { "koi8-u", "KOI8-U" },
    { "csmacintosh", "macintosh" }, { "mac", "macintosh" }, { "macintosh", "macintosh" }, { "x-mac-roman", "macintosh" },
    { "dos-874", "windows-874" }, { "iso-8859-11", "windows-874" }, { "iso8859-11", "windows-874" },
    { "iso885911", "windows-874" }, { "tis-620", "windows-874" }, { "windows-874", "windows-874" },
    { "cp1250", "windows-1250" }, { "windows-1250", "windows-1250" }, { "x-cp1250", "windows-1250" },
    { "cp1251", "windows-1251" }, { "windows-1251", "windows-1251" }, { "x-cp1251", "windows-1251" },
    { "ansi_x3.4-1968", "windows-1252" }, { "ascii", "windows-1252" }, { "cp1252", "windows-1252" },
    { "cp819", "windows-1252" }, { "csisolatin1", "windows-1252" }, { "ibm819", "windows-1252" },
    { "iso-8859-1", "windows-1252" }, { "iso-ir-100", "windows-1252" }, { "iso8859-1", "windows-1252" },
    { "iso88591", "windows-1252" }, { "iso_8859-1", "windows-1252" }, { "iso_8859-1:1987", "windows-1252" },
    { "l1", "windows-1252" }, { "latin1", "windows-1252" }, { "us-ascii", "windows-1252" },
    { "windows-1252", "windows-1252" }, { "x-cp1252", "windows-1252" },
    { "cp1253", "windows-1253" }, { "windows-1253", "windows-1253" }, { "x-cp1253", "windows-1253" },
    { "cp1254", "windows-1254" }, { "csisolatin5", "windows-1254" }, { "iso-8859-9", "windows-1254" },
    { "iso8859-9", "windows-1254" }, { "iso88599", "windows-1254" }, { "l5", "windows-1254" },
    { "latin5", "windows-1254" }, { "windows-1254", "windows-1254" }, { "x-cp1254", "windows-1254" },
    { "cp1255", "windows-1255" }, { "windows-1255", "windows-1255" }, { "x-cp1255", "windows-1255" },
    { "cp1256", "windows-1256" }, { "windows-1256", "windows-1256" }, { "x-cp1256", "windows-1256" },
    { "cp1257", "windows-1257" }, { "windows-1257", "windows-1257" }, { "x-cp1257", "windows-1257" },
    { "cp1258", "windows-1258" }, { "windows-1258", "windows-1258" }, { "x-cp1258", "windows-1258" },
    { "x-mac-cyrillic", "x-mac-cyrillic" }, { "x-mac-ukrainian", "x-mac-cyrillic" },
    { "chinese", "GBK" }, { "csgb2312", "GBK" }, { "csiso58gb231280", "GBK" }, { "gb2312", "GBK" },
    { "gb_2312", "GBK" }, { "gb_2312-80", "GBK" }, { "gbk", "GBK" }, { "iso-ir-58", "GBK" }, { "x-gbk", "GBK" },
    { "gb18030", "gb18030" },
    { "big5", "Big5" }, { "big5-hkscs", "Big5" }, { "cn-big5", "Big5" }, { "csbig5", "Big5" }, { "x-x-big5", "Big5" },
    { "cseucpkdfmtjapanese", "EUC-JP" }, { "euc-jp", "EUC-JP" }, { "x-euc-jp", "EUC-JP" },
    { "csiso2022jp", "ISO-2022-JP" }, { "iso-2022-jp", "ISO-2022-JP" },
    { "csshiftjis", "Shift_JIS" }, { "ms932", "Shift_JIS" }, { "ms_kanji", "Shift_JIS" }, { "shift-jis", "Shift_JIS" },
    { "shift_jis", "Shift_JIS" }, { "sjis", "Shift_JIS" }, { "windows-31j", "Shift_JIS" }, { "x-sjis", "Shift_JIS" },
    { "cseuckr", "EUC-KR" }, { "csksc56011987", "EUC-KR" }, { "euc-kr", "EUC-KR" }, { "iso-ir-149", "EUC-KR" },
    { "korean", "EUC-KR" }, { "ks_c_5601-1987", "EUC-KR" }, { "ks_c_5601-1989", "EUC-KR" }, { "ksc5601", "EUC-KR" },
    { "ksc_5601", "EUC-KR" }, { "windows-949", "EUC-KR" },
    { "csunicode", "UTF-16LE" }, { "iso-10646-ucs-2", "UTF-16LE" }, { "ucs-2", "UTF-16LE" }, { "unicode", "UTF-16LE" },
    { "unicodefeff", "UTF-16LE" }, { "utf-16", "UTF-16LE" }, { "utf-16le", "UTF-16LE" },
    { "unicodefffe", "UTF-16BE" }, { "utf-16be", "UTF-16BE" },
};

// The ICU converters nearest to each WHATWG multi-byte or single-byte encoding.
struct Converter {
    // Also the key of the table caches, which hold only a view of it; the text must therefore last
    // for the whole run, as these literals do.
    std::string_view name;
    const char* icu;
    // Decides the path: true leads to a 256-entry table, false to a live ICU converter.
    bool single_byte;
};

// UTF-8 and UTF-16 have no entry, so callers must deal with them before find_converter. ISO-8859-8
// and ISO-8859-8-I open the same ICU converter but are cached as two tables, since the cache goes
// by name.
constexpr Converter Converters[] = {
    { "IBM866", "ibm-866_P100-1995", true }, { "ISO-8859-2", "ISO-8859-2", true },
    { "ISO-8859-3", "ISO-8859-3", true }, { "ISO-8859-4", "ISO-8859-4", true },
    { "ISO-8859-5", "ISO-8859-5", true }, { "ISO-8859-6", "ISO-8859-6", true },
    { "ISO-8859-7", "ISO-8859-7", true }, { "ISO-8859-8", "ISO-8859-8", true },
    { "ISO-8859-8-I", "ISO-8859-8", true }, { "ISO-8859-10", "iso-8859_10-1998", true },
    { "ISO-8859-13", "ISO-8859-13", true }, { "ISO-8859-14", "iso-8859_14-1998", true },
    { "ISO-8859-15", "ISO-8859-15", true }, { "ISO-8859-16", "iso-8859_16-2001", true },
    { "KOI8-R", "KOI8-R", true }, { "KOI8-U", "KOI8-U", true }, { "macintosh", "macintosh", true },
    { "windows-874", "windows-874-2000", true }, { "windows-1250", "windows-1250", true },
    { "windows-1251", "windows-1251", true }, { "windows-1252", "windows-1252", true },
    { "windows-1253", "windows-1253", true }, { "windows-1254", "windows-1254", true },
    { "windows-1255", "windows-1255", true }, { "windows-1256", "windows-1256", true },
    { "windows-1257", "windows-1257", true }, { "windows-1258", "windows-1258", true },
    { "x-mac-cyrillic", "x-mac-cyrillic", true },
    { "GBK", "windows-936-2000", false }, { "gb18030", "gb18030", false },
    { "Big5", "ibm-1375_P100-2008", false }, { "EUC-JP", "EUC-JP", false },
    { "ISO-2022-JP", "ISO_2022,locale=ja,version=0", false }, { "Shift_JIS", "windows-31j", false },
    { "EUC-KR", "windows-949-2000", false },
};

// Trims the five blanks listed here and lowers only A-Z, without regard to the locale; bytes above
// 0x7F pass unchanged. " UTF-8\n" becomes "utf-8".
std::string ascii_lower_trimmed(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

// Exact comparison, so a label such as "sjis" finds nothing where "Shift_JIS" does. The pointer
// leads into the constant array and stays valid.
const Converter* find_converter(std::string_view name)
{
    for (auto const& c : Converters)
        if (c.name == name)
            return &c;
    return nullptr;
}

bool is_utf16(std::string_view name) { return name == "UTF-16LE" || name == "UTF-16BE"; }

struct IcuCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using IcuConverter = std::unique_ptr<UConverter, IcuCloser>;

// Each caller gets a converter of its own: ICU converters carry state from call to call and cannot
// be shared between threads at work.
Result<IcuConverter> open_icu(const Converter& converter)
{
    UErrorCode status = U_ZERO_ERROR;
    IcuConverter c(ucnv_open(converter.icu, &status));
    if (U_FAILURE(status) || !c)
        return fail(Error::invalid("the encoding " + std::string(converter.name) + " is not available"));
    return c;
}

// A single-byte encoding as two tables, read once from ICU and mended where the
// Encoding Standard maps bytes that ICU leaves undefined.
struct SingleByteTable {
    std::array<char32_t, 256> to_unicode {};
    // The reverse of to_unicode without the unmapped bytes. Where two bytes decode to the same
    // character, the lower byte is kept.
    std::unordered_map<char32_t, unsigned char> from_unicode;
};

// Lies above U+10FFFF, the last code point, so it cannot be mistaken for a decoded character.
constexpr char32_t Unmapped = 0xFFFFFFFF;

// The lock is held while a table is built, so two threads do not build the same one. The pointer
// handed out stays valid: entries are not removed, and a growing map moves the unique_ptr but not
// the table behind it. After a failure nothing is stored and the next call tries again.
Result<const SingleByteTable*> single_byte_table(const Converter& converter)
{
    static std::mutex lock;
    static std::unordered_map<std::string_view, std::unique_ptr<SingleByteTable>> tables;
    std::lock_guard guard(lock);
    if (auto found = tables.find(converter.name); found != tables.end())
        return found->second.get();
    auto icu = TRY(open_icu(converter));
    UErrorCode status = U_ZERO_ERROR;
    // With the stop callback an undefined byte comes back as an error. ICU's default would write
    // U+FFFD, which would then look like a real mapping.
    ucnv_setToUCallBack(icu.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    auto table = std::make_unique<SingleByteTable>();
    for (unsigned b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        const char* source = &byte;
        UChar unit[4];
        UChar* target = unit;
        status = U_ZERO_ERROR;
        // Each byte must be decoded on its own; the reset clears whatever an error on the byte
        // before has left in the converter.
        ucnv_reset(icu.get());
        ucnv_toUnicode(icu.get(), &target, unit + 4, &source, &byte + 1, nullptr, true, &status);
        // Only a byte that gives exactly one UTF-16 unit counts as mapped; an error, no output or
        // several units leave it unmapped.
        char32_t c = U_SUCCESS(status) && target == unit + 1 ? unit[0] : Unmapped;
        // windows-1252 gives the five bytes it leaves free to the C1 controls.
        if (c == Unmapped && converter.name == "windows-1252" && (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D))
            c = b;
        table->to_unicode[b] = c;
        if (c != Unmapped && !table->from_unicode.contains(c))
            table->from_unicode.emplace(c, static_cast<unsigned char>(b));
    }
    // Taken before the move, which leaves `table` empty.
    auto* result = table.get();
    tables.emplace(converter.name, std::move(table));
    return result;
}

// Gathers output into a buffer and hands it on in pieces of about 64 KiB.
class PieceWriter {
public:
    // Keeps a reference to the sink, which must outlive the writer. The 8 spare bytes hold the
    // character that crosses the limit, so the buffer does not grow: it has at most Step - 1 bytes
    // before a character of up to four.
    explicit PieceWriter(const TextSink& sink) : m_sink(sink) { m_buffer.reserve(Step + 8); }
    // Delivers the last, partly filled piece. The decoders rely on this and do not flush
    // themselves, so the sink gets its final call as they return; it must not throw there.
    ~PieceWriter() { flush(); }
    void put(char32_t c)
    {
        append_utf8(m_buffer, c);
        // The check follows a whole character, so no piece ends in the middle of a UTF-8 sequence.
        if (m_buffer.size() >= Step)
            flush();
    }
    void flush()
    {
        if (!m_buffer.empty())
            m_sink(m_buffer);
        m_buffer.clear();
    }

private:
    static constexpr std::size_t Step = 65536;
    const TextSink& m_sink;
    std::string m_buffer;
};

// Pairs up surrogates and replaces each one left alone with U+FFFD. A byte order mark is not taken
// out: it arrives at the sink as U+FEFF.
std::uint64_t decode_utf16(std::string_view bytes, bool big_endian, const TextSink& sink)
{
    PieceWriter out(sink);
    std::uint64_t replacements = 0;
    auto unit_at = [&](std::size_t i) -> char16_t {
        auto hi = static_cast<unsigned char>(bytes[i + (big_endian ? 0 : 1)]);
        auto lo = static_cast<unsigned char>(bytes[i + (big_endian ? 1 : 0)]);
        return static_cast<char16_t>((hi << 8) | lo);
    };
    // Clears the lowest bit: 7 bytes give n = 6, three whole units, and the seventh byte is
    // replaced after the loop.
    std::size_t n = bytes.size() & ~std::size_t(1);
    for (std::size_t i = 0; i < n; i += 2) {
        char16_t u = unit_at(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 2 < n) {
            char16_t next = unit_at(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of 2
                // skips the second half; the loop adds its own 2.
                out.put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Only the lone unit is replaced. The unit after it is read afresh in the next round, so
        // an ordinary character behind a stray surrogate survives.
        if (u >= 0xD800 && u <= 0xDFFF) {
            out.put(0xFFFD);
            ++replacements;
            continue;
        }
        out.put(u);
    }
    if (bytes.size() % 2) {
        out.put(0xFFFD);
        ++replacements;
    }
    return replacements;
}

std::uint64_t decode_utf8(std::string_view bytes, const TextSink& sink)
{
    // Valid text goes on in one piece as a view of the caller's bytes, without a copy.
    if (is_valid_utf8(bytes)) {
        sink(bytes);
        return 0;
    }
    std::string repaired = utf8_lossy(bytes);
    // Each replacement is a U+FFFD that was not in the input.
    auto count = [](std::string_view s) {
        std::uint64_t n = 0;
        for (std::size_t at = s.find("\xEF\xBF\xBD"); at != std::string_view::npos; at = s.find("\xEF\xBF\xBD", at + 3))
            ++n;
        return n;
    };
    sink(repaired);
    // An input with one genuine U+FFFD and one byte that is replaced by another has two in the
    // repaired text and one before, so the count is 1.
    return count(repaired) - count(bytes);
}

std::uint64_t decode_single_byte(std::string_view bytes, const SingleByteTable& table, const TextSink& sink)
{
    PieceWriter out(sink);
    std::uint64_t replacements = 0;
    for (char b : bytes) {
        char32_t c = table.to_unicode[static_cast<unsigned char>(b)];
        // A byte without a mapping still yields one character, so the output has as many
        // characters as the input has bytes.
        if (c == Unmapped) {
            c = 0xFFFD;
            ++replacements;
        }
        out.put(c);
    }
    return replacements;
}

// Counts the malformed sequences ICU replaces while it substitutes them.
struct SubstituteCounter {
    std::uint64_t count = 0;
};

// ICU also calls this on reset and on close, with reasons above UCNV_IRREGULAR. Those must leave
// the context alone: in decode_multi_byte the counter is declared after the converter and is
// therefore already destroyed when the converter closes.
void count_and_substitute(const void* context, UConverterToUnicodeArgs* args, const char* units, int32_t length,
                          UConverterCallbackReason reason, UErrorCode* status)
{
    if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR)
        ++const_cast<SubstituteCounter*>(static_cast<const SubstituteCounter*>(context))->count;
    static const UChar replacement = 0xFFFD;
    // ICU stops unless the error is cleared; clearing it and writing U+FFFD lets the conversion
    // run on past the bad bytes.
    if (reason <= UCNV_IRREGULAR) {
        *status = U_ZERO_ERROR;
        ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
    }
    (void)units;
    (void)length;
}

// The one- and two-byte characters of a multi-byte encoding without shift states,
// each as ICU decodes it on its own, kept as UTF-8: the bytes in the low three bytes
// of an entry and their number in the top one; 0 where ICU must decide (four-byte and
// three-byte sequences, malformed or unassigned bytes, more than one character).
struct ByteTables {
    std::array<std::uint32_t, 256> single {};
    /// By (lead - 0x80) * 256 + trail.
    std::vector<std::uint32_t> pair = std::vector<std::uint32_t>(128 * 256);
    /// Whether every byte below 0x80 stands for itself.
    bool ascii_same = false;
};

// ISO-2022-JP is the one multi-byte converter left out: its escape sequences change what later
// bytes mean, so a byte pair has no fixed character.
bool has_byte_tables(std::string_view name)
{
    return name == "gb18030" || name == "GBK" || name == "Big5" || name == "EUC-JP" || name == "Shift_JIS" || name == "EUC-KR";
}

// U+00E9 is C3 A9 in UTF-8 and packs to 0x0200A9C3. A single UTF-16 unit needs at most three
// bytes, which leaves the top one free for the length. Even U+0000 packs to 0x01000000, so an
// entry of 0 can only mean that the tables have no answer.
std::uint32_t packed_utf8(UChar unit)
{
    std::string bytes;
    append_utf8(bytes, unit);
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        packed |= std::uint32_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return packed | std::uint32_t(bytes.size()) << 24;
}

// The same substitution as count_and_substitute, without a counter: while the tables are filled
// there is no text whose errors matter.
void ignore_and_substitute(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                           UErrorCode* status)
{
    static const UChar replacement = 0xFFFD;
    if (reason <= UCNV_IRREGULAR) {
        *status = U_ZERO_ERROR;
        ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
    }
}

// What ICU makes of `code` alone, fed as the middle of a longer text: one character
// of the Basic Multilingual Plane with nothing held back for what may follow, or 0.
std::uint32_t decoded_alone(UConverter* icu, std::string_view code)
{
    ucnv_resetToUnicode(icu);
    UChar units[4];
    UChar* target = units;
    const char* source = code.data();
    UErrorCode status = U_ZERO_ERROR;
    // With flush off, a lone lead byte is held back as unfinished instead of being reported as cut
    // off. It then gives no unit, and the result is 0.
    ucnv_toUnicode(icu, &target, units + 4, &source, code.data() + code.size(), nullptr, false, &status);
    UErrorCode ignored = U_ZERO_ERROR;
    if (U_FAILURE(status) || source != code.data() + code.size() || target != units + 1 || ucnv_toUCountPending(icu, &ignored) != 0)
        return 0;
    // A substitute must not enter the tables: left at 0, the bytes go to ICU during decoding, and
    // its callback counts the replacement.
    if (units[0] == 0xFFFD || (units[0] >= 0xD800 && units[0] <= 0xDFFF))
        return 0;
    return packed_utf8(units[0]);
}

// Filling the tables takes a few milliseconds, more than ICU needs for a short text:
// they are made for a long one and used for every text after it.
constexpr std::size_t ByteTablesWorthIt = 256 * 1024;

// A null pointer inside a successful result means "decode with ICU alone" and is not an error. The
// cache is asked before the size, so short texts profit from tables that a long one has paid for.
// The pointer stays valid, as in single_byte_table.
Result<const ByteTables*> byte_tables(const Converter& converter, std::size_t text_size)
{
    static std::mutex lock;
    static std::unordered_map<std::string_view, std::unique_ptr<ByteTables>> tables;
    std::lock_guard guard(lock);
    if (auto found = tables.find(converter.name); found != tables.end())
        return found->second.get();
    if (text_size < ByteTablesWorthIt)
        return nullptr;
    auto icu = TRY(open_icu(converter));
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(icu.get(), ignore_and_substitute, nullptr, nullptr, nullptr, &status);
    auto table = std::make_unique<ByteTables>();
    for (unsigned b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        table->single[b] = decoded_alone(icu.get(), std::string_view(&byte, 1));
    }
    table->ascii_same = true;
    // An entry for a byte that stands for itself is the byte plus a length of 1 in the top byte,
    // so "A" must be 0x01000041. One exception turns off the eight-byte copy for the encoding.
    for (unsigned b = 0; b < 0x80; ++b)
        table->ascii_same = table->ascii_same && table->single[b] == (b | 1u << 24);
    for (unsigned lead = 0x80; lead < 256; ++lead) {
        // A byte that is already a character on its own cannot start a pair; its row stays 0 and
        // is not looked up, since the decoder asks `single` first.
        if (table->single[lead] != 0)
            continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            char code[2] = { static_cast<char>(lead), static_cast<char>(trail) };
            table->pair[(lead - 0x80) * 256 + trail] = decoded_alone(icu.get(), std::string_view(code, 2));
        }
    }
    auto* result = table.get();
    tables.emplace(converter.name, std::move(table));
    return result;
}

// Alternates between two ways of decoding that fill the same buffer in input order: the tables
// take the characters they know, and ICU takes over at the first one they do not. Control goes
// back to the tables only when ICU has finished a character. Without tables everything goes
// through ICU.
Result<std::uint64_t> decode_multi_byte(std::string_view bytes, const Converter& converter, const TextSink& sink)
{
    auto source_converter = TRY(open_icu(converter));
    UErrorCode status = U_ZERO_ERROR;
    IcuConverter utf8(ucnv_open("UTF-8", &status));
    SubstituteCounter counter;
    ucnv_setToUCallBack(source_converter.get(), count_and_substitute, &counter, nullptr, nullptr, &status);
    // One check covers both calls above, because ICU functions do nothing when they are handed a
    // status that has already failed.
    if (U_FAILURE(status))
        return fail(Error::invalid("the encoding " + std::string(converter.name) + " is not available"));
    const ByteTables* fast = nullptr;
    if (has_byte_tables(converter.name))
        fast = TRY(byte_tables(converter, bytes.size()));

    // ICU converts by way of UTF-16, and this buffer holds the middle stage. Its two pointers live
    // outside through_icu because units may wait here between calls.
    std::vector<UChar> pivot(16384);
    UChar* pivot_source = pivot.data();
    UChar* pivot_target = pivot.data();
    // The output gathers here and goes to the sink in pieces; four bytes stay spare
    // for the whole-word stores of the tables.
    constexpr std::size_t Capacity = 65536;
    std::vector<char> buffer(Capacity + 4);
    std::size_t used = 0;
    // The sink gets a view of the buffer that is overwritten afterwards, so it must use or copy
    // the bytes before it returns.
    auto hand_on = [&] {
        if (used > 0)
            sink(std::string_view(buffer.data(), used));
        used = 0;
    };
    // True for the first conversion only. Resetting again later would lose a half-read character
    // and, in ISO-2022-JP, the current shift state.
    bool reset = true;
    // ICU's part: the bytes [from, to) as the continuation of everything before them.
    auto through_icu = [&](const char* from, const char* to, bool flush) -> Result<void> {
        const char* source = from;
        for (;;) {
            char* target = buffer.data() + used;
            status = U_ZERO_ERROR;
            ucnv_convertEx(utf8.get(), source_converter.get(), &target, buffer.data() + Capacity, &source, to, pivot.data(),
                           &pivot_source, &pivot_target, pivot.data() + pivot.size(), reset, flush, &status);
            reset = false;
            used = static_cast<std::size_t>(target - buffer.data());
            // A full buffer is no failure: ICU has moved `source` past what it took, so the loop
            // empties the buffer and carries on from there.
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                hand_on();
                continue;
            }
            if (U_FAILURE(status))
                return fail(Error::invalid(std::string("decoding failed: ") + u_errorName(status)));
            return {};
        }
    };
    // Whether ICU holds nothing back: what comes next starts a character afresh.
    auto icu_idle = [&] {
        UErrorCode ignored = U_ZERO_ERROR;
        // Text can be held in three places: bytes of an unfinished character, units in the pivot
        // and units waiting in the UTF-8 converter. All three must be empty before the tables may
        // take over.
        return ucnv_toUCountPending(source_converter.get(), &ignored) == 0 && pivot_source == pivot_target
            && ucnv_fromUCountPending(utf8.get(), &ignored) == 0;
    };

    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (fast) {
            // The characters the tables know, without ICU; they decode the same
            // wherever ICU has finished the character before them. The tables and
            // the output are held in locals, which the stores cannot change.
            const std::uint32_t* single = fast->single.data();
            const std::uint32_t* pair = fast->pair.data();
            char* out = buffer.data();
            const bool ascii_same = fast->ascii_same;
            bool unknown = false;
            // One character, or eight ASCII bytes, at k: false if the tables do not
            // know it. Needs eight bytes of room, and eight of input unless `near_end`.
            auto step = [&](auto near_end, std::size_t& k, std::size_t& at) {
                unsigned lead = s[k];
                if (lead < 0x80 && ascii_same && (!near_end || k + 8 <= n)) {
                    std::uint64_t eight;
                    std::memcpy(&eight, s + k, 8);
                    // The mask picks the top bit of each of the eight bytes. If one is set, the
                    // step falls back to a single character, and the next step tries eight again.
                    if ((eight & 0x8080808080808080ull) == 0) {
                        std::memcpy(out + at, &eight, 8);
                        at += 8;
                        k += 8;
                        return true;
                    }
                }
                std::uint32_t entry = single[lead];
                std::size_t length = 1;
                if (entry == 0) {
                    // The index equals (lead - 0x80) * 256 + trail: for B0 A1, 0xB0A1 - 0x8000 =
                    // 12,449 = 48 * 256 + 161. A lead byte that is the last of the input has no
                    // trail to read and is left to ICU.
                    if (lead < 0x80 || (near_end && k + 1 == n) || (entry = pair[(lead << 8 | s[k + 1]) - 0x8000]) == 0)
                        return false;
                    length = 2;
                }
                // Stores four bytes but moves on only by the length in the top byte; the next
                // store covers the surplus. This needs the low byte first in memory, as on a
                // little-endian machine.
                std::memcpy(out + at, &entry, 4);
                at += entry >> 24;
                k += length;
                return true;
            };
            while (!unknown && i < n) {
                // Guarantees room for one step, so `steps` below can be 0 only when fewer than
                // eight input bytes remain.
                if (Capacity - used < 8)
                    hand_on();
                std::size_t at = used, k = i;
                // A step takes at most eight bytes and gives at most eight: so many
                // steps need no other bound.
                std::size_t steps = std::min((n - k) / 8, (Capacity - at) / 8);
                // The last few bytes go one checked step at a time. With 20 bytes left and ample
                // room, two unchecked steps run first, and the number is worked out again after
                // them.
                if (steps == 0)
                    unknown = !step(std::true_type {}, k, at);
                for (; steps > 0; --steps) {
                    if (!step(std::false_type {}, k, at)) {
                        unknown = true;
                        break;
                    }
                }
                used = at;
                i = k;
            }
            if (i == n)
                break;
        }
        // The rest goes to ICU, a stretch at a time, then byte by byte until it holds
        // nothing back.
        std::size_t stop = fast ? std::min(n, i + 64) : n;
        TRY(through_icu(bytes.data() + i, bytes.data() + stop, false));
        i = stop;
        // The stretch may have ended inside a character. If the tables resumed there, they would
        // read a trail byte as a lead byte and garble what follows.
        while (fast && i < n && !icu_idle()) {
            TRY(through_icu(bytes.data() + i, bytes.data() + i + 1, false));
            ++i;
        }
    }
    // An empty range with flush on ends the text: a sequence cut off by the end of input is
    // replaced and counted here. The output must be handed on afterwards, not before.
    TRY(through_icu(bytes.data() + n, bytes.data() + n, true));
    hand_on();
    return counter.count;
}

}

// The returned view points at a literal and outlives `label`. A label that is not in the table
// gives none.
std::optional<std::string_view> encoding_for_label(std::string_view label)
{
    std::string key = ascii_lower_trimmed(label);
    for (auto const& entry : Labels)
        if (entry.label == key)
            return entry.name;
    return std::nullopt;
}

// For names reported by a detector, which are treated more broadly than labels: "gb2312" gives
// "gb18030" here, which also covers characters outside GBK, but "GBK" in encoding_for_label. "uhc"
// and "cp949" have no label entry and are known only here.
std::optional<std::string_view> encoding_for_detected_name(std::string_view detected)
{
    std::string key = ascii_lower_trimmed(detected);
    if (key == "gbk" || key == "gb2312" || key == "gb18030" || key == "hz-gb-2312")
        return "gb18030";
    if (key == "uhc" || key == "cp949")
        return "EUC-KR";
    if (key == "euc-tw")
        return std::nullopt;
    if (key == "iso-8859-11")
        return "windows-874";
    return encoding_for_label(key);
}

// `encoding` must be a name as the label functions return it. When decoding fails midway, the sink
// may already have received pieces, so the caller has to discard them.
Result<std::uint64_t> decode_text_into(std::string_view bytes, std::string_view encoding, const TextSink& sink)
{
    if (encoding == "UTF-8")
        return decode_utf8(bytes, sink);
    if (is_utf16(encoding))
        return decode_utf16(bytes, encoding == "UTF-16BE", sink);
    const Converter* converter = find_converter(encoding);
    if (!converter)
        return fail(Error::invalid("unknown encoding: " + std::string(encoding)));
    if (converter->single_byte)
        return decode_single_byte(bytes, *TRY(single_byte_table(*converter)), sink);
    return decode_multi_byte(bytes, *converter, sink);
}

Result<DecodedText> decode_text(std::string_view bytes, std::string_view encoding)
{
    DecodedText out;
    // Half as much again fits text whose two-byte characters become three bytes of UTF-8; the
    // string still grows if that is not enough.
    out.utf8.reserve(bytes.size() + bytes.size() / 2);
    out.replacements = TRY(decode_text_into(bytes, encoding, [&](std::string_view piece) { out.utf8.append(piece); }));
    return out;
}

Error unencodable_error(std::string_view encoding, std::string_view character)
{
    return Error::localized(LocalizedMessage("backend.unencodable")
                                .message_with_str("encoding", encoding)
                                .message_with_str("character", character));
}

struct Encoder::State {
    enum class Kind { Utf8, Utf16Le, Utf16Be, SingleByte, Icu } kind = Kind::Utf8;
    // Borrowed from the cache of single_byte_table, which keeps it for the run; set only for
    // SingleByte.
    const SingleByteTable* table = nullptr;
    // Set only for Icu. It carries the shift state from one encode call to the next, so an encoder
    // serves one text at a time.
    IcuConverter icu;
    // Scratch space for the ICU path, kept here so that its memory is reused between pieces.
    std::vector<UChar> units;
};

Encoder::Encoder(std::string name, std::unique_ptr<State> state)
    : m_name(std::move(name))
    , m_state(std::move(state))
{
}
// These stand here because destroying the unique_ptr needs the full definition of State. An
// encoder that has been moved from has no state left and may only be assigned to or destroyed.
Encoder::Encoder(Encoder&&) noexcept = default;
Encoder& Encoder::operator=(Encoder&&) noexcept = default;
Encoder::~Encoder() = default;

// Unknown names and converters that cannot be opened fail here, before any text is encoded.
Result<Encoder> Encoder::open(std::string_view encoding)
{
    auto state = std::make_unique<State>();
    if (encoding == "UTF-8") {
        state->kind = State::Kind::Utf8;
    } else if (encoding == "UTF-16LE") {
        state->kind = State::Kind::Utf16Le;
    } else if (encoding == "UTF-16BE") {
        state->kind = State::Kind::Utf16Be;
    } else {
        const Converter* converter = find_converter(encoding);
        if (!converter)
            return fail(Error::invalid("unknown encoding: " + std::string(encoding)));
        if (converter->single_byte) {
            state->kind = State::Kind::SingleByte;
            state->table = TRY(single_byte_table(*converter));
        } else {
            state->kind = State::Kind::Icu;
            state->icu = TRY(open_icu(*converter));
            UErrorCode status = U_ZERO_ERROR;
            // The stop callback makes a character the encoding lacks end the conversion, so encode
            // can name it in the error; ICU's default would silently write a substitute.
            ucnv_setFromUCallBack(state->icu.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
            // Turns off ICU's one-way fallback mappings, which would write a similar character in
            // place of a missing one.
            ucnv_setFallback(state->icu.get(), false);
        }
    }
    return Encoder(std::string(encoding), std::move(state));
}

namespace {

struct Scalar {
    char32_t value;
    std::size_t length;
};

// Expects `at` inside the text and at the start of a character, and takes the length from the lead
// byte without checking the rest. E4 B8 AD: the mask 0x3F >> 2 leaves 4, and two rounds of six
// bits give U+4E2D.
Scalar next_scalar(std::string_view s, std::size_t at)
{
    auto lead = static_cast<unsigned char>(s[at]);
    if (lead < 0x80)
        return { lead, 1 };
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Keeps a sequence cut off by the end of the text from being read past it.
    length = std::min(length, s.size() - at);
    char32_t c = lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
    return { c, length };
}

}

// Appends to `out`; after an error it may already hold the text before the offending character.
// Each call must bring whole characters, since no part of a UTF-8 sequence is kept for the next
// one. The UTF-8 case copies its input unchecked.
Result<void> Encoder::encode(std::string_view utf8, std::string& out)
{
    State& state = *m_state;
    switch (state.kind) {
    case State::Kind::Utf8:
        out.append(utf8);
        return {};
    case State::Kind::Utf16Le:
    case State::Kind::Utf16Be: {
        bool big = state.kind == State::Kind::Utf16Be;
        auto put = [&](char16_t u) {
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += big ? hi : lo;
            out += big ? lo : hi;
        };
        for (std::size_t at = 0; at < utf8.size();) {
            auto c = next_scalar(utf8, at);
            at += c.length;
            // Above U+FFFF a character takes two units: U+1F600 less 0x10000 is 0xF600, whose
            // upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
            if (c.value > 0xFFFF) {
                put(static_cast<char16_t>(0xD800 + ((c.value - 0x10000) >> 10)));
                put(static_cast<char16_t>(0xDC00 + ((c.value - 0x10000) & 0x3FF)));
            } else {
                put(static_cast<char16_t>(c.value));
            }
        }
        return {};
    }
    case State::Kind::SingleByte:
        for (std::size_t at = 0; at < utf8.size();) {
            auto c = next_scalar(utf8, at);
            // Saves the hash lookup for ASCII, but only where the table confirms that the byte
            // stands for itself.
            if (c.value < 0x80 && state.table->to_unicode[c.value] == c.value) {
                out += static_cast<char>(c.value);
            } else {
                auto found = state.table->from_unicode.find(c.value);
                if (found == state.table->from_unicode.end())
                    return fail(unencodable_error(m_name, utf8.substr(at, c.length)));
                out += static_cast<char>(found->second);
            }
            at += c.length;
        }
        return {};
    case State::Kind::Icu:
        break;
    }
    // Through UTF-16 in steps, so that a long piece needs no large buffer.
    constexpr std::size_t Step = 16384;
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t end = std::min(utf8.size(), at + Step / 2);
        // Moves the cut forward past continuation bytes, so a character is not split between two
        // parts; in valid UTF-8 that is at most three bytes.
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            ++end;
        std::string_view part = utf8.substr(at, end - at);
        // UTF-8 text never needs more UTF-16 units than it has bytes, so this is enough, with one
        // to spare for the terminator.
        state.units.resize(part.size() + 1);
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(state.units.data(), static_cast<int32_t>(state.units.size()), &length, part.data(),
                      static_cast<int32_t>(part.size()), &status);
        if (U_FAILURE(status))
            return fail(Error::invalid("the text is not UTF-8"));
        const UChar* source = state.units.data();
        const UChar* source_end = source + length;
        while (source < source_end) {
            char buffer[Step];
            char* target = buffer;
            status = U_ZERO_ERROR;
            // Flush stays off even for the last part, as more text may come in another call;
            // ending the text is left to finish.
            ucnv_fromUnicode(state.icu.get(), &target, buffer + Step, &source, source_end, nullptr, false, &status);
            // Appended before the status is looked at: on a full buffer, and on a bad character
            // too, the bytes written so far are good output.
            out.append(buffer, static_cast<std::size_t>(target - buffer));
            if (status == U_BUFFER_OVERFLOW_ERROR)
                continue;
            if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND) {
                UChar bad[8];
                int8_t bad_length = 8;
                UErrorCode ignored = U_ZERO_ERROR;
                // ICU hands back the units it stopped at, two for a character above U+FFFF; they
                // are turned into UTF-8 for the message.
                ucnv_getInvalidUChars(state.icu.get(), bad, &bad_length, &ignored);
                std::string character;
                int32_t character_length = 0;
                character.resize(16);
                u_strToUTF8(character.data(), 16, &character_length, bad, bad_length, &ignored);
                character.resize(static_cast<std::size_t>(std::max(0, character_length)));
                return fail(unencodable_error(m_name, character));
            }
            if (U_FAILURE(status))
                return fail(Error::io(std::string("encoding failed: ") + u_errorName(status)));
        }
        at = end;
    }
    return {};
}

// Call it once after the last encode. Only ICU encodings can owe bytes at the end: ISO-2022-JP
// text that ends in Japanese characters still needs the escape sequence back to ASCII.
Result<void> Encoder::finish(std::string& out)
{
    if (m_state->kind != State::Kind::Icu)
        return {};
    char buffer[64];
    char* target = buffer;
    const UChar* source = nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // Source and limit are the same null pointer, so there is no input; only the flush does any
    // work.
    ucnv_fromUnicode(m_state->icu.get(), &target, buffer + sizeof buffer, &source, source, nullptr, true, &status);
    if (U_FAILURE(status))
        return fail(Error::io(std::string("encoding failed: ") + u_errorName(status)));
    out.append(buffer, static_cast<std::size_t>(target - buffer));
    return {};
}

}
