/*
 * Checks saving against real files: tests place bytes in a fresh folder, call a writer, then read
 * back contents, permissions and leftover names. Where a save must match a known disk state,
 * expect_current captures that state first, and a default expectation stands for no file yet. The
 * conflict and failure tests install a write hook that changes the disk or fails at a chosen step;
 * the hook outlives a single call, so it has to be cleared. The last tests cover the trimming of
 * the conflict log, atomic state files and copies that keep their times.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <sys/stat.h>

#include "filesystem/conflict_log.h"
#include "filesystem/file_writer.h"
#include "support/temp_folder.h"
#include "text/sha256.h"

using namespace kavelu;
using namespace kavelu::filesystem;

namespace {

// Sorted because directory iteration has no fixed order. Comparing the whole listing also reveals
// temporary files left behind.
std::vector<std::string> folder_entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Freezes the file's stamp and digest at the moment of the call, so anything written afterwards
// counts as a change. Call it again before each further save, since the previous save altered the
// bytes.
DiskExpectation expect_current(const std::string& path, std::optional<std::string> log = std::nullopt)
{
    DiskExpectation expectation;
    if (auto stamp = file_stamp(path))
        expectation.stamp = *stamp;
    expectation.digest = text::sha256_hex(read_bytes(path));
    expectation.log = std::move(log);
    return expectation;
}

// A failed ASSERT returns from the test early. The hooks capture locals by reference, so one left
// installed would point at dead variables during a later save.
struct HookGuard {
    ~HookGuard() { set_write_hook({}); }
};

// An error without a message gives an empty key, so the comparison fails instead of dereferencing
// null.
std::string error_key(const Error& error) { return error.message() ? error.message()->key() : ""; }

}

TEST(Writing, EncodingsMarksAndLineEnds)
{
    TempFolder folder;
    std::string path = folder.file("a.md");
    // Only line feeds turn into CRLF; the lone carriage return between b and c stays as it is.
    auto digest = write_document_file(path, text::Rope("a\nb\rc\n"), false, "CRLF", "UTF-8", {});
    ASSERT_TRUE(digest);
    EXPECT_EQ(read_bytes(path), "a\r\nb\rc\r\n");
    // The digest covers the encoded bytes on disk, not the text in the rope.
    EXPECT_EQ(*digest, text::sha256_hex("a\r\nb\rc\r\n"));

    ASSERT_TRUE(write_document_file(path, text::Rope("h\U0001F600"), true, "LF", "UTF-16LE", expect_current(path)));
    // The explicit length of 8 is needed because the literal contains NUL bytes: mark FF FE, h as
    // 68 00, then U+1F600 as the surrogates D83D DE00, low byte first.
    EXPECT_EQ(read_bytes(path), std::string("\xFF\xFEh\0\x3D\xD8\x00\xDE", 8));
    ASSERT_TRUE(write_document_file(path, text::Rope("h"), true, "LF", "UTF-8", expect_current(path)));
    EXPECT_EQ(read_bytes(path), "\xEF\xBB\xBFh");
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string> { "a.md" });
}

TEST(Writing, UnencodableCharacterLeavesTheFileAlone)
{
    TempFolder folder;
    std::string path = folder.file("j.txt");
    write_bytes(path, "\x93\xFA\x96\x7B"); // 日本 in Shift_JIS
    auto result = write_document_file(path, text::Rope("日本\U0001F600語"), false, "LF", "Shift_JIS", expect_current(path));
    ASSERT_FALSE(result);
    EXPECT_EQ(error_key(result.error()), "backend.unencodable");
    EXPECT_EQ(result.error().message()->values().at("encoding"), "Shift_JIS");
    // The message names the character that failed, not the first of the text: 日本 fits Shift_JIS,
    // the emoji does not.
    EXPECT_EQ(result.error().message()->values().at("character"), "\U0001F600");
    EXPECT_EQ(read_bytes(path), "\x93\xFA\x96\x7B");
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string> { "j.txt" });

    // The euro sign exists in windows-1252, so the Cyrillic letter is the one reported.
    auto single = write_document_file(path, text::Rope("ab€ж"), false, "LF", "windows-1252", expect_current(path));
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error().message()->values().at("character"), "ж");
}

TEST(Writing, UnknownEncodingIsRefused)
{
    TempFolder folder;
    std::string path = folder.file("a.md");
    write_bytes(path, "old");
    auto result = write_document_file(path, text::Rope("new"), false, "LF", "x-no-such", expect_current(path));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::Invalid);
    EXPECT_EQ(read_bytes(path), "old");
}

TEST(Writing, ReadOnlyTargetAndMissingFolder)
{
    TempFolder folder;
    std::string path = folder.file("ro.md");
    write_bytes(path, "old");
    ::chmod(path.c_str(), 0444);
    // Replacing a file by rename needs write permission on the folder, not on the file, so mode
    // 0444 alone would not stop such a save.
    auto result = write_document_file(path, text::Rope("new"), false, "LF", "UTF-8", expect_current(path));
    ASSERT_FALSE(result);
    EXPECT_EQ(error_key(result.error()), "backend.readonlyFile");
    EXPECT_EQ(read_bytes(path), "old");

    // The missing parent folder is an error here, whereas write_file_atomically below creates its
    // folders.
    auto nowhere = write_document_file(folder.file("none/a.md"), text::Rope("x"), false, "LF", "UTF-8", {});
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().kind(), ErrorKind::Io);
}

TEST(Writing, ChangedBetweenTheChecksIsAConflict)
{
    TempFolder folder;
    HookGuard guard;
    std::string path = folder.file("c.md");
    std::string log = folder.file("conflicts.log");
    struct Case {
        const char* name;
        WriteStep step;
        bool remove;
        const char* reason;
    };
    const Case cases[] = {
        { "replaced before replacing", WriteStep::BeforeSecondCheck, false, "before replacing" },
        { "deleted before replacing", WriteStep::BeforeSecondCheck, true, "the file appeared or went away" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, "mine");
        // Taken while the file still holds "mine", so what the hook does during the save
        // contradicts it.
        auto expectation = expect_current(path, log);
        set_write_hook([&](WriteStep step, const std::string&) -> Result<void> {
            if (step == c.step) {
                if (c.remove)
                    std::filesystem::remove(path);
                else
                    write_bytes(path, "theirs, longer");
            }
            return {};
        });
        auto result = write_document_file(path, text::Rope("new"), false, "LF", "UTF-8", expectation);
        set_write_hook({});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), ErrorKind::Conflict);
        if (!c.remove)
            EXPECT_EQ(read_bytes(path), "theirs, longer");
        std::string logged = read_bytes(log);
        EXPECT_NE(logged.find("Save conflict before replacing for " + path), std::string::npos);
        EXPECT_NE(logged.find(c.reason), std::string::npos);
        // The log lies in the same folder, so this looks for temporary names instead of comparing
        // the full listing.
        auto entries = folder_entries(folder.path());
        for (auto const& name : entries)
            EXPECT_FALSE(name.starts_with(".tmp")) << name;
        // Removed so that the next case cannot pass on this case's entry.
        std::filesystem::remove(log);
    }
}

TEST(Writing, FailureAtAnyStepLeavesTheTargetWhole)
{
    TempFolder folder;
    HookGuard guard;
    std::string path = folder.file("f.md");
    // Each round makes one step fail. The temporary file must already exist at every step, even
    // before writing, and be gone once the save has failed.
    for (auto step : { WriteStep::BeforeWriting, WriteStep::BeforeSecondCheck, WriteStep::BeforeReplacing }) {
        write_bytes(path, "original");
        set_write_hook([&](WriteStep at, const std::string& temporary) -> Result<void> {
            EXPECT_TRUE(std::filesystem::exists(temporary));
            if (at == step)
                return fail(Error::io("No space left on device (os error 28)"));
            return {};
        });
        // The new text is far longer than the 8 original bytes, so even a partial overwrite would
        // show.
        auto result = write_document_file(path, text::Rope(std::string(100000, 'n')), false, "LF", "UTF-8", expect_current(path));
        ASSERT_FALSE(result);
        EXPECT_EQ(read_bytes(path), "original");
        EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string> { "f.md" });
    }
}

TEST(Writing, TouchedButUnchangedPassesAndNewFilesNeedNoStamp)
{
    TempFolder folder;
    std::string path = folder.file("t.md");
    write_bytes(path, "same");
    auto expectation = expect_current(path);
    write_bytes(path, "same"); // a new modification time, the same bytes
    // The access time is left alone and the modification time is set to 12345 seconds after the
    // epoch, so the stamp surely differs from the expected one. The save must then pass on the
    // matching digest.
    struct timespec times[2] = { { 0, UTIME_OMIT }, { 12345, 0 } };
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    EXPECT_TRUE(write_document_file(path, text::Rope("next"), false, "LF", "UTF-8", expectation));
    EXPECT_EQ(read_bytes(path), "next");

    std::string fresh = folder.file("fresh.md");
    EXPECT_TRUE(write_document_file(fresh, text::Rope("x"), false, "LF", "UTF-8", {}));
    // A file that appeared where none was expected is not overwritten.
    auto again = write_document_file(fresh, text::Rope("y"), false, "LF", "UTF-8", {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), ErrorKind::Conflict);
}

TEST(Writing, PermissionsOfTheTargetAreKept)
{
    TempFolder folder;
    std::string path = folder.file("p.sh");
    write_bytes(path, "old");
    ::chmod(path.c_str(), 0750);
    ASSERT_TRUE(write_text_file(path, text::Rope("new"), false, "LF", "UTF-8"));
    struct stat st;
    ::stat(path.c_str(), &st);
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// Root saving another user's file leaves it theirs: owner, group and mode as they were.
TEST(Writing, OwnerAndGroupOfTheTargetAreKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempFolder folder;
    std::string path = folder.file("theirs.md");
    write_bytes(path, "old");
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ::chmod(path.c_str(), 0600);
    // A new file created by root would belong to root, so a save that replaces the target has to
    // carry owner and group over.
    ASSERT_TRUE(write_text_file(path, text::Rope("new"), false, "LF", "UTF-8"));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_bytes(path), "new");
}

TEST(ConflictLog, TrimmedToItsLastLinesAndOneEntryPerLine)
{
    TempFolder folder;
    std::string log = folder.file("conflicts.log");
    std::string old;
    // Lines are 51 to 54 bytes long, so passing 70000 bytes takes 1317 entries, far more than the
    // 200 lines that remain.
    for (int i = 0; old.size() < 70000; ++i)
        old += "2026-01-01T00:00:00.000Z Save conflict old entry " + std::to_string(i) + "\n";
    write_bytes(log, old);
    // The line feed inside the path must become a space, or this one entry would take up two
    // lines.
    append_conflict_log(log, "Save conflict before writing for /a\nb.md: expected none, found none; no digest to compare");
    std::string now = read_bytes(log);
    EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 200);
    EXPECT_NE(now.find("for /a b.md"), std::string::npos);
    // The search starts at size - 2 to skip the final line feed, so it finds the one before the
    // last line; the 24 characters after it are the new entry's time stamp.
    std::string stamp = now.substr(now.rfind('\n', now.size() - 2) + 1, 24);
    EXPECT_EQ(stamp.size(), 24u);
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp.back(), 'Z');
}

TEST(SmallWriters, AtomicStateFilesAndCopies)
{
    TempFolder folder;
    ASSERT_TRUE(write_file_atomically(folder.file("state/deep"), "s.json", "{}"));
    EXPECT_EQ(read_bytes(folder.file("state/deep/s.json")), "{}");

    std::string source = folder.file("src.md");
    write_bytes(source, std::string(20000, 'c'));
    // Set after writing, since writing would renew the modification time. The first value is the
    // access time, the second the modification time.
    struct timespec times[2] = { { 1000, 0 }, { 2000, 5 } };
    ::utimensat(AT_FDCWD, source.c_str(), times, 0);
    ASSERT_TRUE(copy_file_keeping_times(source, folder.file("copy.md")));
    EXPECT_EQ(read_bytes(folder.file("copy.md")), std::string(20000, 'c'));
    struct stat st;
    ::stat(folder.file("copy.md").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 2000);
    // The name is already taken, so a second copy must fail and leave the existing file in place.
    auto taken = copy_file_keeping_times(source, folder.file("copy.md"));
    ASSERT_FALSE(taken);
    EXPECT_EQ(read_bytes(folder.file("copy.md")), std::string(20000, 'c'));

    auto digest = file_digest(source);
    ASSERT_TRUE(digest);
    EXPECT_EQ(**digest, text::sha256_hex(std::string(20000, 'c')));
}
