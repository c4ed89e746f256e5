#include <gtest/gtest.h>

#include "base/utf8.h"

#include <random>
#include <string>

#include "text/rope.h"

using kavelu::text::Rope;

namespace {

// The model: the text as UTF-16 code units, edited the plain way.
std::string to_utf8(const std::u16string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        kavelu::text::append_utf8(out, c);
    }
    return out;
}

bool is_break(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// UTF-16 offsets at which each line begins.
std::vector<std::size_t> line_starts(const std::u16string& s)
{
    std::vector<std::size_t> starts { 0 };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!is_break(s[i]))
            continue;
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            ++i;
        starts.push_back(i + 1);
    }
    return starts;
}

std::size_t round_down(const std::u16string& s, std::size_t at)
{
    at = std::min(at, s.size());
    if (at > 0 && at < s.size() && s[at] >= 0xDC00 && s[at] <= 0xDFFF && s[at - 1] >= 0xD800 && s[at - 1] <= 0xDBFF)
        --at;
    return at;
}

const std::u16string Alphabet[] = { u"a", u"b", u" ", u"é", u"中", u"\U0001F600", u"\U00020000", u"\r", u"\n", u"\r\n",
                                    u"\v", u"\f", u"\u0085", u"\u2028", u"\u2029", u"ab\r\ncd" };

std::u16string random_text(std::mt19937& random, std::size_t pieces)
{
    std::u16string s;
    std::uniform_int_distribution<std::size_t> pick(0, std::size(Alphabet) - 1);
    for (std::size_t i = 0; i < pieces; ++i)
        s += Alphabet[pick(random)];
    return s;
}

void expect_same(const Rope& rope, const std::u16string& model, std::mt19937& random)
{
    std::string utf8 = to_utf8(model);
    ASSERT_EQ(rope.utf16_length(), model.size());
    ASSERT_EQ(rope.byte_length(), utf8.size());
    auto starts = line_starts(model);
    ASSERT_EQ(rope.line_count(), starts.size());
    std::uniform_int_distribution<std::size_t> offset(0, model.size() + 2);
    for (int k = 0; k < 20; ++k) {
        std::size_t at = offset(random);
        std::size_t down = round_down(model, at);
        std::uint64_t byte = rope.utf16_to_byte(at);
        ASSERT_EQ(byte, to_utf8(model.substr(0, down)).size()) << "utf16 offset " << at;
        ASSERT_EQ(rope.byte_to_utf16(byte), down);
        std::uint64_t chars = rope.byte_to_char(byte);
        ASSERT_EQ(rope.char_to_byte(chars), byte);
        std::size_t line = std::upper_bound(starts.begin(), starts.end(), down) - starts.begin() - 1;
        // A position between CR and LF belongs to the CR's line.
        bool inside_crlf = down > 0 && down < model.size() && model[down - 1] == '\r' && model[down] == '\n';
        ASSERT_EQ(rope.byte_to_line(byte), line + (inside_crlf ? 1 : 0)) << "at " << down;
    }
    for (std::size_t line = 0; line < starts.size(); line += 1 + starts.size() / 16)
        ASSERT_EQ(rope.line_to_byte(line), to_utf8(model.substr(0, starts[line])).size()) << "line " << line;
    ASSERT_EQ(rope.line_to_byte(starts.size()), utf8.size());
}

}

TEST(Rope, RandomEditsMatchAUtf16Model)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        std::u16string model = random_text(random, 6000);
        Rope rope(to_utf8(model));
        expect_same(rope, model, random);
        for (int edit = 0; edit < 400; ++edit) {
            std::uniform_int_distribution<std::size_t> offset(0, model.size() + 1);
            std::size_t a = offset(random), b = offset(random);
            if (a > b)
                std::swap(a, b);
            if (edit % 50 == 0)
                b = std::min(model.size() + 1, a + 9000); // a long removal across many chunks
            std::u16string insert = random_text(random, edit % 7 == 0 ? 3000 : edit % 3);
            rope.replace_utf16(a, b, to_utf8(insert));
            std::size_t from = round_down(model, a), to = std::max(from, round_down(model, b));
            model.replace(from, to - from, insert);
            expect_same(rope, model, random);
        }
        ASSERT_EQ(rope.to_string(), to_utf8(model));
    }
}

