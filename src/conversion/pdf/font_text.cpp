/*
 * Works out which text each glyph of a font stands for and uses it to repair text attached to a
 * glyph. read_font_glyph_texts finds the tables of one face, inverts the character map into
 * `m_mapped`, then has GsubReader collect glyph substitutions and carries text along them into
 * `m_derived` for glyphs that no character reaches directly. FontGlyphTexts::repaired later weighs
 * a glyph's current text against these two maps. Compatibility normalisation (NFKC) from ICU
 * decides throughout which characters count as a glyph's proper text.
 */
#include "conversion/pdf/font_text.h"

#include <algorithm>
#include <set>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace kavelu::conversion {

namespace {

// Big-endian reads that never leave the file: a read past its end gives 0 and marks
// the reader, so a broken table is left off instead of read wrongly.
struct FontBytes {
    std::string_view data;
    // Stays false after a failed read until a caller sets it again, so the loops below test it to
    // stop early on broken counts.
    bool ok = true;

    bool has(std::size_t at, std::size_t count)
    {
        // Subtracts instead of adding `at` and `count`, so a huge offset from the file cannot wrap
        // past the check.
        if (at > data.size() || count > data.size() - at) {
            ok = false;
            return false;
        }
        return true;
    }
    std::uint16_t u16(std::size_t at)
    {
        if (!has(at, 2))
            return 0;
        return std::uint16_t((std::uint8_t(data[at]) << 8) | std::uint8_t(data[at + 1]));
    }
    std::uint32_t u32(std::size_t at)
    {
        if (!has(at, 4))
            return 0;
        return (std::uint32_t(u16(at)) << 16) | u16(at + 2);
    }
};

struct TableRange {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool found = false;
};

// Packs four letters as the file stores them, so a tag compares directly with a u32 read:
// tag("GSUB") is 0x47535542. The array size of 5 admits only four characters and the terminator.
constexpr std::uint32_t tag(const char (&name)[5])
{
    return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16)
        | (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
}

// The features whose substitutions change the glyphs of text as a browser sets it:
// composition, local forms, ligatures, contextual forms, Arabic joining, figures,
// small capitals and vertical forms.
const std::set<std::uint32_t>& running_text_features()
{
    static const std::set<std::uint32_t> features = {
        tag("ccmp"), tag("locl"), tag("rlig"), tag("liga"), tag("clig"), tag("calt"), tag("rclt"), tag("init"),
        tag("medi"), tag("med2"), tag("fina"), tag("fin2"), tag("fin3"), tag("isol"), tag("pnum"), tag("tnum"),
        tag("lnum"), tag("onum"), tag("smcp"), tag("c2sc"), tag("vert"), tag("vrt2"),
    };
    return features;
}

// The glyphs of a coverage table in coverage order.
std::vector<std::uint16_t> coverage_glyphs(FontBytes& font, std::size_t at)
{
    // A glyph's position in this list is its coverage index, which callers use to pair it with the
    // substitute or set of the same index. Order and duplicates must therefore stay as they are.
    std::vector<std::uint16_t> glyphs;
    std::uint16_t format = font.u16(at);
    std::uint16_t count = font.u16(at + 2);
    if (format == 1) {
        for (std::size_t i = 0; i < count && font.ok; ++i)
            glyphs.push_back(font.u16(at + 4 + 2 * i));
    } else if (format == 2) {
        for (std::size_t i = 0; i < count && font.ok; ++i) {
            std::size_t record = at + 4 + 6 * i;
            std::uint16_t first = font.u16(record), last = font.u16(record + 2);
            // Ranges 10–12 and 20–21 become 10, 11, 12, 20, 21, so index 3 is glyph 20. The
            // counter is 32 bits wide because a 16-bit one would never pass a last glyph of 65535,
            // and the size cap bounds overlapping ranges.
            for (std::uint32_t glyph = first; glyph <= last && glyphs.size() < 65536; ++glyph)
                glyphs.push_back(std::uint16_t(glyph));
        }
    }
    return glyphs;
}

struct Substitutions {
    // One glyph to another (single, alternate, reverse chaining).
    std::vector<std::pair<std::uint16_t, std::uint16_t>> singles;
    // Components to one glyph.
    std::vector<std::pair<std::vector<std::uint16_t>, std::uint16_t>> ligatures;
};

// Collects the substitutions of the wanted features with a work list: features and contextual
// rules put lookup numbers in through `want`, and `read` takes them out until none is left. One
// reader serves one `read`, which moves the result out.
class GsubReader {
public:
    GsubReader(FontBytes& font, std::size_t base) : m_font(font), m_base(base) { }

