/*
 * Checks that a UTF-8 file read in parts gives the same text and verdict as the whole file taken
 * as one stream. The cases place characters, line ends and malformed sequences across the seams
 * between chunks and parts, where a part sees only half of them. Expected results come from
 * is_valid_utf8 and with_lf, which work on the complete string. A last test takes long files
 * through read_document_file, including the fallback to encoding detection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/utf8.h"
#include "filesystem/parted_utf8_read.h"
#include "filesystem/read_document_file.h"
#include "support/temp_folder.h"
#include "text/encoding_detection.h"
#include "text/sha256.h"

using namespace kavelu;
using namespace kavelu::filesystem;

namespace {

// Sizes are given in chunks and not in bytes, so the seams stay where the cases expect them if the
// chunk size changes.
constexpr std::size_t ChunkBytes = text::ChunkBlock::SlotPayload;
// Forty-one chunks, the last one short, cut into seven parts of six chunks: of the
// forty seams between chunks six are also seams between threads.
constexpr std::size_t FileSize = 40 * ChunkBytes + 1001;
// The seam list in BytesAtAndAroundSeams depends on this: six chunks to a part puts the thread
// seams at chunks 6, 12, 18, 24, 30 and 36.
constexpr unsigned Parts = 7;

// ASCII lines, so that only the bytes a case puts in decide what the file is.
std::string filler(std::size_t size)
{
    std::string bytes(size, 'a');
    // Each line is 60 letters and a newline. Since 61 is no multiple of 26, lines start with
    // different letters, so a misplaced piece of text shows up in the comparison.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = i % 61 == 60 ? '\n' : static_cast<char>('a' + i % 26);
    return bytes;
}

// Gives the expected text, with each CR LF pair turned into LF and a lone CR kept.
std::string with_lf(const std::string& bytes)
{
    std::string out;
    std::size_t at = 0;
    // The next copy starts at the LF, which stands for the pair. The search runs over the input
    // only: "a\r\r\nb" becomes "a\r\nb", and the pair that this forms is not folded again.
    for (std::size_t pair; (pair = bytes.find("\r\n", at)) != std::string::npos; at = pair + 1)
        out.append(bytes, at, pair - at);
    out.append(bytes, at);
    return out;
}

// From a file in memory: the cases rewrite it many times.
PartedRead read_in_parts(const std::string& bytes, unsigned parts)
{
    // Created on the first call and shared by later ones, so each call must replace the whole
    // content.
    static int fd = ::memfd_create("parted", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    // Without this a shorter case would leave the tail of a longer one in the file.
    EXPECT_EQ(::ftruncate(fd, 0), 0);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    auto read = read_utf8_in_parts(fd, bytes.size(), parts);
    EXPECT_TRUE(read) << debug_error(read.error());
    // A failed read has already been recorded as a test failure, so the caller just gets an empty
    // result to go on with.
    return read ? std::move(*read) : PartedRead {};
}

// The text and verdict must be those of the whole file taken as one stream.
void expect_as_one_stream(const std::string& bytes, unsigned parts = Parts)
{
    PartedRead read = read_in_parts(bytes, parts);
    // Invalid input ends the check at the verdict, as there is no text to compare.
    if (!text::is_valid_utf8(bytes)) {
        EXPECT_EQ(read.outcome, PartedRead::Outcome::NotUtf8);
        return;
    }
    ASSERT_EQ(read.outcome, PartedRead::Outcome::Read);
    std::string expected = with_lf(bytes);
    // Folding removes one byte for each pair, so a difference in size means that at least one pair
    // was found.
    EXPECT_EQ(read.crlf, expected.size() != bytes.size());
    EXPECT_EQ(read.text.byte_length(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both complete texts.
    EXPECT_TRUE(read.text.to_string() == expected);
    EXPECT_TRUE(read.text.structure_holds());
}

}

TEST(PartedReading, BytesAtAndAroundSeams)
{
    const std::string base = filler(FileSize);
    struct Case {
        const char* name;
        std::string bytes;
        // Where the bytes go, from the seam.
        int from;
        // Written by hand and checked against is_valid_utf8 on the finished bytes, so a wrong
        // table entry stops the test.
        bool utf8;
    };
    // With from at -1 the first byte is the last one before the seam. The four-byte character with
    // a spare continuation at -2 has two bytes before the seam and three after it.
    const Case cases[] = {
        { "two-byte character across", "\xC3\xA9", -1, true },
        { "three-byte character, one byte before", "\xE4\xB8\xAD", -1, true },
        { "three-byte character, two bytes before", "\xE4\xB8\xAD", -2, true },
        { "four-byte character, one byte before", "\xF0\x9F\x98\x80", -1, true },
        { "four-byte character, three bytes before", "\xF0\x9F\x98\x80", -3, true },
        { "four-byte character ending at the seam", "\xF0\x9F\x98\x80", -4, true },
        { "four-byte character starting at the seam", "\xF0\x9F\x98\x80", 0, true },
        { "CR LF across", "\r\n", -1, true },
        { "CR CR LF, the pair after the seam", "\r\r\n", -1, true },
        { "CR CR LF, the pair across", "\r\r\n", -2, true },
        { "lone CR before", "\r", -1, true },
        { "lone continuation at the seam", "\x80", 0, false },
        { "lone continuation before", "\xA9", -1, false },
        { "two-byte lead before the seam, none after", "\xC3", -1, false },
        { "three-byte character cut short across", "\xE4\xB8", -1, false },
        { "one continuation too many after", "\xC3\xA9\xA9", -1, false },
        { "four continuations after the seam", "\x80\x80\x80\x80", 0, false },
        { "four-byte character and one more continuation", "\xF0\x9F\x98\x80\x80", -2, false },
        { "overlong three-byte form across", "\xE0\x80\x80", -1, false },
        { "surrogate across", "\xED\xA0\x80", -1, false },
        { "above U+10FFFF across", "\xF4\x90\x80\x80", -2, false },
        { "overlong two-byte form across", "\xC0\x80", -1, false },
        { "byte never in UTF-8 before", "\xF5", -1, false },
        { "byte never in UTF-8 at the seam", "\xFF", 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The first chunk seam, one inside a part, the last; every seam between parts.
        for (std::size_t chunks : { 1, 3, 40, 6, 12, 18, 24, 30, 36 }) {
            std::size_t seam = chunks * ChunkBytes;
            SCOPED_TRACE(seam);
            std::string bytes = base;
            // Replaces as many bytes as it inserts, so the file size and the seams stay put. A
            // negative offset wraps in unsigned arithmetic and still lands before the seam.
            bytes.replace(seam + c.from, c.bytes.size(), c.bytes);
            ASSERT_EQ(text::is_valid_utf8(bytes), c.utf8);
            expect_as_one_stream(bytes);
        }
    }
}

TEST(PartedReading, FileEdges)
{
    const std::string base = filler(FileSize);
    struct Case {
        const char* name;
        std::string start, end;
    };
    // The byte-order mark is expected back as three ordinary bytes of text, because reading in
    // parts does not strip it.
    const Case cases[] = {
        { "plain", "", "" },
        { "four-byte character last", "", "\xF0\x9F\x98\x80" },
        { "character cut by the end", "", "\xE4\xB8" },
        { "CR last", "", "\r" },
        { "CR LF last", "", "\r\n" },
        { "continuation first", "\x80", "" },
        { "byte-order mark first", "\xEF\xBB\xBF", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = base;
        bytes.replace(0, c.start.size(), c.start);
        bytes.replace(bytes.size() - c.end.size(), c.end.size(), c.end);
        // One part has no thread seams and two have a single one, so both ends are also tried with
        // other divisions of the file.
        for (unsigned parts : { 1u, 2u, Parts })
            expect_as_one_stream(bytes, parts);
    }
}

TEST(PartedReading, LongFilesReadAsTheStreamReadsThem)
{
    TempFolder folder;
    constexpr std::size_t Long = (8u << 20) + 1001;
    std::string bytes = filler(Long);
    // Puts the CR in the last byte of the 300th chunk and the LF in the first byte of the next.
    bytes.replace(ChunkBytes * 300 - 1, 2, "\r\n");
    bytes.replace(Long / 2, 2, "\xC3\xA9");
    write_bytes(folder.file("long.md"), bytes);
    auto read = read_document_file(folder.file("long.md"));
    ASSERT_TRUE(read) << debug_error(read.error());
    EXPECT_EQ(read->encoding, "UTF-8");
    EXPECT_EQ(read->eol, "CRLF");
    EXPECT_TRUE(read->text.to_string() == with_lf(bytes));
    EXPECT_EQ(read->digest, text::sha256_hex(bytes));

    // One byte that is not UTF-8, late in the file, sends it to detection whole.
    bytes[Long - 5] = '\xE9';
    write_bytes(folder.file("latin.md"), bytes);
    auto latin = read_document_file(folder.file("latin.md"));
    ASSERT_TRUE(latin) << debug_error(latin.error());
    auto detected = text::detect_encoding(bytes);
    ASSERT_TRUE(detected);
    // No encoding is fixed here: the detector's answer for the whole file is the reference.
    EXPECT_EQ(latin->encoding, detected->encoding);
    EXPECT_TRUE(latin->text.to_string() == with_lf(detected->text));
}