TEST(Rope, CrLfCutBetweenChunksIsOneBreak)
{
    // Where the builder cuts its first chunk.
    std::size_t cut = 0;
    Rope::Builder probe;
    probe.append(std::string(20000, 'x'));
    probe.finish().for_each_piece([&](std::string_view piece) {
        if (cut == 0)
            cut = piece.size();
    });
    Rope::Builder builder;
    builder.append(std::string(cut - 1, 'x') + "\r");
    builder.append("\nnext line\r");
    builder.append("\n");
    Rope rope = builder.finish();
    std::string first;
    rope.for_each_piece([&](std::string_view piece) {
        if (first.empty())
            first = piece;
    });
    ASSERT_EQ(first.back(), '\r');
    EXPECT_EQ(rope.line_count(), 3u);
    EXPECT_EQ(rope.line_to_byte(1), cut + 1);
    EXPECT_EQ(rope.line_to_byte(2), rope.byte_length());
    // An edit that joins or separates the pair changes the count.
    rope.replace_bytes(cut, cut, "y");
    EXPECT_EQ(rope.line_count(), 4u);
    rope.replace_bytes(cut, cut + 1, "");
    EXPECT_EQ(rope.line_count(), 3u);
    EXPECT_TRUE(rope.structure_holds());
}

TEST(Rope, BuilderKeepsCharactersWholeAcrossPieces)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "中\U0001F600a";
    Rope::Builder builder;
    for (std::size_t at = 0; at < text.size(); at += 7)
        builder.append(std::string_view(text).substr(at, 7));
    Rope rope = builder.finish();
    EXPECT_EQ(rope.to_string(), text);
    EXPECT_EQ(rope.char_length(), 15000u);
    EXPECT_EQ(rope.utf16_length(), 20000u);
    rope.for_each_piece([](std::string_view piece) {
        EXPECT_NE(static_cast<unsigned char>(piece.front()) & 0xC0, 0x80u);
    });
}

TEST(Rope, CopiesAreSnapshots)
{
    Rope rope(std::string(100000, 'a'));
    Rope snapshot = rope;
    for (int i = 0; i < 100; ++i)
        rope.replace_bytes(static_cast<std::uint64_t>(i) * 900, static_cast<std::uint64_t>(i) * 900 + 1, "bc");
    EXPECT_EQ(snapshot.to_string(), std::string(100000, 'a'));
    EXPECT_EQ(rope.byte_length(), 100100u);
    EXPECT_EQ(rope.slice(0, 3).to_string(), "bca");
}

TEST(Rope, StaysShallowUnderManyEdits)
{
    Rope rope(std::string(1 << 22, 'a'));
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::uniform_int_distribution<std::uint64_t> at(0, rope.byte_length());
        std::uint64_t p = at(random);
        if (i % 2)
            rope.replace_bytes(p, p + 1, "");
        else
            rope.replace_bytes(p, p, "z");
    }
    EXPECT_EQ(rope.byte_length(), 1u << 22);
    EXPECT_LE(rope.height(), 8u);
}

