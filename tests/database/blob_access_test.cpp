/*
 * Exercises the layer that keeps history texts as zstd frames keyed by a hash, with the byte size
 * claimed beside them. The fixture writes rows straight into the table, so a test can pair a frame
 * with a wrong size, a made-up hash or broken bytes, and then reads the row back through the real
 * loading code. The kind of the error tells the failures apart: Io for frames and sizes, Invalid
 * for text that is not UTF-8, Database for columns of the wrong type. The last tests turn to
 * removing unused blobs and to reading version rows.
 */
#include <zstd.h>

#include "database/blob_access.h"
#include "database/support/fixture.h"

namespace kavelu::testing {
namespace {

// Both helpers take the database lock and let it go on return, so they can be called one after
// another. Tests that hold the lock themselves take it after their last insert.
class BlobAccessTest : public DatabaseTest {
protected:
    // Stores raw blob bytes with a claimed size, as a damaged or foreign file might hold them.
    void put_blob(std::string_view hash, std::string_view data, std::int64_t size)
    {
        auto locked = db().lock();
        auto statement = locked->prepare("INSERT INTO history_blobs(hash,data,size) VALUES(?1,?2,?3)").value();
        // A failed ASSERT leaves just this helper, not the test that called it, so the test goes
        // on and fails again at its own checks.
        ASSERT_TRUE(statement.bind_text(1, hash).has_value());
        ASSERT_TRUE(statement.bind_blob(2, data).has_value());
        ASSERT_TRUE(statement.bind_integer(3, size).has_value());
        ASSERT_TRUE(statement.run().has_value());
    }

