// Signatures made by the real minisign program, checked by the updater's reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "updater/support/release_fixture.h"
#include "support/scratch.h"
#include "text/base64.h"
#include "updater/minisign.h"

namespace kavelu::updater {
namespace {

using testing::SigningKey;

// Member order matters here: the folder is made first because both keys and the package path are
// built from it. The two key pairs come from runs of minisign itself, so the tests share one
// instance through files().
struct SignedFiles {
    std::filesystem::path folder = testing::make_temporary_folder("kavelu-minisign");
    SigningKey key = testing::make_signing_key(folder, "release");
    SigningKey other = testing::make_signing_key(folder, "other");
    std::filesystem::path package = folder / "kavelu_0.6.0_amd64.deb";
    std::string bytes;

    SignedFiles()
    {
        // The pattern repeats after 251 bytes and uses the values 0 to 250: i = 1 gives 138, i = 2
        // gives 25. The largest product, 199999 * 7919, still fits a 32-bit int; a much longer
        // package would overflow it.
        for (int i = 0; i < 200000; ++i)
            bytes += static_cast<char>((i * 7919) % 251);
        testing::write_whole_file(package, bytes);
    }
    ~SignedFiles() { std::filesystem::remove_all(folder); }
};

// The static is built on the first call and destroyed at program exit, which removes the folder.
// Tests in one run therefore see the same keys and package, and none may alter them.
SignedFiles& files()
{
    static SignedFiles made;
    return made;
}

// The span points into the string without copying, so the string must outlive it.
std::span<const unsigned char> as_bytes(const std::string& text)
{
    return { reinterpret_cast<const unsigned char*>(text.data()), text.size() };
}

// Replaces one line of a signature file, counted from zero: 0 is the untrusted comment, 1 the
// signature, 2 the trusted comment, 3 the global signature. The result ends in a newline even if
// the input did not, and an index past the last line throws.
std::string with_line(const std::string& signature, std::size_t index, const std::string& line)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < signature.size()) {
        // A last line without a newline gives npos; substr then cuts at the end of the text, and
        // the start moves to the size, which ends the loop.
        auto end = signature.find('\n', start);
        lines.push_back(signature.substr(start, end - start));
        start = end == std::string::npos ? signature.size() : end + 1;
    }
    lines.at(index) = line;
    std::string out;
    for (auto& each : lines)
        out += each + "\n";
    return out;
}

TEST(Minisign, KeyReadsAsMinisignPrintsIt)
{
    auto& made = files();
    auto key = parse_minisign_key(made.key.public_line);
    ASSERT_TRUE(key);
    auto whole = parse_minisign_key(testing::read_whole_file(made.key.public_file));
    ASSERT_TRUE(whole);
    // The bare Base64 line and the whole file with its comment must read as the same key.
    EXPECT_EQ(whole->key, key->key);
    std::string file = testing::read_whole_file(made.key.public_file);
    // The id is printed from its last byte to its first, as the next example shows: the bytes DC
    // 9E ... 59 03 become 359BE...9EDC.
    EXPECT_NE(file.find("minisign public key " + key_id_text(key->key_id) + "\n"), std::string::npos) << file;
    // minisign prints the id as a number: a key whose id starts with a zero digit
    // is named without it.
    EXPECT_EQ(key_id_text({ 0xDC, 0x9E, 0x29, 0xAB, 0x89, 0xBE, 0x59, 0x03 }), "359BE89AB299EDC");
    EXPECT_EQ(key_id_text({ 0, 0, 0, 0, 0, 0, 0, 0 }), "0");
    // Refused in turn: nothing at all, Base64 that decodes to only two bytes, two comment lines
    // before the key, and one character too many after it.
    for (const std::string& bad : std::vector<std::string> { "", "RWQ=", "untrusted comment: x\nuntrusted comment: y\n" + made.key.public_line, made.key.public_line + "x" })
        EXPECT_FALSE(parse_minisign_key(bad)) << bad;
}