    Substitutions read()
    {
        std::size_t features = m_base + m_font.u16(m_base + 6);
        std::size_t lookups = m_base + m_font.u16(m_base + 8);
        // The lookup list's place and count must be set before the features are walked, as `want`
        // refuses numbers at or above the count.
        m_lookup_list = lookups;
        m_lookup_count = m_font.u16(lookups);
        std::uint16_t feature_count = m_font.u16(features);
        // Walks the whole feature list without regard to script or language, so substitutions of
        // every script the font supports are gathered.
        for (std::size_t i = 0; i < feature_count && m_font.ok; ++i) {
            std::size_t record = features + 2 + 6 * i;
            if (!running_text_features().contains(m_font.u32(record)))
                continue;
            std::size_t feature = features + m_font.u16(record + 4);
            std::uint16_t count = m_font.u16(feature + 2);
            for (std::size_t k = 0; k < count && m_font.ok; ++k)
                want(m_font.u16(feature + 4 + 2 * k));
        }
        while (!m_pending.empty() && m_font.ok) {
            std::uint16_t lookup = m_pending.back();
            m_pending.pop_back();
            read_lookup(lookup);
        }
        return std::move(m_found);
    }

private:
    void want(std::uint16_t lookup)
    {
        // A lookup enters the work list once, however many features or rules name it. Contextual
        // lookups can refer to one another in a circle, and this is what ends the walk.
        if (lookup < m_lookup_count && m_wanted.insert(lookup).second)
            m_pending.push_back(lookup);
    }

    void read_lookup(std::uint16_t index)
    {
        std::size_t lookup = m_lookup_list + m_font.u16(m_lookup_list + 2 + 2 * std::size_t(index));
        std::uint16_t type = m_font.u16(lookup);
        std::uint16_t count = m_font.u16(lookup + 4);
        for (std::size_t i = 0; i < count && m_font.ok; ++i)
            read_subtable(type, lookup + m_font.u16(lookup + 6 + 2 * i), 0);
    }

    void read_subtable(std::uint16_t type, std::size_t at, int depth)
    {
        switch (type) {
        case 1: read_single(at); break;
        case 3: read_alternate(at); break;
        case 4: read_ligature(at); break;
        case 5: read_context(at, false); break;
        case 6: read_context(at, true); break;
        case 7:
            // An extension subtable only holds the real type and a 32-bit offset, counted from its
            // own start. The depth lets one wrapper be opened but not a wrapper inside it.
            if (depth == 0 && m_font.u16(at) == 1)
                read_subtable(m_font.u16(at + 2), at + m_font.u32(at + 4), depth + 1);
            break;
        case 8: read_reverse(at); break;
        default: break;
        }
    }

    void read_single(std::size_t at)
    {
        std::uint16_t format = m_font.u16(at);
        auto covered = coverage_glyphs(m_font, at + m_font.u16(at + 2));
        if (format == 1) {
            // One signed difference serves the whole coverage, and the sum wraps at 16 bits: glyph
            // 100 with delta -30 becomes 70.
            auto delta = static_cast<std::int16_t>(m_font.u16(at + 4));
            for (auto glyph : covered)
                m_found.singles.push_back({ glyph, std::uint16_t(glyph + delta) });
        } else if (format == 2) {
            std::uint16_t count = m_font.u16(at + 4);
            for (std::size_t i = 0; i < covered.size() && i < count && m_font.ok; ++i)
                m_found.singles.push_back({ covered[i], m_font.u16(at + 6 + 2 * i) });
        }
    }

    void read_alternate(std::size_t at)
    {
        auto covered = coverage_glyphs(m_font, at + m_font.u16(at + 2));
        std::uint16_t count = m_font.u16(at + 4);
        for (std::size_t i = 0; i < covered.size() && i < count && m_font.ok; ++i) {
            // Each choice in the set becomes a pair of its own, so all the alternates of a glyph
            // can inherit its text.
            std::size_t set = at + m_font.u16(at + 6 + 2 * i);
            std::uint16_t alternates = m_font.u16(set);
            for (std::size_t k = 0; k < alternates && m_font.ok; ++k)
                m_found.singles.push_back({ covered[i], m_font.u16(set + 2 + 2 * k) });
        }
    }