    // The result has two layers: an error when the row cannot be read, and an empty optional when
    // no row has the hash.
    Result<std::optional<std::string>> load(std::string_view hash)
    {
        auto locked = db().lock();
        return history::load_blob_text(locked.connection(), hash);
    }
};

TEST(Sha256Test, MatchesKnownDigests)
{
    EXPECT_EQ(history::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(history::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(BlobAccessTest, RoundTripsTextsAndAnswersNoneForAMissingHash)
{
    // The size is counted in bytes: the third text has 9 characters but 16 bytes. The empty text
    // shows that an empty blob is still a found one, unlike the missing hash below.
    for (std::string text : { std::string(), std::string("plain"), std::string("漢字 and 😀\n") }) {
        auto const hash = history::sha256_hex(text);
        put_blob(hash, history::compress_text(text).value(), static_cast<std::int64_t>(text.size()));
        EXPECT_EQ(load(hash).value(), std::optional<std::string>(text));
    }
    EXPECT_FALSE(load("0000").value().has_value());
}

TEST_F(BlobAccessTest, SizeDecidesTheBufferAndIsCappedByTheRecordingLimit)
{
    std::string const text = "0123456789";
    auto const frame = history::compress_text(text).value();
    // The hash is a plain label here, and loading succeeds, so the loader does not compare the
    // text with its hash. A claim of 100 bytes for a 10-byte text is harmless because the result
    // is cut to what was decoded; a claim of 4 leaves too little room and fails.
    put_blob("larger", frame, 100);
    EXPECT_EQ(load("larger").value(), std::optional<std::string>(text));

    put_blob("smaller", frame, 4);
    auto smaller = load("smaller");
    ASSERT_FALSE(smaller.has_value());
    EXPECT_EQ(smaller.error().kind(), ErrorKind::Io);

    // A claimed size past the limit is refused before any buffer is made.
    put_blob("huge", frame, std::int64_t(1) << 50);
    auto huge = load("huge");
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().kind(), ErrorKind::Io);

    put_blob("zero", history::compress_text("").value(), 0);
    EXPECT_EQ(load("zero").value(), std::optional<std::string>(""));
    // A negative size behaves like zero: an empty text still fits.
    put_blob("negative", history::compress_text("").value(), -5);
    EXPECT_EQ(load("negative").value(), std::optional<std::string>(""));
}

TEST_F(BlobAccessTest, DamagedFramesAndWrongTypesAreErrorsOfTheirKinds)
{
    // The claim of 100 leaves room enough, so it is the frame itself that fails.
    put_blob("damaged", "not a zstd frame", 100);
    EXPECT_EQ(load("damaged").error().kind(), ErrorKind::Io);

    // The literal 'abc' is text and not a blob, so the row fails on its column type and gives a
    // Database error in place of Io.
    execute("INSERT INTO history_blobs VALUES('text-data','abc',3)");
    EXPECT_EQ(load("text-data").error().kind(), ErrorKind::Database);
}

TEST_F(BlobAccessTest, BytesThatAreNotUtf8NameTheirIndex)
{
    struct Case {
        std::string bytes;
        char const* message;
    };
    // The index is where the broken sequence starts, and the length covers the bytes that were
    // still valid together. In "a\xE2\x82(" two bytes begin a character at index 1 before "("
    // breaks it. After 0xED the byte 0xA0 would start a surrogate, so just one byte counts. Input
    // that ends inside a character is reported as incomplete.
    Case const cases[] = {
        { "ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2" },
        { "a\xE2\x82(", "invalid utf-8 sequence of 2 bytes from index 1" },
        { "abc\xE2\x82", "incomplete utf-8 byte sequence from index 3" },
        { "\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0" },
    };
    int serial = 0;
    for (auto const& c : cases) {
        auto const hash = "bad" + std::to_string(serial++);
        put_blob(hash, history::compress_text(c.bytes).value(), static_cast<std::int64_t>(c.bytes.size()));
        auto loaded = load(hash);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().kind(), ErrorKind::Invalid);
        EXPECT_EQ(loaded.error().text(), c.message);
    }
}

// A long text is checked in stretches side by side: a bad sequence anywhere, at the
// edge of a stretch too, still fails, and characters across an edge still pass.
TEST(BlobTextTest, ALongTextIsCheckedWholeWhereverTheBadSequenceLies)
{
    // In order: a byte that UTF-8 never uses, a stray continuation byte, an overlong form, a cut
    // three-byte character, a surrogate, a value above U+10FFFF and a cut four-byte character.
    char const* const bad[] = { "\xFF", "\x80", "\xC0\xAF", "\xE2\x82(", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x9F\x98" };
    // The repeated unit is 11 bytes long with characters of one to four bytes. Zero to three
    // leading bytes shift it, so different characters fall across the same offsets.
    for (std::size_t lead = 0; lead < 4; ++lead) {
        std::string text(lead, 'x');
        while (text.size() < 12000)
            text += "a文😀ß ";
        auto const frame = history::compress_text(text).value();
        EXPECT_EQ(history::decode_blob_text(frame, static_cast<std::int64_t>(text.size())).value(), text);
        for (std::size_t quarter = 0; quarter <= 4; ++quarter) {
            for (std::size_t near = 0; near < 12; ++near) {
                // Tries positions around each quarter of the text: with no lead, quarter 1 covers
                // 2994 to 3005. The 6 is not taken off at quarter 0, where the unsigned value
                // would wrap.
                std::size_t at = std::min(text.size(), text.size() / 4 * quarter + near) - std::min<std::size_t>(6, quarter ? 6 : 0);
                // Moves on to the start of a character, because damage inside one would break that
                // character first and be reported at an earlier index. With no lead, 2994 lies
                // inside "文" and moves to 2996.
                while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                    ++at;
                for (auto const* damage : bad) {
                    auto damaged = text;
                    damaged.insert(at, damage);
                    auto decoded = history::decode_blob_text(history::compress_text(damaged).value(), static_cast<std::int64_t>(damaged.size()));
                    ASSERT_FALSE(decoded.has_value()) << "at " << at;
                    EXPECT_EQ(decoded.error().kind(), ErrorKind::Invalid);
                    EXPECT_NE(decoded.error().text().find("from index " + std::to_string(at)), std::string::npos) << decoded.error().text();
                }
            }
        }
    }
}

TEST_F(BlobAccessTest, UnusedBlobDeletionSparesBlobsThatVersionsName)
{
    put_blob("used", history::compress_text("u").value(), 1);
    put_blob("unused", history::compress_text("n").value(), 1);
    // A sealed value of 2 is stored on purpose: any nonzero number must read as true below.
    execute("INSERT INTO history_versions(path,at,first_at,cause,hash,chars,added,removed,sealed) VALUES('/a',1,1,'open','used',1,0,0,2)");
    auto locked = db().lock();
    EXPECT_EQ(history::delete_blob_if_unused(locked.connection(), "used").value(), 0);
    // The first pass removes the one blob that no version names; the second finds nothing left to
    // do.
    EXPECT_EQ(history::collect_unused_blobs(locked.connection()).value(), 1);
    EXPECT_EQ(history::collect_unused_blobs(locked.connection()).value(), 0);

    auto statement = locked->prepare(std::string("SELECT ") + history::VersionColumns + " FROM history_versions").value();
    ASSERT_TRUE(statement.step().value());
    auto const version = history::read_version_row(statement).value();
    EXPECT_TRUE(version.sealed);
    EXPECT_FALSE(version.name.has_value());
}

TEST_F(BlobAccessTest, AVersionColumnOfTheWrongTypeFailsTheRow)
{
    execute("INSERT INTO history_blobs VALUES('h',x'00',0)");
    // SQLite keeps text that is not a number even in an integer column, so the insert and the step
    // succeed and the fault appears when the row is read.
    execute("INSERT INTO history_versions(path,at,first_at,cause,hash,chars,added,removed) VALUES('/a','soon',1,'open','h',1,0,0)");
    auto locked = db().lock();
    auto statement = locked->prepare(std::string("SELECT ") + history::VersionColumns + " FROM history_versions").value();
    ASSERT_TRUE(statement.step().value());
    auto const version = history::read_version_row(statement);
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error().kind(), ErrorKind::Database);
}

}
}