// Each case: how the signature is made or spoiled, and whether it must hold.
TEST(Minisign, SignaturesOfTheRealProgram)
{
    auto& made = files();
    auto key = *parse_minisign_key(made.key.public_line);
    std::string prehashed = testing::minisign_signature(made.package, made.key, false);
    std::string legacy = testing::minisign_signature(made.package, made.key, true);
    // This signs to the same path as the prehashed signature and replaces that file, which is
    // harmless because the earlier text has already been read into a string.
    std::string other_key = testing::minisign_signature(made.package, made.other, false);
    std::string flipped = made.bytes;
    // One bit changes in the middle and the length stays the same, so only the content can give
    // the change away.
    flipped[flipped.size() / 2] ^= 0x01;

    // The failure text is looked for in the error only when verification fails.
    struct Case {
        std::string name;
        std::string signature;
        std::string data;
        bool holds;
        std::string failure;
    };
    std::vector<Case> cases {
        { "prehashed", prehashed, made.bytes, true, "" },
        { "legacy", legacy, made.bytes, true, "" },
        { "prehashed as Base64", text::base64_encode(prehashed), made.bytes, true, "" },
        { "legacy as Base64 with CR LF", text::base64_encode(with_line(legacy, 0, "untrusted comment: x\r")), made.bytes, true, "" },
        { "prehashed, flipped byte", prehashed, flipped, false, "does not match" },
        { "legacy, flipped byte", legacy, flipped, false, "does not match" },
        { "another key", other_key, made.bytes, false, "not with the update key" },
        { "forged trusted comment", with_line(prehashed, 2, "trusted comment: version 9.9.9"), made.bytes, false, "trusted comment" },
        { "forged legacy comment", with_line(legacy, 2, "trusted comment: kavelu tesT"), made.bytes, false, "trusted comment" },
        { "changed untrusted comment", with_line(prehashed, 0, "untrusted comment: anything"), made.bytes, true, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto signature = parse_minisign_signature(c.signature);
        // Forged signatures must parse too: they are well formed, and only verification can tell
        // them apart.
        ASSERT_TRUE(signature) << signature.error().text();
        auto checked = verify_minisign(key, *signature, as_bytes(c.data));
        EXPECT_EQ(bool(checked), c.holds);
        if (!checked) {
            EXPECT_NE(checked.error().text().find(c.failure), std::string::npos) << checked.error().text();
        }
        // The file on disk, read back through a descriptor, gives the same answer.
        auto path = made.folder / "checked.bin";
        testing::write_whole_file(path, c.data);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // The limit of 1048576 bytes is well above the 200000 bytes of data, so size plays no part
        // in these answers.
        EXPECT_EQ(bool(verify_minisign_file(key, *signature, fd, 1 << 20)), c.holds);
        ::close(fd);
        // minisign itself agrees about its own file form.
        if (c.signature.starts_with("untrusted")) {
            // The Base64-wrapped cases are skipped because minisign reads only the plain text
            // form.
            EXPECT_EQ(testing::minisign_accepts(path, made.key, c.signature), c.holds);
        }
    }
    EXPECT_EQ(parse_minisign_signature(prehashed)->form, SignedForm::Prehashed);
    EXPECT_EQ(parse_minisign_signature(legacy)->form, SignedForm::Legacy);
}

TEST(Minisign, LegacyFileOverTheLimitIsRefused)
{
    auto& made = files();
    auto key = *parse_minisign_key(made.key.public_line);
    // The legacy form signs the file's bytes rather than a hash of them. This signature is valid,
    // so the 1000-byte limit is the only reason left to refuse the 200000-byte package.
    auto signature = *parse_minisign_signature(testing::minisign_signature(made.package, made.key, true));
    int fd = ::open(made.package.c_str(), O_RDONLY | O_CLOEXEC);
    auto checked = verify_minisign_file(key, signature, fd, 1000);
    ::close(fd);
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().text().find("too large"), std::string::npos);
}

TEST(Minisign, MalformedSignaturesAreRefused)
{
    auto& made = files();
    std::string good = testing::minisign_signature(made.package, made.key, false);
    // The signature line is 100 Base64 characters for 74 bytes: 2 of algorithm, 8 of key id and 64
    // of signature. Swapping its first character below keeps that length and spoils only the
    // algorithm.
    std::string body = good.substr(good.find('\n') + 1, 100);
    std::vector<std::pair<std::string, std::string>> cases {
        { "empty", "" },
        { "three lines", good.substr(0, good.rfind('\n', good.size() - 2)) },
        { "no trusted prefix", with_line(good, 2, "comment: x") },
        { "short signature", with_line(good, 1, "RUQ=") },
        { "unknown algorithm", with_line(good, 1, "X" + body.substr(1)) },
        { "short global signature", with_line(good, 3, "AAAA") },
        { "not Base64", "@@@@" },
        { "Base64 of nonsense", text::base64_encode("hello") },
    };
    for (const auto& [name, text] : cases)
        EXPECT_FALSE(parse_minisign_signature(text)) << name;
}

}
}