    void read_ligature(std::size_t at)
    {
        auto covered = coverage_glyphs(m_font, at + m_font.u16(at + 2));
        std::uint16_t sets = m_font.u16(at + 4);
        for (std::size_t i = 0; i < covered.size() && i < sets && m_font.ok; ++i) {
            std::size_t set = at + m_font.u16(at + 6 + 2 * i);
            std::uint16_t count = m_font.u16(set);
            for (std::size_t k = 0; k < count && m_font.ok; ++k) {
                std::size_t ligature = set + m_font.u16(set + 2 + 2 * k);
                std::uint16_t glyph = m_font.u16(ligature);
                std::uint16_t components = m_font.u16(ligature + 2);
                // The first component comes from the coverage table and is not repeated in the
                // record. A ligature of 3 components therefore stores 2 glyph numbers, and the
                // loop starts at 1.
                std::vector<std::uint16_t> from { covered[i] };
                for (std::size_t c = 1; c < components && m_font.ok; ++c)
                    from.push_back(m_font.u16(ligature + 4 + 2 * (c - 1)));
                m_found.ligatures.push_back({ std::move(from), glyph });
            }
        }
    }

    void want_records(std::size_t at, std::uint16_t count)
    {
        // A record is a position in the matched sequence and a lookup number, 2 bytes each. Only
        // the number matters here, since the called lookup's substitutions are collected wherever
        // they apply.
        for (std::size_t i = 0; i < count && m_font.ok; ++i)
            want(m_font.u16(at + 4 * i + 2));
    }

    // Contextual rules only call other lookups: those are read too.
    void read_context(std::size_t at, bool chained)
    {
        std::uint16_t format = m_font.u16(at);
        if (format == 1 || format == 2) {
            // Format 2 has one class table before its rule sets, three when chained.
            std::size_t count_at = format == 1 ? 4 : chained ? 10 : 6;
            std::uint16_t sets = m_font.u16(at + count_at);
            std::size_t first = at + count_at + 2;
            for (std::size_t i = 0; i < sets && m_font.ok; ++i) {
                std::uint16_t offset = m_font.u16(first + 2 * i);
                // A zero offset marks a glyph or class without rules; following it would read the
                // subtable's own header as a rule set.
                if (offset == 0)
                    continue;
                std::size_t set = at + offset;
                std::uint16_t rules = m_font.u16(set);
                for (std::size_t r = 0; r < rules && m_font.ok; ++r) {
                    std::size_t rule = set + m_font.u16(set + 2 + 2 * r);
                    if (!chained) {
                        std::uint16_t glyphs = m_font.u16(rule);
                        std::uint16_t records = m_font.u16(rule + 2);
                        // The glyph count includes the first glyph, which is not stored. With 3
                        // glyphs the records begin at rule + 4 + 4. The test for zero keeps the
                        // unsigned subtraction from wrapping.
                        want_records(rule + 4 + 2 * (std::size_t(glyphs) - (glyphs ? 1 : 0)), records);
                    } else {
                        std::size_t p = rule;
                        // Steps over the glyphs before, the input and the glyphs after, each led
                        // by its count; only the input leaves out its first glyph. With counts 1,
                        // 2 and 1, `p` moves to rule + 4, + 8 and + 12, where the record count is.
                        p += 2 + 2 * std::size_t(m_font.u16(p));
                        std::uint16_t input = m_font.u16(p);
                        p += 2 + 2 * (std::size_t(input) - (input ? 1 : 0));
                        p += 2 + 2 * std::size_t(m_font.u16(p));
                        want_records(p + 2, m_font.u16(p));
                    }
                }
            }
        } else if (format == 3) {
            if (!chained) {
                // Format 3 is a single rule with a coverage offset for every position, the first
                // included, so nothing is subtracted from the counts here.
                std::uint16_t glyphs = m_font.u16(at + 2);
                std::uint16_t records = m_font.u16(at + 4);
                want_records(at + 6 + 2 * std::size_t(glyphs), records);
            } else {
                std::size_t p = at + 2;
                p += 2 + 2 * std::size_t(m_font.u16(p));
                p += 2 + 2 * std::size_t(m_font.u16(p));
                p += 2 + 2 * std::size_t(m_font.u16(p));
                want_records(p + 2, m_font.u16(p));
            }
        }
    }

