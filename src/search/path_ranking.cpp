#include "search/path_ranking.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <thread>

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include "text/name_order.h"

namespace kavelu::search {

namespace {

// Points added when the query matches inside the file name rather than elsewhere in the path.
constexpr double NameBonus = 1000;
// A list longer than this is scored on more than one thread, on at most `ThreadLimit`.
constexpr std::size_t PathsPerThread = 32768;
constexpr std::size_t ThreadLimit = 4;

bool is_separator(char16_t unit)
{
    return unit == u'/' || unit == u'\\' || unit == u'-' || unit == u'_' || unit == u'.' || unit == u' ' || unit == u'\u3000';
}

// What the page's trim() takes off both ends: white space and line terminators.
bool is_trimmed(char16_t unit)
{
    switch (unit) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680: case 0x2028:
    case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return unit >= 0x2000 && unit <= 0x200A;
    }
}

std::u16string utf16_of(std::string_view utf8)
{
    std::u16string units(utf8.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(units.data()), int32_t(units.size()), &length, utf8.data(),
                         int32_t(utf8.size()), 0xFFFD, nullptr, &status);
    units.resize(U_SUCCESS(status) ? std::size_t(length) : 0);
    return units;
}

// The text lower-cased as the language does it (Turkish and Azerbaijani dotless i,
// Lithuanian dots; the root's rules otherwise).
std::u16string lower_case(std::u16string_view text, const std::string& locale)
{
    std::u16string out(text.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                      reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), locale.c_str(),
                                      &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(std::size_t(length), u'\0');
            continue;
        }
        if (U_FAILURE(status))
            return std::u16string(text);
        out.resize(std::size_t(length));
        return out;
    }
    return std::u16string(text);
}

// The language of a tag as ICU's case mapping reads it ("tr" of "tr-TR").
std::string case_locale_of(std::string_view language)
{
    char locale[ULOC_FULLNAME_CAPACITY] = "";
    char code[ULOC_LANG_CAPACITY] = "";
    UErrorCode status = U_ZERO_ERROR;
    uloc_forLanguageTag(std::string(language).c_str(), locale, sizeof locale, nullptr, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return "";
    status = U_ZERO_ERROR;
    uloc_getLanguage(locale, code, sizeof code, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return "";
    return code;
}

// The score of the folded query against the folded text from `start`: each query unit
// found at its first place at or after the previous one; 1 for each, 4 × the run for
// each that follows the previous directly, 6 at the start or after a separator; less
// 0.05 a unit to the last one found and 0.01 a unit of the rest of the text.
template<typename Unit>
std::optional<double> score_from(const Unit* text, std::size_t length, std::size_t start, std::u16string_view query)
{
    double score = 0;
    double run = 0;
    // Just before the start: at 0 it wraps, and the first unit then directly follows it.
    std::size_t previous = start - 1;
    std::size_t position = start;
    for (char16_t wanted : query) {
        const Unit* found;
        if constexpr (sizeof(Unit) == 1) {
            if (wanted >= 0x80)
                return std::nullopt;
            found = static_cast<const Unit*>(std::memchr(text + position, wanted, length - position));
        } else {
            found = std::find(text + position, text + length, wanted);
            if (found == text + length)
                found = nullptr;
        }
        if (!found)
            return std::nullopt;
        std::size_t at = static_cast<std::size_t>(found - text);
        score += 1;
        run = at == previous + 1 ? run + 1 : 0;
        if (run > 0)
            score += 4 * run;
        if (at == start || is_separator(static_cast<char16_t>(text[at - 1])))
            score += 6;
        previous = at;
        position = at + 1;
    }
    return score - 0.05 * static_cast<double>(previous - start) - 0.01 * static_cast<double>(length - start);
}

// A bit for each letter and digit, a few for the separators, one for every other ASCII
// character and one for anything else: a path can hold the query as a subsequence only
// when its bits hold the query's.
std::uint64_t unit_bit(char16_t unit)
{
    if (unit >= 'a' && unit <= 'z')
        return std::uint64_t(1) << (unit - 'a');
    if (unit >= '0' && unit <= '9')
        return std::uint64_t(1) << (26 + unit - '0');
    switch (unit) {
    case '/': return std::uint64_t(1) << 36;
    case '\\': return std::uint64_t(1) << 37;
    case '-': return std::uint64_t(1) << 38;
    case '_': return std::uint64_t(1) << 39;
    case '.': return std::uint64_t(1) << 40;
    case ' ': return std::uint64_t(1) << 41;
    default: return std::uint64_t(1) << (unit < 0x80 ? 42 : 43);
    }
}

template<typename Unit>
std::uint64_t units_bits(const Unit* text, std::size_t length)
{
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < length; ++i)
        bits |= unit_bit(static_cast<char16_t>(text[i]));
    return bits;
}

// The score of the query in the file name with its bonus, else in the whole path (unless
// only the name can score enough to count).
template<typename Unit>
std::optional<double> score_path(const Unit* text, std::size_t length, std::size_t name_start, std::u16string_view query,
                                 bool names_only = false)
{
    if (auto in_name = score_from(text, length, name_start, query))
        return *in_name + NameBonus;
    if (names_only)
        return std::nullopt;
    return score_from(text, length, 0, query);
}

}