namespace {

// UTF-8 pieces that stress the measures: breaks of every kind, a CR and an LF that
// meet across an edit, characters of two, three and four bytes.
const char* const Pieces[] = { "a", "bc ", "\r", "\n", "\r\n", "é", "中文", "\U0001F600", "\u2028", "\u0085", "\v", "word " };

std::string random_utf8(std::mt19937& random, std::size_t pieces)
{
    std::string s;
    for (std::size_t i = 0; i < pieces; ++i)
        s += Pieces[random() % std::size(Pieces)];
    return s;
}

std::size_t char_floor(const std::string& s, std::size_t at)
{
    at = std::min(at, s.size());
    while (at > 0 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

}

// Edits change a rope's own nodes in place and copy those a snapshot shares: after
// thousands of edits with snapshots taken and dropped along the way, every node still
// measures the text below it, the text is the plain string edited the same way, and
// every snapshot still holds the text it was taken of.
TEST(Rope, EditsInPlaceKeepTheTreeAndEverySnapshot)
{
    std::mt19937 random(2024);
    std::string model = random_utf8(random, 60000);
    Rope::Builder builder;
    for (std::size_t at = 0; at < model.size(); at += 5000)
        builder.append(std::string_view(model).substr(at, 5000));
    Rope rope = builder.finish();
    ASSERT_TRUE(rope.structure_holds());
    std::vector<std::pair<Rope, std::string>> snapshots;
    for (int edit = 0; edit < 4000; ++edit) {
        std::size_t from = char_floor(model, random() % (model.size() + 1));
        if (edit % 3 == 0) {
            // At a seam between two chunks, where the joined measures are made.
            std::vector<std::size_t> seams { 0 };
            std::size_t end = 0;
            rope.for_each_piece([&](std::string_view piece) { seams.push_back(end += piece.size()); });
            from = seams[random() % seams.size()];
            if (from > 0 && random() % 2)
                from = char_floor(model, from - 1);
        }
        std::size_t span = edit % 97 == 0 ? 20000 : random() % 4;
        std::size_t to = char_floor(model, std::max(from, std::min(model.size(), from + span)));
        std::string insert = random_utf8(random, edit % 89 == 0 ? 3000 : random() % 3);
        rope.replace_bytes(from, to, insert);
        model.replace(from, to - from, insert);
        ASSERT_EQ(rope.byte_length(), model.size());
        std::size_t a = from > 8 ? from - 8 : 0;
        ASSERT_EQ(rope.substring(a, from + insert.size() + 8), model.substr(a, from + insert.size() + 8 - a)) << "edit " << edit;
        if (edit % 150 == 0)
            snapshots.emplace_back(rope, model);
        if (snapshots.size() > 4)
            snapshots.erase(snapshots.begin() + static_cast<std::ptrdiff_t>(random() % snapshots.size()));
        if (edit % 20 == 0) {
            ASSERT_TRUE(rope.structure_holds()) << "edit " << edit;
            ASSERT_EQ(rope.summary(), kavelu::text::summarize_text(model));
            ASSERT_EQ(rope.to_string(), model);
        }
    }
    ASSERT_TRUE(rope.structure_holds());
    ASSERT_EQ(rope.to_string(), model);
    for (auto const& [snapshot, text] : snapshots) {
        ASSERT_TRUE(snapshot.structure_holds());
        ASSERT_EQ(snapshot.to_string(), text);
    }
}

TEST(Rope, InsertsTextTakenFromItself)
{
    Rope rope(std::string(3000, 'a') + "bcd" + std::string(3000, 'e'));
    std::string model = rope.to_string();
    std::string_view inside;
    rope.for_each_piece(2990, 3010, [&](std::string_view piece) {
        if (inside.empty())
            inside = piece.substr(0, 12);
    });
    std::string copy(inside);
    rope.replace_bytes(10, 10, inside);
    model.insert(10, copy);
    EXPECT_EQ(rope.to_string(), model);
    EXPECT_TRUE(rope.structure_holds());
}

// Typing and deleting near the starts of chunks moves the bytes before the change
// into the room in front of them, until that room is spent and the bytes after move
// instead: both ends, inserts taken from the chunk's own head and ends of chunks
// reached by deletions, checked against a plain string.
TEST(Rope, EditsNearChunkStartsMoveTheirHeadsUntilTheRoomIsSpent)
{
    std::mt19937 random(77);
    std::string model = random_utf8(random, 40000);
    for (bool from_slots : { true, false }) {
        Rope rope;
        if (from_slots) {
            Rope::Builder builder;
            builder.append(model);
            rope = builder.finish();
        } else {
            rope = Rope(std::string_view(model).substr(0, 30000));
            rope.append(std::string_view(model).substr(30000));
        }
        std::string text = model;
        std::vector<std::size_t> starts;
        std::size_t end = 0;
        rope.for_each_piece([&](std::string_view piece) {
            starts.push_back(end);
            end += piece.size();
        });
        for (int edit = 0; edit < 3000; ++edit) {
            std::size_t start = char_floor(text, std::min(text.size(), starts[random() % starts.size()]));
            std::size_t from = char_floor(text, std::min(text.size(), start + random() % 24));
            std::string insert;
            std::size_t to = from;
            switch (edit % 4) {
            case 0:
            case 1: insert = random_utf8(random, 1 + random() % 3); break;
            case 2: to = char_floor(text, std::min(text.size(), from + 1 + random() % 4)); break;
            case 3: {
                // A few bytes of the rope itself, from before the change, as a paste of them.
                std::string_view own;
                rope.for_each_piece(start, char_floor(text, std::min(from, start + 6)), [&](std::string_view piece) {
                    if (own.empty())
                        own = piece;
                });
                std::string copy(own);
                rope.replace_bytes(from, to, own);
                text.replace(from, to - from, copy);
                continue;
            }
            }
            rope.replace_bytes(from, to, insert);
            text.replace(from, to - from, insert);
            if (edit % 50 == 0) {
                ASSERT_TRUE(rope.structure_holds()) << "edit " << edit;
                ASSERT_EQ(rope.to_string(), text) << "edit " << edit;
            }
        }
        ASSERT_TRUE(rope.structure_holds());
        ASSERT_EQ(rope.to_string(), text);
        ASSERT_EQ(rope.summary(), kavelu::text::summarize_text(text));
    }
}

// Every conversion at every character boundary of a text of several chunks, against
// the measures of the plain prefix: offsets near a chunk's end are found from that
// end, near its start from the start, and both must agree with a count from the start.
TEST(Rope, ConvertsAtEveryBoundaryFromEitherEndOfAChunk)
{
    std::mt19937 random(31);
    std::string model = random_utf8(random, 4000);
    Rope::Builder builder;
    builder.append(model);
    Rope rope = builder.finish();
    rope.replace_bytes(char_floor(model, model.size() / 3), char_floor(model, model.size() / 3), "x\r");
    model.insert(char_floor(model, model.size() / 3), "x\r");
    ASSERT_EQ(rope.to_string(), model);
    std::uint64_t chars = 0, units = 0;
    for (std::size_t at = 0; at <= model.size(); ++at) {
        if (at < model.size() && (static_cast<unsigned char>(model[at]) & 0xC0) == 0x80)
            continue;
        auto head = kavelu::text::summarize_text(std::string_view(model).substr(0, at));
        ASSERT_EQ(rope.summary_before_byte(at), head) << "byte " << at;
        ASSERT_EQ(rope.utf16_to_byte(head.utf16), at) << "byte " << at;
        ASSERT_EQ(rope.char_to_byte(head.chars), at) << "byte " << at;
        if (head.utf16 > units + 1) // the middle of a surrogate pair is the character's start
            ASSERT_EQ(rope.utf16_to_byte(head.utf16 - 1), char_floor(model, at - 1)) << "byte " << at;
        chars = head.chars;
        units = head.utf16;
    }
    ASSERT_EQ(chars, rope.char_length());
    ASSERT_EQ(units, rope.utf16_length());
}

// The branches above the chunks hold each chunk's bytes, so that reading a chunk
// needs no visit to its node: a chunk whose head moves in place, one copied away
// from a snapshot, and those made by splits and merges must all leave their parents
// pointing at their current bytes, in the rope and in the snapshot alike, as every
// lookup reads the text through those pointers.
TEST(Rope, BranchesReadEachChunkAtItsCurrentBytes)
{
    std::mt19937 random(5);
    std::string model = random_utf8(random, 30000);
    Rope::Builder builder;
    builder.append(model);
    Rope rope = builder.finish();
    Rope snapshot = rope;
    const std::string taken = model;
    for (int edit = 0; edit < 600; ++edit) {
        std::size_t from = char_floor(model, random() % (model.size() + 1));
        std::size_t to = char_floor(model, std::min(model.size(), from + (edit % 50 == 0 ? 9000 : random() % 3)));
        std::string insert = edit % 61 == 0 ? random_utf8(random, 2000) : edit % 2 ? "x" : "";
        rope.replace_bytes(from, to, insert);
        model.replace(from, to - from, insert);
        std::size_t at = char_floor(model, random() % (model.size() + 1));
        ASSERT_EQ(rope.substring(at, at + 40), model.substr(at, 40)) << "edit " << edit;
        ASSERT_EQ(rope.summary_before_byte(at), kavelu::text::summarize_text(std::string_view(model).substr(0, at))) << "edit " << edit;
        if (at < model.size())
            ASSERT_EQ(rope.byte_at(at), static_cast<unsigned char>(model[at]));
        if (edit % 100 == 0)
            ASSERT_TRUE(rope.structure_holds()) << "edit " << edit;
    }
    ASSERT_TRUE(rope.structure_holds());
    ASSERT_EQ(rope.to_string(), model);
    ASSERT_TRUE(snapshot.structure_holds());
    ASSERT_EQ(snapshot.to_string(), taken);
}

// An edit reads the text around its place through the chunk it found it in, and
// walks the tree only for what lies outside that chunk: every such read must give
// what the tree gives, at the chunk's two ends and just past them too, and the chunk
// an edit reports must be the one now holding its new text, also where the edit
// copies a chunk a snapshot shares or falls back to cutting and joining the tree, and
// whether it went through the chunk found for its place or walked the tree.
TEST(Rope, ReadsThroughAChunkGiveWhatTheTreeGives)
{
    std::mt19937 random(23);
    std::string model = random_utf8(random, 40000);
    Rope::Builder builder;
    builder.append(model);
    Rope rope = builder.finish();
    Rope snapshot;
    for (int edit = 0; edit < 800; ++edit) {
        Rope::ChunkSpan span;
        std::uint64_t length = rope.utf16_length();
        std::uint64_t at = random() % (length + 1);
        std::uint64_t byte = rope.utf16_to_byte(at, span);
        ASSERT_EQ(byte, rope.utf16_to_byte(at)) << "edit " << edit;
        if (span.text.empty()) {
            ASSERT_EQ(byte, rope.byte_length());
        } else {
            ASSERT_EQ(span.text, model.substr(span.byte, span.text.size()));
            ASSERT_EQ(span.utf16, rope.byte_to_utf16(span.byte));
            ASSERT_EQ(span.utf16 + span.units, rope.byte_to_utf16(span.byte + span.text.size()));
            ASSERT_TRUE(span.holds(byte, byte));
        }
        // Offsets around both ends of the chunk, inside it and past it.
        std::uint64_t ends[] = { span.utf16, span.utf16 + span.units };
        for (std::uint64_t end : ends) {
            for (std::uint64_t near = end > 3 ? end - 3 : 0; near <= end + 3; ++near) {
                Rope::ChunkSpan again = span;
                ASSERT_EQ(rope.utf16_to_byte(near, again), rope.utf16_to_byte(near)) << "edit " << edit << " at " << near;
                std::uint64_t b = rope.utf16_to_byte(near);
                ASSERT_EQ(rope.floor_to_char(b + 1, span), rope.floor_to_char(b + 1));
                std::string pieces;
                rope.for_each_piece(b > 5 ? b - 5 : 0, b + 5, span, [&](std::string_view piece) { pieces += piece; });
                ASSERT_EQ(pieces, rope.substring(b > 5 ? b - 5 : 0, b + 5));
            }
        }
        if (edit % 40 == 0)
            snapshot = rope; // the next edits copy what the snapshot shares
        std::uint64_t to = std::min<std::uint64_t>(model.size(), byte + (edit % 97 == 0 ? 9000 : random() % 4));
        to = char_floor(model, to);
        std::string insert = edit % 89 == 0 ? random_utf8(random, 1500) : edit % 2 ? "x\xC3\xA9" : "";
        // Half the edits go through the chunk found for their place, half walk.
        Rope::ChunkSpan changed = edit / 2 % 2 ? span : Rope::ChunkSpan {};
        rope.replace_bytes(byte, to, insert, changed);
        model.replace(byte, to - byte, insert);
        if (!changed.text.empty()) {
            ASSERT_EQ(changed.text, model.substr(changed.byte, changed.text.size())) << "edit " << edit;
            ASSERT_TRUE(changed.holds(byte, byte + insert.size()));
            ASSERT_EQ(changed.utf16, rope.byte_to_utf16(changed.byte));
            ASSERT_EQ(changed.utf16 + changed.units, rope.byte_to_utf16(changed.byte + changed.text.size()));
        }
    }
    ASSERT_TRUE(rope.structure_holds());
    ASSERT_EQ(rope.to_string(), model);
}