    void read_reverse(std::size_t at)
    {
        if (m_font.u16(at) != 1)
            return;
        auto covered = coverage_glyphs(m_font, at + m_font.u16(at + 2));
        std::size_t p = at + 4;
        // Skips the coverage offsets for the glyphs before and after. The substitutes that follow
        // run parallel to the coverage of the glyph being replaced.
        p += 2 + 2 * std::size_t(m_font.u16(p));
        p += 2 + 2 * std::size_t(m_font.u16(p));
        std::uint16_t count = m_font.u16(p);
        for (std::size_t i = 0; i < covered.size() && i < count && m_font.ok; ++i)
            m_found.singles.push_back({ covered[i], m_font.u16(p + 2 + 2 * i) });
    }

    FontBytes& m_font;
    std::size_t m_base;
    std::size_t m_lookup_list = 0;
    std::uint16_t m_lookup_count = 0;
    // Holds each lookup number ever accepted, also after it has been read; `m_pending` holds just
    // those still to read.
    std::set<std::uint16_t> m_wanted;
    std::vector<std::uint16_t> m_pending;
    Substitutions m_found;
};

using GlyphMap = std::map<std::uint32_t, std::vector<char32_t>>;

// Inverts a format 4 subtable: four parallel arrays hold each segment's last code, first code,
// delta and range offset. A glyph drawn for several characters collects all their codes.
void read_format4(FontBytes& font, std::size_t at, GlyphMap& out)
{
    // The file stores twice the number of segments.
    std::uint16_t segments = font.u16(at + 6) / 2;
    std::size_t ends = at + 14;
    // The extra 2 bytes are a padding field between the last codes and the first codes.
    std::size_t starts = ends + 2 * std::size_t(segments) + 2;
    std::size_t deltas = starts + 2 * std::size_t(segments);
    std::size_t ranges = deltas + 2 * std::size_t(segments);
    for (std::size_t s = 0; s < segments && font.ok; ++s) {
        std::uint16_t end = font.u16(ends + 2 * s), start = font.u16(starts + 2 * s);
        std::uint16_t delta = font.u16(deltas + 2 * s), range = font.u16(ranges + 2 * s);
        // U+FFFF is left out because the closing segment uses it as an end mark.
        for (std::uint32_t code = start; code <= end && code != 0xFFFF && font.ok; ++code) {
            std::uint16_t glyph;
            if (range == 0) {
                // The sum wraps at 16 bits: code 65 with delta 65500 gives glyph 29.
                glyph = std::uint16_t(code + delta);
            } else {
                // The range offset counts from its own place in the array, not from the subtable's
                // start, hence `ranges + 2 * s` in the sum.
                std::size_t index = ranges + 2 * s + range + 2 * (code - start);
                glyph = font.u16(index);
                if (!font.ok)
                    break;
                // A stored 0 means no glyph and must stay 0; the delta applies only to real glyph
                // numbers.
                if (glyph != 0)
                    glyph = std::uint16_t(glyph + delta);
            }
            if (glyph != 0)
                out[glyph].push_back(char32_t(code));
        }
    }
}

void read_format12(FontBytes& font, std::size_t at, GlyphMap& out)
{
    std::uint32_t groups = font.u32(at + 12);
    for (std::size_t g = 0; g < groups && font.ok; ++g) {
        std::size_t group = at + 16 + 12 * g;
        std::uint32_t first = font.u32(group), last = font.u32(group + 4), glyph = font.u32(group + 8);
        // Skips reversed groups and those beyond Unicode's last code point, which also bounds the
        // loop below for a damaged table.
        if (last < first || last > 0x10FFFF || last - first > 0x10FFFF)
            continue;
        // Glyph numbers rise with the codes: a group from U+4E00 with glyph 100 gives U+4E02 glyph
        // 102.
        for (std::uint32_t code = first; code <= last; ++code)
            out[glyph + (code - first)].push_back(char32_t(code));
    }
}

// The Unicode subtables of the character map: the full repertoire (format 12) where
// the font has one, else the basic plane (format 4).
GlyphMap read_character_map(FontBytes& font, const TableRange& cmap)
{
    GlyphMap map;
    if (!cmap.found)
        return map;
    std::uint16_t count = font.u16(cmap.offset + 2);
    std::optional<std::size_t> basic, full;
    for (std::size_t i = 0; i < count && font.ok; ++i) {
        std::size_t record = cmap.offset + 4 + 8 * i;
        std::uint16_t platform = font.u16(record), encoding = font.u16(record + 2);
        std::size_t at = cmap.offset + font.u32(record + 4);
        // Platform 0 is Unicode; on platform 3 (Windows), encoding 1 is the basic plane and 10 the
        // full repertoire. Other encodings use codes that are not Unicode.
        bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode)
            continue;
        std::uint16_t format = font.u16(at);
        if (format == 12 && !full)
            full = at;
        else if (format == 4 && !basic)
            basic = at;
    }
    if (full)
        read_format12(font, *full, map);
    else if (basic)
        read_format4(font, *basic, map);
    // Entries read before a failure are kept, and the flag is set again so that a damaged
    // character map does not stop the work on other tables.
    font.ok = true;
    return map;
}