struct PathRanking::Folded {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t name_start = 0;
    // The path's own length in UTF-16 units, the first tie-break.
    std::uint32_t units = 0;
    bool wide = false;
    std::uint64_t bits = 0;
};

struct PathRanking::Hit {
    double score;
    std::uint32_t units;
    std::uint32_t index;
};

PathRanking::PathRanking(std::vector<std::string> paths, std::string_view language)
    : m_paths(std::move(paths))
    , m_case_locale(case_locale_of(language))
    , m_order(std::make_unique<text::NameOrder>(language))
{
    // Only these languages lower-case an ASCII letter to something else than its ASCII
    // small letter ("I" to dotless "ı").
    const bool turkic = m_case_locale == "tr" || m_case_locale == "az";
    // Each ASCII character's small letter and bit, looked up.
    std::array<char, 128> lower {};
    std::array<std::uint64_t, 128> bit {};
    for (int c = 0; c < 128; ++c) {
        lower[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        bit[c] = unit_bit(static_cast<char16_t>(lower[c]));
    }
    std::size_t bytes = 0;
    for (const auto& path : m_paths)
        bytes += path.size();
    m_narrow.resize(bytes);
    std::size_t narrow = 0;
    m_folded.reserve(m_paths.size());
    for (const auto& path : m_paths) {
        Folded folded;
        // ASCII text, each letter lowered in its place; any other byte, or a capital I
        // in Turkish, and the path is folded by the language's rules instead.
        char* into = m_narrow.data() + narrow;
        std::uint64_t bits = 0;
        std::size_t cut = 0;
        bool ascii = true;
        for (std::size_t i = 0; i < path.size(); ++i) {
            auto c = static_cast<unsigned char>(path[i]);
            if (c >= 0x80 || (turkic && c == 'I')) {
                ascii = false;
                break;
            }
            into[i] = lower[c];
            bits |= bit[c];
            if (c == '/' || c == '\\')
                cut = i + 1;
        }
        if (ascii) {
            folded.offset = static_cast<std::uint32_t>(narrow);
            folded.length = static_cast<std::uint32_t>(path.size());
            folded.units = folded.length;
            folded.name_start = static_cast<std::uint32_t>(cut);
            folded.bits = bits;
            narrow += path.size();
        } else {
            std::u16string units = utf16_of(path);
            std::u16string lowered = lower_case(units, m_case_locale);
            folded.wide = true;
            folded.offset = static_cast<std::uint32_t>(m_wide.size());
            folded.length = static_cast<std::uint32_t>(lowered.size());
            folded.units = static_cast<std::uint32_t>(units.size());
            std::size_t last = lowered.find_last_of(u"/\\");
            folded.name_start = last == std::u16string::npos ? 0 : static_cast<std::uint32_t>(last + 1);
            folded.bits = units_bits(lowered.data(), lowered.size());
            m_wide += lowered;
        }
        m_folded.push_back(folded);
    }
    m_narrow.resize(narrow);
}

PathRanking::~PathRanking() = default;

std::u16string PathRanking::folded_query(std::string_view query) const
{
    std::u16string units = utf16_of(query);
    std::size_t from = 0;
    std::size_t to = units.size();
    while (from < to && is_trimmed(units[from]))
        ++from;
    while (to > from && is_trimmed(units[to - 1]))
        --to;
    return lower_case(std::u16string_view(units).substr(from, to - from), m_case_locale);
}

std::optional<double> PathRanking::score_folded(std::size_t index, std::u16string_view query) const
{
    if (query.empty())
        return 0;
    const Folded& folded = m_folded[index];
    if (folded.wide)
        return score_path(m_wide.data() + folded.offset, folded.length, folded.name_start, query);
    return score_path(m_narrow.data() + folded.offset, folded.length, folded.name_start, query);
}

std::optional<double> PathRanking::score(std::size_t index, std::string_view query) const
{
    return score_folded(index, folded_query(query));
}

namespace {

// Whether hit a goes before hit b on score and length alone.
template<typename Hit>
bool ahead(const Hit& a, const Hit& b)
{
    if (a.score != b.score)
        return a.score > b.score;
    return a.units < b.units;
}

}

// Hits of equal score and length go in the language's order of names, then the list's.
void PathRanking::order_ties(std::vector<Hit>& hits) const
{
    auto before = ahead<Hit>;
    std::sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
        if (before(a, b) || before(b, a))
            return before(a, b);
        return a.index < b.index;
    });
    std::vector<std::pair<std::string, std::uint32_t>> keyed;
    for (std::size_t from = 0; from < hits.size();) {
        std::size_t to = from + 1;
        while (to < hits.size() && !before(hits[from], hits[to]))
            ++to;
        if (to - from > 1) {
            keyed.clear();
            for (std::size_t i = from; i < to; ++i)
                keyed.emplace_back(m_order->key(m_paths[hits[i].index]), hits[i].index);
            std::sort(keyed.begin(), keyed.end());
            for (std::size_t i = from; i < to; ++i)
                hits[i].index = keyed[i - from].second;
        }
        from = to;
    }
}

