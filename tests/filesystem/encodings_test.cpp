/*
 * Checks that reading a document and writing it back unchanged reproduces the file's bytes in a
 * range of encodings. For each fixture iconv turns a UTF-8 text into the file's bytes, the reader
 * has to recognise encoding, mark and line ends, and the writer gets exactly what the reader
 * reported. iconv serves as an independent judge, so a mistake shared by the reader and the writer
 * still shows.
 */
#include <gtest/gtest.h>

#include "filesystem/file_writer.h"
#include "filesystem/read_document_file.h"
#include "support/temp_folder.h"
#include "text/sha256.h"

using namespace kavelu;
using namespace kavelu::filesystem;

namespace {

// This text and the French one use CR LF and the others LF, so both line ends pass through the
// round trip.
const char* const Chinese = "中华人民共和国是世界上人口最多的国家之一。长城是中国古代的伟大建筑，全长两万多公里。我们学习汉语，阅读书籍，了解历史和文化。\r\n"
                            "春天来了，花儿开了，鸟儿在树上唱歌。北京是中国的首都，上海是最大的城市。今天天气很好，我们一起去公园散步吧。\r\n";
const char* const Traditional = "中華民國的歷史非常悠久。臺灣是一個美麗的島嶼，有高山、海洋和熱情的人民。我們學習中文，閱讀書籍，了解歷史與文化。\n"
                                "春天來了，花兒開了，鳥兒在樹上唱歌。臺北是重要的城市，故宮博物院收藏了許多珍貴的文物。今天天氣很好，我們一起去公園散步吧。\n";
const char* const Japanese = "日本語の文章です。東京は日本の首都であり、世界でも有数の大都市です。春には桜が咲き、多くの人々が花見を楽しみます。\n"
                             "私は毎朝コーヒーを飲みながら新聞を読みます。富士山は日本で一番高い山で、美しい形をしています。京都には古いお寺や神社がたくさんあります。\n";
const char* const Korean = "대한민국은 동아시아에 있는 나라입니다. 서울은 대한민국의 수도이며 가장 큰 도시입니다. 봄이 오면 벚꽃이 피고 많은 사람들이 공원에 모입니다.\n"
                           "저는 매일 아침 커피를 마시면서 신문을 읽습니다. 한국어는 아름다운 언어이며 한글은 세종대왕이 만들었습니다.\n";
const char* const French = "Le café est très apprécié en France. À Paris, les terrasses sont pleines dès les premiers rayons du soleil. "
                           "Où êtes-vous allé cet été ? Nous avons visité la Côte d'Azur, goûté des crêpes et bu du thé glacé.\r\n"
                           "Les élèves étudient le français, l'histoire et la géographie. C'est déjà l'été, et la forêt est magnifique.\r\n";
const char* const Russian = "Москва является столицей России и одним из крупнейших городов мира. Весной в парках расцветают деревья, и люди гуляют по набережным.\n"
                            "Я каждое утро пью чай и читаю газету. Русский язык богат и красив, на нём написаны великие произведения литературы.\n";

// One round trip: the UTF-8 source text, how to encode it, and what the reader must report.
struct Fixture {
    const char* name;
    const char* text;
    const char* iconv;   // the peer's name for the encoding
    const char* expected; // the name the engine reports
    // Whether the test puts a byte-order mark in front, and so whether the reader must report one.
    bool bom;
};

// iconv writes no mark for the UTF-16 names with a fixed byte order, which is why marked and
// unmarked cases can share one name.
const Fixture Fixtures[] = {
    { "utf-8", French, "UTF-8", "UTF-8", false },
    { "utf-8 with mark", French, "UTF-8", "UTF-8", true },
    { "utf-16le with mark", Japanese, "UTF-16LE", "UTF-16LE", true },
    { "utf-16be with mark", Korean, "UTF-16BE", "UTF-16BE", true },
    { "utf-16le without mark", French, "UTF-16LE", "UTF-16LE", false },
    { "gb18030", Chinese, "GB18030", "gb18030", false },
    { "shift_jis", Japanese, "SHIFT_JIS", "Shift_JIS", false },
    { "euc-kr", Korean, "EUC-KR", "EUC-KR", false },
    { "big5", Traditional, "BIG5", "Big5", false },
    { "windows-1252", French, "CP1252", "windows-1252", false },
    { "koi8-r", Russian, "KOI8-R", "KOI8-R", false },
};

// Drops a CR only when an LF follows, so "a\r\nb\r" becomes "a\nb\r" and a lone CR stays.
std::string lf_only(std::string s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    return out;
}

}

// Each file is made by iconv from the UTF-8 text, read, checked against the text,
// written back and compared byte for byte with what iconv made.
TEST(Encodings, ReadAndWriteBackByteForByte)
{
    TempFolder folder;
    for (auto const& fixture : Fixtures) {
        SCOPED_TRACE(fixture.name);
        std::string source = folder.file("source.txt");
        write_bytes(source, fixture.text);
        std::string bytes = run_command(std::string("iconv -f UTF-8 -t ") + fixture.iconv + " " + source);
        // An encoding that iconv does not know gives no output. Stopping here keeps that from
        // looking like a reader fault.
        ASSERT_FALSE(bytes.empty());
        if (fixture.bom) {
            // The last branch stands for UTF-16BE, so a marked fixture in a further encoding needs
            // a branch of its own.
            std::string mark = std::string(fixture.iconv) == "UTF-8" ? "\xEF\xBB\xBF"
                : std::string(fixture.iconv) == "UTF-16LE"            ? "\xFF\xFE"
                                                                      : "\xFE\xFF";
            bytes = mark + bytes;
        }
        std::string path = folder.file(std::string(fixture.name) + ".md");
        write_bytes(path, bytes);

        auto read = read_document_file(path);
        ASSERT_TRUE(read) << debug_error(read.error());
        EXPECT_EQ(read->encoding, fixture.expected);
        EXPECT_EQ(read->bom, fixture.bom);
        // Looked up in the UTF-8 source and not in the file's bytes, because in UTF-16 a zero byte
        // separates CR from LF.
        bool crlf = std::string(fixture.text).find("\r\n") != std::string::npos;
        EXPECT_EQ(read->eol, crlf ? "CRLF" : "LF");
        EXPECT_EQ(read->text.to_string(), lf_only(fixture.text));
        // The digest covers the raw file, mark and CR bytes included, and not the decoded text.
        EXPECT_EQ(read->digest, text::sha256_hex(bytes));

        // Taken after the file is made and before it is written back, so the writer's expectation
        // describes the file now on disk.
        auto stamp = file_stamp(path);
        ASSERT_TRUE(stamp);
        auto written = write_document_file(path, read->text, read->bom, read->eol, read->encoding,
                                           DiskExpectation { *stamp, read->digest, std::nullopt });
        ASSERT_TRUE(written) << debug_error(written.error());
        EXPECT_EQ(read_bytes(path), bytes);
        // The writer returns the digest of what it wrote, which for an unchanged text equals the
        // digest of the original bytes.
        EXPECT_EQ(*written, text::sha256_hex(bytes));
    }
}