const icu::Normalizer2* nfkc()
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

std::u32string nfkc_of(const std::u32string& text)
{
    const icu::Normalizer2* normalizer = nfkc();
    if (!normalizer)
        return text;
    auto unicode = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), std::int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normal = normalizer->normalize(unicode, status);
    if (U_FAILURE(status))
        return text;
    // Sized by code points, not UTF-16 units, so a character outside the basic plane takes one
    // place. The buffer has no room for a terminator, which ICU reports as a warning that
    // U_SUCCESS accepts.
    std::u32string out(std::size_t(normal.countChar32()), U'\0');
    status = U_ZERO_ERROR;
    normal.toUTF32(reinterpret_cast<UChar32*>(out.data()), std::int32_t(out.size()), status);
    return U_SUCCESS(status) ? out : text;
}

bool has_nul(const std::u32string& text)
{
    return text.find(U'\0') != std::u32string::npos;
}

// The CJK Radicals Supplement and the Kangxi Radicals: characters a font draws with
// the glyph of the ideograph they are taken from, and that a reader never searches for.
bool is_radical(char32_t code)
{
    return (code >= 0x2E80 && code <= 0x2EFF) || (code >= 0x2F00 && code <= 0x2FDF);
}

bool is_radical(const std::u32string& text)
{
    return text.size() == 1 && is_radical(text.front());
}

}

bool nfkc_keeps(const std::u32string& text)
{
    const icu::Normalizer2* normalizer = nfkc();
    if (!normalizer)
        return true;
    auto unicode = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), std::int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    bool normal = normalizer->isNormalized(unicode, status);
    // A failure counts as already normal, as does a missing normaliser above, so callers leave the
    // text alone when ICU cannot judge it.
    return U_FAILURE(status) || normal;
}