// The hits that can still reach the first `limit` places: once it holds many, only
// those at least as good as the one in the last place are kept, and any later hit
// behind that one is passed over.
class PathRanking::Collector {
public:
    explicit Collector(std::size_t limit)
        : m_limit(limit)
        , m_room(2 * limit + 1024)
    {
    }

    const std::optional<Hit>& bar() const { return m_bar; }

    void add(const Hit& hit)
    {
        if (m_bar && ahead(*m_bar, hit))
            return;
        m_hits.push_back(hit);
        if (m_hits.size() >= m_room)
            narrow();
    }

    void take(Collector&& other) { m_hits.insert(m_hits.end(), other.m_hits.begin(), other.m_hits.end()); }

    // The hits at least as good as the one in the last place.
    std::vector<Hit> finish()
    {
        narrow();
        return std::move(m_hits);
    }

private:
    void narrow()
    {
        if (m_hits.size() <= m_limit)
            return;
        std::nth_element(m_hits.begin(), m_hits.begin() + static_cast<std::ptrdiff_t>(m_limit - 1), m_hits.end(), ahead<Hit>);
        m_bar = m_hits[m_limit - 1];
        std::erase_if(m_hits, [&](const Hit& hit) { return ahead(*m_bar, hit); });
        // Many hits may tie with the last place: room to grow again before the next pass.
        m_room = std::max(m_room, 2 * m_hits.size());
    }

    std::size_t m_limit;
    std::size_t m_room;
    std::vector<Hit> m_hits;
    std::optional<Hit> m_bar;
};

std::vector<std::size_t> PathRanking::best(std::string_view query, std::size_t limit) const
{
    std::vector<std::size_t> out;
    const std::u16string folded = folded_query(query);
    if (folded.empty()) {
        for (std::size_t i = 0; i < std::min(limit, m_paths.size()); ++i)
            out.push_back(i);
        return out;
    }
    limit = std::min(limit, m_paths.size());
    if (limit == 0)
        return out;
    const std::uint64_t wanted = units_bits(folded.data(), folded.size());
    // No hit outside the file name scores more than every unit in one run from the
    // path's start, each at a word start: 1 + 4 × its place in the run + 6.
    const double n = static_cast<double>(folded.size());
    const double best_outside_name = 7 * n + 2 * n * (n + 1);
    auto score_range = [&](std::size_t from, std::size_t to, Collector& into) {
        for (std::size_t i = from; i < to; ++i) {
            const Folded& path = m_folded[i];
            if ((path.bits & wanted) != wanted)
                continue;
            const bool names_only = into.bar() && into.bar()->score > best_outside_name;
            std::optional<double> score = path.wide
                ? score_path(m_wide.data() + path.offset, path.length, path.name_start, folded, names_only)
                : score_path(m_narrow.data() + path.offset, path.length, path.name_start, folded, names_only);
            if (score)
                into.add({ *score, path.units, static_cast<std::uint32_t>(i) });
        }
    };
    // A large list is scored in parts on a few threads: a key in quick open waits for it.
    const std::size_t threads_here = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = std::clamp<std::size_t>(m_paths.size() / PathsPerThread, 1, std::min(ThreadLimit, threads_here));
    std::vector<Collector> found(parts, Collector(limit));
    {
        const std::size_t step = (m_paths.size() + parts - 1) / parts;
        auto score_part = [&](std::size_t part) {
            score_range(std::min(m_paths.size(), part * step), std::min(m_paths.size(), (part + 1) * step), found[part]);
        };
        // Declared after all the threads read, so that they are joined before any of it goes.
        std::vector<std::jthread> threads;
        for (std::size_t part = 1; part < parts; ++part) {
            try {
                threads.emplace_back(score_part, part);
            } catch (const std::system_error&) {
                // No thread to be had: this one scores the part.
                score_part(part);
            }
        }
        score_part(0);
    }
    for (std::size_t part = 1; part < parts; ++part)
        found[0].take(std::move(found[part]));
    std::vector<Hit> hits = found[0].finish();
    order_ties(hits);
    for (std::size_t i = 0; i < std::min(limit, hits.size()); ++i)
        out.push_back(hits[i].index);
    return out;
}

}
