/*
 * Finds the CFF table in an OpenType font and reads, or rewrites in place, the charset that gives
 * each glyph its CID. Both public functions go through cff_table and charset_place, which walks
 * from the header over the name INDEX to the Top DICT and takes the charset's offset and the glyph
 * count from there. Reads go through Reader, whose `ok` flag stays false after the first read
 * outside the data, so callers may read several values and check once.
 */
#include "conversion/pdf/cff_charset.h"

#include <map>
#include <string>

namespace kavelu::conversion {

namespace {

// Bounds-checked big-endian reads. A byte outside the data reads as 0 and clears `ok`, which
// nothing here sets again, so a value counts only while `ok` holds.
struct Reader {
    std::string_view data;
    bool ok = true;

    std::uint32_t byte(std::size_t at)
    {
        if (at >= data.size()) {
            ok = false;
            return 0;
        }
        return std::uint8_t(data[at]);
    }
    std::uint32_t unsigned_of(std::size_t at, unsigned size)
    {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value = (value << 8) | byte(at + i);
        return value;
    }
};

// An INDEX: its count and where each element lies, relative to the CFF table.
struct Index {
    std::uint32_t count = 0;
    std::vector<std::pair<std::size_t, std::size_t>> items;
    std::size_t end = 0;
};

// Reads an INDEX at `at` and finds where it ends, which is where the next structure starts. With
// `keep_items` false only the count and the end are filled in.
Index read_index(Reader& cff, std::size_t at, bool keep_items)
{
    Index index;
    index.count = cff.unsigned_of(at, 2);
    // An empty INDEX is just its two count bytes, with no offset size or offsets after them.
    if (index.count == 0) {
        index.end = at + 2;
        return index;
    }
    unsigned size = cff.byte(at + 2);
    if (size < 1 || size > 4) {
        cff.ok = false;
        return index;
    }
    std::size_t offsets = at + 3;
    // Element offsets count from 1, so `data` is the byte before the first element. For an INDEX
    // at 4 with 2 elements and 1-byte offsets, the three offsets lie at 7 to 9, `data` is 9, and
    // offset 1 leads to byte 10.
    std::size_t data = offsets + (std::size_t(index.count) + 1) * size - 1;
    if (keep_items) {
        for (std::uint32_t i = 0; i < index.count && cff.ok; ++i)
            index.items.push_back({ data + cff.unsigned_of(offsets + i * size, size),
                                    data + cff.unsigned_of(offsets + (i + 1) * size, size) });
    }
    index.end = data + cff.unsigned_of(offsets + std::size_t(index.count) * size, size);
    return index;
}

// The integer operands of a Top DICT by operator (12 x as 1200 + x); reals as 0.
std::map<unsigned, std::vector<long>> read_dict(Reader& cff, std::size_t at, std::size_t end)
{
    std::map<unsigned, std::vector<long>> entries;
    std::vector<long> operands;
    std::size_t i = at;
    // Operands come before their operator, so they pile up until an operator byte takes them and
    // empties the list. The cap of 48 stops the loop on data that never reaches an operator.
    while (i < end && cff.ok && operands.size() < 48) {
        std::uint32_t b0 = cff.byte(i);
        if (b0 <= 21) {
            unsigned op = b0;
            ++i;
            if (b0 == 12) {
                op = 1200 + cff.byte(i);
                ++i;
            }
            entries[op] = operands;
            operands.clear();
        } else if (b0 == 28) {
            operands.push_back(static_cast<std::int16_t>(cff.unsigned_of(i + 1, 2)));
            i += 3;
        } else if (b0 == 29) {
            operands.push_back(static_cast<std::int32_t>(cff.unsigned_of(i + 1, 4)));
            i += 5;
        } else if (b0 == 30) {
            // A real is packed as nibbles and ends at a nibble of 15. It is skipped, and the 0
            // pushed for it keeps the other operands in their positions.
            ++i;
            while (i < end && cff.ok) {
                std::uint32_t nibbles = cff.byte(i++);
                if ((nibbles & 0x0F) == 0x0F || (nibbles >> 4) == 0x0F)
                    break;
            }
            operands.push_back(0);
        } else if (b0 >= 32 && b0 <= 246) {
            operands.push_back(long(b0) - 139);
            ++i;
        } else if (b0 >= 247 && b0 <= 250) {
            // Two-byte integers continue where the one-byte ones stop at 107: bytes 247, 0 give
            // 108, and 251, 0 give -108 in the branch below.
            operands.push_back((long(b0) - 247) * 256 + long(cff.byte(i + 1)) + 108);
            i += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            operands.push_back(-(long(b0) - 251) * 256 - long(cff.byte(i + 1)) - 108);
            i += 2;
        } else {
            cff.ok = false;
        }
    }
    return entries;
}

std::optional<std::string_view> cff_table(std::string_view font)
{
    Reader file { font };
    std::uint32_t tables = file.unsigned_of(4, 2);
    for (std::uint32_t i = 0; i < tables && file.ok; ++i) {
        std::size_t record = 12 + 16 * std::size_t(i);
        if (record + 16 > font.size())
            return std::nullopt;
        if (font.substr(record, 4) == "CFF ") {
            std::size_t offset = file.unsigned_of(record + 8, 4), length = file.unsigned_of(record + 12, 4);
            if (!file.ok || offset > font.size() || length > font.size() - offset)
                return std::nullopt;
            return font.substr(offset, length);
        }
    }
    return std::nullopt;
}

// Where a CFF program's charset lies and how many glyphs it has.
struct CharsetPlace {
    bool cid_keyed = false;
    std::size_t at = 0;
    std::uint32_t glyphs = 0;
};

std::optional<CharsetPlace> charset_place(Reader& cff)
{
    std::size_t header = cff.byte(2);
    Index names = read_index(cff, header, false);
    Index top = read_index(cff, names.end, true);
    if (!cff.ok || top.items.empty())
        return std::nullopt;
    auto dict = read_dict(cff, top.items[0].first, top.items[0].second);
    if (!cff.ok)
        return std::nullopt;
    CharsetPlace place;
    // Operator 12 30 appears only in CID-keyed programs. Without it the place is returned with no
    // offset or glyph count, so callers must test `cid_keyed` first.
    place.cid_keyed = dict.contains(1230);
    if (!place.cid_keyed)
        return place;
    if (!dict.contains(17) || dict[17].empty() || !dict.contains(15) || dict[15].empty())
        return std::nullopt;
    // Operator 17 points to the glyph programs, whose INDEX count is the number of glyphs;
    // operator 15 points to the charset. Charset values 0 to 2 name predefined charsets, not
    // offsets, hence the lower bound of 3.
    place.glyphs = read_index(cff, std::size_t(dict[17].back()), false).count;
    place.at = std::size_t(dict[15].back());
    if (!cff.ok || place.glyphs == 0 || place.at < 3)
        return std::nullopt;
    return place;
}

}

std::optional<CffCharset> read_cff_charset(std::string_view font)
{
    auto table = cff_table(font);
    if (!table)
        return std::nullopt;
    Reader cff { *table };
    auto place = charset_place(cff);
    if (!place)
        return std::nullopt;
    CffCharset charset;
    charset.cid_keyed = place->cid_keyed;
    if (!charset.cid_keyed)
        return charset;
    std::uint32_t glyphs = place->glyphs;
    std::size_t at = place->at;
    charset.cids.reserve(glyphs);
    // Glyph 0 is not stored in a charset; its CID is 0.
    charset.cids.push_back(0);
    std::uint32_t format = cff.byte(at);
    std::size_t p = at + 1;
    if (format == 0) {
        while (charset.cids.size() < glyphs && cff.ok) {
            charset.cids.push_back(std::uint16_t(cff.unsigned_of(p, 2)));
            p += 2;
        }
    } else if (format == 1 || format == 2) {
        while (charset.cids.size() < glyphs && cff.ok) {
            std::uint32_t first = cff.unsigned_of(p, 2);
            std::uint32_t left = format == 1 ? cff.byte(p + 2) : cff.unsigned_of(p + 2, 2);
            p += format == 1 ? 3 : 4;
            // A range holds its first CID and how many follow it: first 10 and left 3 give CIDs 10
            // to 13. The glyph count cuts off a range that runs past the last glyph.
            for (std::uint32_t k = 0; k <= left && charset.cids.size() < glyphs; ++k)
                charset.cids.push_back(std::uint16_t(first + k));
        }
    } else {
        return std::nullopt;
    }
    if (!cff.ok)
        return std::nullopt;
    return charset;
}

bool give_identity_charset(std::string& font)
{
    auto table = cff_table(font);
    if (!table)
        return false;
    // The table is a view into `font`, so the distance between the two pointers is its offset in
    // the file.
    std::size_t base = std::size_t(table->data() - font.data());
    Reader cff { *table };
    auto place = charset_place(cff);
    if (!place || !place->cid_keyed)
        return false;
    std::size_t at = place->at;
    std::uint32_t glyphs = place->glyphs;
    std::uint32_t format = cff.byte(at);
    // The room the charset takes now, read as it is written.
    std::size_t end = at + 1;
    std::uint32_t covered = 1;
    if (format == 0) {
        end += 2 * (std::size_t(glyphs) - 1);
    } else if (format == 1 || format == 2) {
        while (covered < glyphs && cff.ok) {
            std::uint32_t left = format == 1 ? cff.byte(end + 2) : cff.unsigned_of(end + 2, 2);
            end += format == 1 ? 3 : 4;
            covered += left + 1;
        }
    } else {
        return false;
    }
    if (!cff.ok || end > table->size())
        return false;
    std::string identity(1, char(format));
    auto put16 = [&identity](std::uint32_t value) {
        identity += char((value >> 8) & 255);
        identity += char(value & 255);
    };
    if (format == 0) {
        for (std::uint32_t glyph = 1; glyph < glyphs; ++glyph)
            put16(glyph);
    } else {
        for (std::uint32_t first = 1; first < glyphs;) {
            // In format 1 a range covers at most 256 glyphs. For 600 glyphs the ranges start at 1,
            // 257 and 513 with 255, 255 and 86 following, which takes 10 bytes with the format
            // byte; format 2 needs one range and 5 bytes.
            std::uint32_t left = std::min<std::uint32_t>(glyphs - first - 1, format == 1 ? 255 : 65535);
            put16(first);
            if (format == 1)
                identity += char(left);
            else
                put16(left);
            first += left + 1;
        }
    }
    if (identity.size() > end - at)
        return false;
    // Replaces as many bytes as it writes, so the font keeps its length and its offsets stay
    // valid. Bytes left over from a longer charset are not reached, because reading stops at the
    // glyph count.
    font.replace(base + at, identity.size(), identity);
    return true;
}

}