std::optional<std::u32string> FontGlyphTexts::mapped(std::uint32_t glyph) const
{
    auto found = m_mapped.find(glyph);
    if (found == m_mapped.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::u32string> FontGlyphTexts::derived(std::uint32_t glyph) const
{
    auto found = m_derived.find(glyph);
    if (found == m_derived.end())
        return std::nullopt;
    return found->second;
}

std::u32string FontGlyphTexts::repaired(std::uint32_t glyph, const std::u32string& current) const
{
    auto own = mapped(glyph);
    auto made = derived(glyph);
    // Text that is empty or holds a NUL says nothing useful, so the font's text is taken: the
    // character map's first, then the derived one, and the current text if there is neither.
    if (current.empty() || has_nul(current)) {
        if (own)
            return *own;
        if (made)
            return *made;
        return current;
    }
    // A radical whose glyph the font also gives an ideograph stands for the ideograph
    // the page drew: 户 and 风 of a simplified Chinese face share their glyphs with
    // U+2F3E and U+2EDB, and normalisation leads the first to 戶 and keeps the second.
    if (is_radical(current) && own && !is_radical(*own))
        return *own;
    if (nfkc_keeps(current))
        return current;
    // The normalised form is used only if the font confirms it. For U+FB01 it is "fi", which
    // replaces the ligature character when the glyph was derived from f and i; without such a
    // match the current text stays.
    std::u32string meaning = nfkc_of(current);
    if (own && *own == meaning)
        return *own;
    if (made && *made == meaning)
        return *made;
    return current;
}

std::optional<FontGlyphTexts> read_font_glyph_texts(std::string_view data, unsigned face)
{
    FontBytes font { data };
    std::size_t directory = 0;
    if (font.u32(0) == tag("ttcf")) {
        std::uint32_t faces = font.u32(8);
        if (face >= faces)
            return std::nullopt;
        // In a collection, `face` picks one of the directory offsets that start at byte 12. For a
        // single font the directory is at 0 and `face` is not used.
        directory = font.u32(12 + 4 * std::size_t(face));
    }
    std::uint32_t version = font.u32(directory);
    if (!font.ok || (version != 0x00010000 && version != tag("OTTO") && version != tag("true")))
        return std::nullopt;
    std::uint16_t tables = font.u16(directory + 4);
    TableRange cmap, gsub, maxp;
    for (std::size_t i = 0; i < tables && font.ok; ++i) {
        std::size_t record = directory + 12 + 16 * i;
        std::uint32_t name = font.u32(record);
        // Table offsets count from the start of the file, also within a collection, so `directory`
        // is not added.
        TableRange range { font.u32(record + 8), font.u32(record + 12), true };
        if (!font.has(range.offset, range.length))
            continue;
        if (name == tag("cmap"))
            cmap = range;
        else if (name == tag("GSUB"))
            gsub = range;
        else if (name == tag("maxp"))
            maxp = range;
    }
    if (!font.ok)
        return std::nullopt;

    FontGlyphTexts texts;
    if (maxp.found)
        texts.m_glyphs = font.u16(maxp.offset + 4);
    // A maxp table too short for its glyph count leaves that count at 0 and does not affect the
    // reads that follow.
    font.ok = true;
    GlyphMap map = read_character_map(font, cmap);
    for (auto& [glyph, codes] : map) {
        // Ascending order makes the choice below independent of the order of the segments or
        // groups.
        std::sort(codes.begin(), codes.end());
        // The glyph's own character: one normalisation keeps, an ideograph before a
        // radical the font draws alike.
        std::optional<char32_t> own;
        for (char32_t code : codes) {
            if (!nfkc_keeps(std::u32string(1, code)))
                continue;
            // The lowest code wins, except that a radical gives way to a later ideograph: for
            // codes U+2EDB and U+98CE the first is taken and then replaced by the second.
            if (!own || (is_radical(*own) && !is_radical(code)))
                own = code;
            if (!is_radical(*own))
                break;
        }
        // A glyph whose codes are all changed by normalisation, such as one reached only by
        // U+FB01, gets no entry, which leaves it open to a derived text.
        if (own)
            texts.m_mapped[glyph] = std::u32string(1, *own);
    }
    if (!gsub.found)
        return texts;
    // The view is cut to the table, so its offsets start at 0 and a bad one cannot read into a
    // neighbouring table.
    FontBytes table { data.substr(gsub.offset, gsub.length) };
    Substitutions found = GsubReader(table, 0).read();
    // Looks in the character map's texts before the derived ones and gives null for a glyph with
    // neither. The loops below use it both to find a source's text and to see whether a target
    // still needs one.
    auto text_of = [&texts](std::uint32_t glyph) -> const std::u32string* {
        if (auto own = texts.m_mapped.find(glyph); own != texts.m_mapped.end())
            return &own->second;
        if (auto made = texts.m_derived.find(glyph); made != texts.m_derived.end())
            return &made->second;
        return nullptr;
    };
    // Substitutions may follow one another (a figure's other width, then its small
    // capital): a few rounds reach the chains fonts have.
    for (int round = 0; round < 4; ++round) {
        bool grew = false;
        for (const auto& [from, to] : found.singles) {
            // The first text a glyph gets stays: a substitution never overrides the character map
            // or an earlier derivation.
            if (text_of(to))
                continue;
            if (const auto* text = text_of(from)) {
                texts.m_derived[to] = *text;
                grew = true;
            }
        }
        for (const auto& [from, to] : found.ligatures) {
            if (text_of(to))
                continue;
            std::u32string joined;
            bool complete = true;
            // Joins the components' texts in order, so glyphs for f and i give "fi". If one
            // component has no text yet the ligature is passed over, and a later round may
            // complete it.
            for (auto component : from) {
                const auto* text = text_of(component);
                if (!text) {
                    complete = false;
                    break;
                }
                joined += *text;
            }
            if (complete) {
                texts.m_derived[to] = std::move(joined);
                grew = true;
            }
        }
        if (!grew)
            break;
    }
    return texts;
}

}
