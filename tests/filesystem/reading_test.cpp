/*
 * Checks how a file on disk becomes a document: encoding, mark, line ends, digest, and the refusal
 * of content that is not text. Most tests write bytes to a temporary folder and read them back
 * through read_document_file, with larger inputs aimed at block boundaries and at late changes of
 * encoding. The last tests go one level up, to loaded documents with their JSON description and to
 * the stamps that identify a file's state.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "documents/document.h"
#include "filesystem/read_document_file.h"
#include "support/temp_folder.h"
#include "text/encoding.h"
#include "text/encoding_detection.h"
#include "text/sha256.h"

using namespace kavelu;
using namespace kavelu::filesystem;

namespace {

// Cases in one test share the default name, so each call overwrites the file of the one before.
Result<ReadFile> read_bytes_as_file(const TempFolder& folder, const std::string& bytes, const std::string& name = "doc.md")
{
    write_bytes(folder.file(name), bytes);
    return read_document_file(folder.file(name));
}

// The order of the checks matters: an error exists only when the read failed, and not each error
// carries a message.
bool is_not_text(const Result<ReadFile>& read)
{
    return !read && read.error().message() && read.error().message()->key() == "backend.notText";
}

}

TEST(Reading, SmallFilesAndMarks)
{
    TempFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        const char* encoding;
        bool bom;
        std::string text;
    };
    // Byte strings with embedded NULs are given with a length, since a plain literal would end at
    // the first one. The astral case is the surrogate pair D83D DE00: 0x10000 + (0x3D << 10) +
    // 0x200 gives U+1F600.
    const Case cases[] = {
        { "empty", "", "UTF-8", false, "" },
        { "utf-8 mark only", "\xEF\xBB\xBF", "UTF-8", true, "" },
        { "utf-16le text without mark", std::string("H\0e\0l\0l\0o\0", 10), "UTF-16LE", false, "Hello" },
        { "utf-16le mark only", "\xFF\xFE", "UTF-16LE", true, "" },
        { "utf-16be astral", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "UTF-16BE", true, "\U0001F600" },
        { "gbk", "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7\xA3\xAC\xCE\xD2\xC3\xC7\xCA\xC7\xD6\xD0\xB9\xFA\xC8\xCB", "gb18030", false,
          "你好世界，我们是中国人" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_bytes_as_file(folder, c.bytes);
        ASSERT_TRUE(read) << debug_error(read.error());
        EXPECT_EQ(read->encoding, c.encoding);
        EXPECT_EQ(read->bom, c.bom);
        EXPECT_EQ(read->text.to_string(), c.text);
        // The digest is taken over the file as stored, so a file holding only a mark does not have
        // the digest of an empty one.
        EXPECT_EQ(read->digest, text::sha256_hex(c.bytes));
    }
}

TEST(Reading, LineEnds)
{
    TempFolder folder;
    struct Case {
        std::string bytes, eol, text;
    };
    // One CR LF is enough to report CRLF even when other lines end in LF. A CR on its own is kept
    // as text and does not count as a line end of the file.
    const Case cases[] = {
        { "a\r\nb\nc", "CRLF", "a\nb\nc" },
        { "a\rb", "LF", "a\rb" },
        { "a\r\nb\r", "CRLF", "a\nb\r" },
    };
    for (auto const& c : cases) {
        auto read = read_bytes_as_file(folder, c.bytes);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->eol, c.eol);
        EXPECT_EQ(read->text.to_string(), c.text);
    }
    // A CR LF pair cut by a read block is still one pair.
    std::string big(1 << 20, 'x');
    // The CR is the last byte of the first mebibyte and the LF is the first byte after it.
    big[(1 << 20) - 1] = '\r';
    big += "\nend";
    auto read = read_bytes_as_file(folder, big);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->eol, "CRLF");
    // Exactly one byte is gone, the CR of the pair. Had the halves been handled apart, the length
    // would be unchanged.
    EXPECT_EQ(read->text.byte_length(), big.size() - 1);
    EXPECT_EQ(read->text.line_count(), 2u);
}

TEST(Reading, BinaryAndControlShares)
{
    TempFolder folder;
    EXPECT_TRUE(is_not_text(read_bytes_as_file(folder, std::string(1, '\0'), "zero.bin")));
    auto error = read_bytes_as_file(folder, std::string("ab\0cd", 5), "nul.md");
    ASSERT_TRUE(is_not_text(error));
    // The message carries the file's name without its folder.
    EXPECT_EQ(error.error().message()->values().at("name"), "nul.md");
    // 6 control bytes in 100 fail; 5 in 100 pass.
    EXPECT_TRUE(is_not_text(read_bytes_as_file(folder, std::string(94, 'a') + std::string(6, '\x01'))));
    EXPECT_TRUE(read_bytes_as_file(folder, std::string(95, 'a') + std::string(5, '\x01')));
    // Past the sample, NUL bytes in valid UTF-8 are text.
    auto late = read_bytes_as_file(folder, std::string(9000, 'a') + std::string(3, '\0'));
    ASSERT_TRUE(late);
    // All 9003 bytes are kept, the three NULs included.
    EXPECT_EQ(late->text.byte_length(), 9003u);
    // A decoded text that is mostly replacement characters is not text.
    std::string lone_surrogates = "\xFF\xFE";
    // Each round adds the units 0061 and D800 in little-endian order. The surrogate is followed by
    // a letter or the end, so it never forms a pair, and 20 of the 40 units cannot be decoded.
    for (int i = 0; i < 20; ++i)
        lone_surrogates += std::string("a\0\0\xD8", 4);
    EXPECT_TRUE(is_not_text(read_bytes_as_file(folder, lone_surrogates)));
}

TEST(Reading, InvalidByteLateInTheFileFallsBackToDetection)
{
    TempFolder folder;
    std::string bytes;
    // More than three mebibytes of valid UTF-8 come first, so the bad byte turns up long after the
    // start has looked like UTF-8.
    while (bytes.size() < (3u << 20))
        bytes += "Le caf\xC3\xA9 est tr\xC3\xA8s bon. ";
    bytes += "fin \xE9t\xE9"; // windows-1252 é: not UTF-8
    auto read = read_bytes_as_file(folder, bytes);
    ASSERT_TRUE(read);
    // The detector's answer decides: UTF-8 with the byte replaced, or a legacy encoding.
    std::string tail = read->text.substring(read->text.byte_length() - 11, read->text.byte_length());
    // The last 11 bytes cover "fin " and two three-byte replacement characters with a "t" between
    // them: 4 + 3 + 1 + 3. In a legacy encoding each é takes two bytes in the text, so only the
    // last 9 are compared.
    if (read->encoding == "UTF-8")
        EXPECT_EQ(tail, "fin \xEF\xBF\xBDt\xEF\xBF\xBD");
    else
        EXPECT_EQ(tail.substr(tail.size() - 9), "fin \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(read->digest, text::sha256_hex(bytes));
}

// A long text of unknown encoding is decoded while the detector still reads it, by the
// guess its first half megabyte gives: whether that guess holds (a long GB18030 text) or
// the whole text says otherwise (English before Chinese), the text read is the one the
// detector's whole answer decodes.
TEST(Reading, LongTextsOfUnknownEncodingReadAsTheWholeTextSays)
{
    TempFolder folder;
    std::string chinese;
    // The sample mixes two characters that GB18030 and UTF-8 store in different ways, a rare
    // ideograph and the euro sign, into common ones.
    while (chinese.size() < (13u << 18))
        chinese += "## 第一章\n\n我们学习汉语，阅读书籍，了解历史和文化。春天来了，花儿开了。𠀀€\n\n";
    std::string english;
    // 600 KiB is more than the first half megabyte, so in the second case the early guess sees
    // nothing but English.
    while (english.size() < (600u << 10))
        english += "The first part of this file is plain English text, line after line.\n";
    auto encoder = text::Encoder::open("gb18030");
    ASSERT_TRUE(encoder);
    std::string gb;
    ASSERT_TRUE(encoder->encode(chinese, gb));
    const std::string cases[] = { gb, english + gb };
    for (const auto& bytes : cases) {
        // Encoding shortens the text, as common Chinese characters take two bytes in GB18030 and
        // three in UTF-8. This makes sure that the input is still long.
        ASSERT_GE(bytes.size(), 2u << 20);
        auto read = read_bytes_as_file(folder, bytes);
        ASSERT_TRUE(read) << debug_error(read.error());
        // Detecting over all the bytes at once gives the reference that the read must match.
        auto whole = text::detect_encoding(bytes);
        ASSERT_TRUE(whole);
        EXPECT_EQ(read->encoding, "gb18030");
        EXPECT_EQ(whole->encoding, "gb18030");
        EXPECT_TRUE(read->text.to_string() == whole->text);
        EXPECT_EQ(read->digest, text::sha256_hex(bytes));
    }
    auto read = read_bytes_as_file(folder, gb);
    ASSERT_TRUE(read);
    // The loop compares with the detector's own decoding. Here the result is compared with the
    // text that was encoded, which shows that nothing was lost on the way.
    EXPECT_TRUE(read->text.to_string() == chinese);
}

TEST(Reading, DigestLimit)
{
    TempFolder folder;
    std::string bytes(DigestLimit, 'a');
    auto at_limit = read_bytes_as_file(folder, bytes);
    ASSERT_TRUE(at_limit);
    // The limit is inclusive: a file of exactly DigestLimit bytes still gets a digest.
    EXPECT_TRUE(at_limit->digest);
    bytes += 'a';
    auto over = read_bytes_as_file(folder, bytes);
    ASSERT_TRUE(over);
    // One byte more and the file is still read, but without a digest, so users of the field must
    // cope with its absence.
    EXPECT_FALSE(over->digest);
}

TEST(Reading, UnreadableFilesAreIoErrorsAndAFolderIsNoFile)
{
    TempFolder folder;
    auto missing = read_document_file(folder.file("missing.md"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
    auto directory = read_document_file(folder.path());
    ASSERT_FALSE(directory);
    // The message is dereferenced next, so another kind of error has to stop the test here.
    ASSERT_EQ(directory.error().kind(), ErrorKind::Localized);
    EXPECT_EQ(directory.error().message()->key(), "backend.notRegularFile");
}

TEST(Documents, LoadAndNewDocument)
{
    auto fresh = load_document(std::nullopt);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->id.size(), 36u);
    // In the 36-character form of a UUID this position holds the version, and 4 marks a random
    // one.
    EXPECT_EQ(fresh->id[14], '4');
    auto info = document_info(*fresh);
    EXPECT_EQ(info.name, "未命名.md");
    // An empty text counts as one line, not zero.
    EXPECT_EQ(info.lines, 1u);
    EXPECT_EQ(info.reading_minutes, 0u);
    EXPECT_FALSE(info.language);
    // Compared as a string, so the order and spelling of the keys are fixed along with the values.
    // A missing path or language is written as null and not left out.
    EXPECT_EQ(document_info_to_json(info).dump(),
              "{\"id\":\"" + fresh->id + "\",\"path\":null,\"name\":\"未命名.md\",\"revision\":0,\"savedRevision\":0,\"chars\":0,"
              "\"words\":0,\"readingMinutes\":0,\"language\":null,\"bytes\":0,\"lines\":1,\"eol\":\"LF\",\"paged\":false,"
              "\"dirty\":false,\"encoding\":\"UTF-8\",\"kind\":\"markdown\"}");

    TempFolder folder;
    write_bytes(folder.file("notes.txt"), "The cat and the dog.\r\n");
    auto loaded = load_document(folder.file("notes.txt"));
    ASSERT_TRUE(loaded);
    // The kind follows from the .txt extension.
    EXPECT_EQ(loaded->kind, DocumentKind::Text);
    EXPECT_EQ(loaded->eol, "CRLF");
    EXPECT_TRUE(loaded->stamp);
    auto loaded_info = document_info(*loaded);
    EXPECT_EQ(loaded_info.words, 5u);
    EXPECT_EQ(loaded_info.language, "en");
    // The final line end opens a second, empty line.
    EXPECT_EQ(loaded_info.lines, 2u);
}

TEST(Documents, StampsOfAnUnchangedFileAreEqual)
{
    TempFolder folder;
    write_bytes(folder.file("a.md"), "x");
    auto first = file_stamp(folder.file("a.md"));
    auto second = file_stamp(folder.file("a.md"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    auto pair = parse_number_pair(first->identity);
    ASSERT_TRUE(pair);
    struct stat st;
    ::stat(folder.file("a.md").c_str(), &st);
    // The second number of the identity is the inode, so another file put in place under the same
    // name can be told apart.
    EXPECT_EQ(pair->second, st.st_ino);
    // A leading plus is accepted, and text after a second colon is ignored.
    EXPECT_EQ(parse_number_pair("+1:2:x"), std::pair(std::uint64_t(1), std::uint64_t(2)));
    EXPECT_FALSE(parse_number_pair("1"));
    EXPECT_FALSE(parse_number_pair("1:-2"));
    // This is 2 to the power of 64, one more than 64 bits can hold. It must be refused and not
    // wrapped to 0.
    EXPECT_FALSE(parse_number_pair("18446744073709551616:1"));
    EXPECT_EQ(stamp_text(std::nullopt), "none");
}
