/*
 * Saves documents and other files so that a reader finds either the old content or the new one
 * under the target's name, never a part. A save writes to a temporary file in the target's folder,
 * syncs it, checks that the target is still what the caller expects, and renames it into place. A
 * ledger folder, when set, names each temporary file while it exists, so that
 * remove_interrupted_writes can clear what a killed process left. The ledger folder and the write
 * hook are shared by the process, each behind its own lock.
 */
#include "filesystem/file_writer.h"

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <sys/random.h>

#include "filesystem/conflict_log.h"
#include "filesystem/paths.h"
#include "filesystem/read_document_file.h"
#include "filesystem/read_only.h"
#include "filesystem/regular_file.h"
#include "text/encoding.h"
#include "text/sha256.h"

namespace kavelu::filesystem {

namespace {

// Output is gathered into large blocks before each write: fewer system calls, same
// bytes.
constexpr std::size_t WriteBuffer = 1 << 18;
// Six characters out of 62 allow about 56.8 billion names, so a second attempt is rarely needed.
constexpr int TemporaryNameAttempts = 65536;
constexpr int ReplaceAttempts = 10;
constexpr auto ReplaceWait = std::chrono::milliseconds(100);

std::mutex hook_lock;
std::function<Result<void>(WriteStep, const std::string&)> write_hook;

// The hook is copied under the lock and called outside it, so a hook may itself call
// set_write_hook without blocking. An error from the hook ends the save at that step.
Result<void> run_hook(WriteStep step, const std::string& temporary)
{
    std::function<Result<void>(WriteStep, const std::string&)> hook;
    {
        std::lock_guard guard(hook_lock);
        hook = write_hook;
    }
    if (hook)
        return hook(step, temporary);
    return {};
}

Error invalid_path()
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.path"));
}

std::mutex ledger_lock;
// While this is empty, temporary files are written without being noted.
std::optional<std::string> ledger_folder;

std::optional<std::string> current_ledger()
{
    std::lock_guard guard(ledger_lock);
    return ledger_folder;
}

// Must match the names that TemporaryFile::create makes: ".tmp" and six characters, ten in all. If
// the two drift apart, leftovers are no longer removed.
bool is_temporary_name(std::string_view name)
{
    if (name.size() != 10 || !name.starts_with(".tmp"))
        return false;
    for (char c : name.substr(4)) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// The ledger's entry for one temporary file: named by the digest of its path, holding the path.
std::string ledger_entry(const std::string& ledger, const std::string& path) { return ledger + "/" + text::sha256_hex(path); }

// A temporary file that removes itself unless it was moved into place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    // Two copies would close the same descriptor and remove the same file, so copying is ruled
    // out.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.empty() && !m_kept)
            ::unlink(m_path.c_str());
        // Comes after the file is removed: a process killed between the two steps leaves an entry
        // without a file, not a file without an entry.
        forget();
    }

    // Creates ".tmp" and six random letters or digits in the folder, a name not taken.
    Result<void> create(const std::string& folder)
    {
        static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
            unsigned char random[6];
            if (getrandom(random, sizeof random, 0) != sizeof random)
                return fail(Error::io_from_errno(errno));
            std::string name = ".tmp";
            // The remainder wraps around the alphabet: 61 gives '9' and 62 gives 'A' again. That a
            // name is new rests on O_EXCL below, not on the random bytes.
            for (unsigned char r : random)
                name += Alphabet[r % 62];
            std::string path = folder == "/" ? "/" + name : folder + "/" + name;
            // Noted before it exists: a write killed at any moment after this leaves
            // an entry that names it.
            note(path);
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_fd = fd;
                m_path = std::move(path);
                return {};
            }
            // Saved at once, because the unlink inside forget() can change errno. Only a taken
            // name leads to another attempt.
            int error = errno;
            forget();
            if (error != EEXIST)
                return fail(Error::io_from_errno(error));
        }
        return fail(Error::io("no free name for a temporary file in " + folder));
    }

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    Result<void> close()
    {
        int fd = m_fd;
        // Cleared before closing, so the destructor cannot close the number again after another
        // thread has been given it for a different file.
        m_fd = -1;
        if (fd >= 0 && ::close(fd) != 0)
            return fail(Error::io_from_errno(errno));
        return {};
    }
    // To be called only once the file has been renamed into place; from then on the destructor
    // leaves the path alone.
    void keep()
    {
        m_kept = true;
        forget();
    }

private:
    // Trouble with the ledger does not stop the write; the file merely goes unnoted. An entry that
    // could not be written in full is removed, since it would name a wrong path.
    void note(const std::string& path)
    {
        auto ledger = current_ledger();
        if (!ledger)
            return;
        m_entry = ledger_entry(*ledger, path);
        int fd = ::open(m_entry.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_entry.clear();
            return;
        }
        bool written = write_all(fd, path).has_value();
        ::close(fd);
        if (!written)
            forget();
    }

    void forget()
    {
        if (!m_entry.empty())
            ::unlink(m_entry.c_str());
        m_entry.clear();
    }

    std::string m_entry;
    int m_fd = -1;
    std::string m_path;
    bool m_kept = false;
};

}

// A single write may take only part of the bytes, so the loop goes on with the rest until none is
// left. A call interrupted by a signal is repeated.
Result<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(Error::io_from_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

namespace {

// Feeds the running digest and the buffer, writing whole buffers out.
class HashingWriter {
public:
    HashingWriter(int fd, bool hashing) : m_fd(fd), m_hashing(hashing) { m_buffer.reserve(WriteBuffer); }

    Result<void> write_and_hash(std::string_view bytes)
    {
        // The digest covers the encoded bytes, with byte order mark and line ends, so it equals
        // what file_digest reads from the finished file.
        if (m_hashing)
            m_sha.update(bytes);
        // What is buffered must go out before a large block is written directly, or the order
        // would break. With 200000 bytes held, 100000 more cause a flush and are then buffered; a
        // block of 300000 bypasses the buffer.
        if (m_buffer.size() + bytes.size() > WriteBuffer)
            TRY(flush());
        if (bytes.size() >= WriteBuffer)
            return write_all(m_fd, bytes);
        m_buffer.append(bytes);
        return {};
    }

    Result<void> flush()
    {
        TRY(write_all(m_fd, m_buffer));
        m_buffer.clear();
        return {};
    }

    // Complete once the last bytes have gone through write_and_hash, flushed or not. There is none
    // when hashing is off.
    std::optional<std::string> digest() { return m_hashing ? std::optional(m_sha.hex_digest()) : std::nullopt; }

private:
    int m_fd;
    bool m_hashing;
    text::Sha256 m_sha;
    std::string m_buffer;
};

// The file that replaces the target keeps the target's owner and group where this
// process may give them: root saving another user's file must not take it from them,
// and a writer may keep a group of theirs. What the process may not do leaves the
// temporary file as it was made; its mode still follows the target's.
void keep_owner(int fd, const struct stat& target)
{
    if (target.st_uid == ::geteuid() && target.st_gid == ::getegid())
        return;
    // When the owner may not be changed, the group is tried alone; -1 leaves the owner as it is.
    if (::fchown(fd, target.st_uid, target.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), target.st_gid);
}

bool worth_another_attempt(int error) { return error == EBUSY || error == EACCES || error == EPERM || error == ETXTBSY; }

// Permission errors are retried as well, but only EBUSY and ETXTBSY are reported as a busy file.
Error file_busy_error(const std::string& target, int error)
{
    if (error == EBUSY || error == ETXTBSY)
        return Error::localized(LocalizedMessage("backend.fileBusy").message_with_path(target));
    return Error::io_from_errno(error);
}

// Returns at once on errors that waiting does not help, such as a missing folder. The error
// reported is that of the last attempt.
Result<void> retry_replace_file(const std::string& temporary, const std::string& target)
{
    int error = 0;
    for (int attempt = 0; attempt < ReplaceAttempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(ReplaceWait);
        if (::rename(temporary.c_str(), target.c_str()) == 0)
            return {};
        error = errno;
        if (!worth_another_attempt(error))
            break;
    }
    return fail(file_busy_error(target, error));
}

// Syncing the file does not cover its name in the folder; without this step a power loss could
// undo the rename.
Result<void> sync_folder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(Error::io_from_errno(errno));
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename is then as durable as they make it.
    if (result != 0 && error != EINVAL && error != EROFS)
        return fail(Error::io_from_errno(error));
    return {};
}

// The rope's pieces go through one encoder in order, and its finish() must follow the last piece,
// since an encoder may still hold output back.
Result<void> write_text_pieces(HashingWriter& out, const text::Rope& rope, bool bom, bool crlf, text::Encoder& encoder)
{
    std::string encoded;
    auto put = [&](std::string_view utf8) -> Result<void> {
        encoded.clear();
        TRY(encoder.encode(utf8, encoded));
        return out.write_and_hash(encoded);
    };
    // The mark is passed in as UTF-8 and encoded like the text, so that it comes out in the
    // encoding of the file.
    if (bom)
        TRY(put("\xEF\xBB\xBF"));
    Result<void> status;
    std::string converted;
    rope.for_each_piece([&](std::string_view piece) {
        // The walk is not stopped from here, so after the first failure the remaining pieces are
        // skipped and that failure is the one returned.
        if (!status)
            return;
        // Every LF gets a CR in front, whatever precedes it, so the rope is expected to hold bare
        // LF. "a\nb" becomes "a\r\nb"; a piece without a line end is passed on without a copy.
        if (crlf && piece.find('\n') != std::string_view::npos) {
            converted.clear();
            for (char c : piece) {
                if (c == '\n')
                    converted += '\r';
                converted += c;
            }
            status = put(converted);
        } else {
            status = put(piece);
        }
    });
    TRY(std::move(status));
    encoded.clear();
    TRY(encoder.finish(encoded));
    return out.write_and_hash(encoded);
}

}

void set_temporary_ledger(std::optional<std::string> folder)
{
    // Only the last level is created, and a failure, such as a folder that already exists, is
    // ignored.
    if (folder)
        ::mkdir(folder->c_str(), 0700);
    std::lock_guard guard(ledger_lock);
    ledger_folder = std::move(folder);
}

// Must run while no write is using this ledger: an entry of a running write looks just like a
// leftover, and its temporary file would be removed. The result counts temporary files, not
// entries.
std::size_t remove_interrupted_writes(const std::string& folder)
{
    std::size_t removed = 0;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return 0;
    // The names are collected first, so that the folder is not changed while it is being listed.
    std::vector<std::string> entries;
    while (struct dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            entries.push_back(folder + "/" + std::string(name));
    }
    ::closedir(listing);
    // Each entry is dropped in the end, even if its file is gone, as it is when the process was
    // killed right after the rename.
    for (const auto& entry : entries) {
        std::ifstream in(entry, std::ios::binary);
        std::string path((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        struct stat st;
        // Only what the program's own writes make, where the entry says it lies: never
        // a link, a folder, or a name of another pattern.
        if (!path.empty() && path.front() == '/' && is_temporary_name(file_name_of(path)) && ::lstat(path.c_str(), &st) == 0
            && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
        ::unlink(entry.c_str());
    }
    return removed;
}

void set_write_hook(std::function<Result<void>(WriteStep, const std::string&)> hook)
{
    // An empty function turns the hook off.
    std::lock_guard guard(hook_lock);
    write_hook = std::move(hook);
}

Result<std::optional<std::string>> file_digest(const std::string& path)
{
    struct stat st;
    OpenFile file = TRY(open_regular_file(path, st));
    // Above the limit the answer is a success without a digest, which callers must tell apart from
    // a failed read.
    if (static_cast<std::uint64_t>(st.st_size) > DigestLimit)
        return std::optional<std::string>();
    int fd = file.get();
    text::Sha256 sha;
    std::string block(65536, '\0');
    for (;;) {
        ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(Error::io_from_errno(errno));
        if (got == 0)
            break;
        sha.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
    return std::optional(sha.hex_digest());
}

// Equal stamps pass at once. Differing stamps still pass if the file existed then and now and its
// bytes have the expected digest, as after another program rewrote the same content. Anything else
// is logged and answered as a conflict.
Result<void> verify_written_file(const std::string& path, const DiskExpectation& expectation, std::string_view moment)
{
    std::optional<FileStamp> current;
    // A stamp that cannot be read counts as no file. If none was expected either, the two are
    // equal and the check passes.
    if (auto stamp = file_stamp(path))
        current = std::move(*stamp);
    if (current == expectation.stamp)
        return {};
    std::string reason;
    if (!expectation.digest) {
        reason = "no digest to compare";
    } else if (expectation.stamp && current) {
        auto digest = file_digest(path);
        // A file that cannot be read or is over the digest limit proves nothing and counts as
        // different.
        if (digest && *digest && **digest == *expectation.digest)
            return {};
        reason = "the bytes differ";
    } else {
        reason = "the file appeared or went away";
    }
    std::string line = "Save conflict " + std::string(moment) + " for " + path + ": expected " + stamp_text(expectation.stamp)
        + ", found " + stamp_text(current) + "; " + reason;
    std::fprintf(stderr, "%s\n", line.c_str());
    if (expectation.log)
        append_conflict_log(*expectation.log, line);
    return fail(Error::conflict());
}

Result<std::optional<std::string>> write_document_file(const std::string& target, const text::Rope& text, bool bom,
                                                       std::string_view eol, std::string_view encoding,
                                                       const DiskExpectation& expectation)
{
    // The encoding is settled first: an unknown name is refused, never replaced by UTF-8.
    auto name = text::encoding_for_label(encoding);
    if (!name)
        return fail(Error::invalid("unknown encoding: " + std::string(encoding)));
    text::Encoder encoder = TRY(text::Encoder::open(*name));

    // This one look at the target also supplies the owner and mode that the new file takes over
    // below.
    struct stat target_stat;
    bool exists = ::stat(target.c_str(), &target_stat) == 0;
    // A folder, a FIFO or a device node is never replaced by a file: the rename would
    // put a file in its place and answer success. A link is followed to what it names.
    if (exists && !S_ISREG(target_stat.st_mode))
        return fail(not_regular_file_error(target));
    // The first check finds a conflict before anything is written to the folder.
    TRY(verify_written_file(target, expectation, "before writing"));
    bool read_only = exists && is_read_only_file(target, target_stat);
    if (read_only)
        return fail(Error::localized(LocalizedMessage("backend.readonlyFile").message_with_path(target)));
    auto folder = parent_of(target);
    if (!folder)
        return fail(invalid_path());

    TemporaryFile temporary;
    // In the target's own folder, because a rename cannot cross file systems.
    TRY(temporary.create(*folder));
    if (exists)
        keep_owner(temporary.fd(), target_stat);
    // Comes after keep_owner, because a change of owner can clear the set-id bits. Unlike the mode
    // given to open, this one is not cut by the umask.
    if (exists && ::fchmod(temporary.fd(), target_stat.st_mode & 07777) != 0)
        return fail(Error::io_from_errno(errno));
    TRY(run_hook(WriteStep::BeforeWriting, temporary.path()));

    HashingWriter out(temporary.fd(), text.byte_length() <= DigestLimit);
    // Any value other than "CRLF" leaves the line ends as LF.
    TRY(write_text_pieces(out, text, bom, eol == "CRLF", encoder));
    TRY(out.flush());
    // The bytes must be on disk before the rename, or a crash could leave the target's name on an
    // empty or partial file.
    if (::fsync(temporary.fd()) != 0)
        return fail(Error::io_from_errno(errno));
    TRY(temporary.close());

    TRY(run_hook(WriteStep::BeforeSecondCheck, temporary.path()));
    // Writing can take a while, so the target is checked again just before it is replaced. On a
    // conflict the destructor removes the temporary file.
    TRY(verify_written_file(target, expectation, "before replacing"));
    TRY(run_hook(WriteStep::BeforeReplacing, temporary.path()));
    TRY(retry_replace_file(temporary.path(), target));
    // Comes before the folder sync, since the temporary name is already gone. If that sync fails,
    // the save answers an error although the target holds the new text.
    temporary.keep();
    TRY(sync_folder(*folder));
    return out.digest();
}

Result<std::optional<std::string>> write_text_file(const std::string& path, const text::Rope& text, bool bom,
                                                   std::string_view eol, std::string_view encoding)
{
    // Whatever lies at the path now is accepted and replaced. With no digest to fall back on, any
    // change of stamp during the write is a conflict.
    DiskExpectation expectation;
    if (auto stamp = file_stamp(path))
        expectation.stamp = std::move(*stamp);
    return write_document_file(path, text, bom, eol, encoding, expectation);
}

Result<std::optional<std::string>> write_new_text_file(const std::string& path, const text::Rope& text, bool bom)
{
    // A file that already exists at the path is replaced as well.
    return write_text_file(path, text, bom, "LF", "UTF-8");
}

namespace {

// Creates missing parents first: for "/a/b/c" with only "/a" present it makes "/a/b", then
// "/a/b/c". A folder that appears between the check and the mkdir is accepted.
Result<void> make_folders(const std::string& folder)
{
    if (folder.empty())
        return {};
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0)
        return {};
    if (auto parent = parent_of(folder); parent && *parent != folder)
        TRY(make_folders(*parent));
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return fail(Error::io_from_errno(errno));
    return {};
}

}

// Replaces any file of that name without a conflict check and without syncing to disk. The new
// file has the mode of a newly created one, not that of the file it replaces.
Result<void> write_file_atomically(const std::string& folder, std::string_view name, std::string_view bytes)
{
    TRY(make_folders(folder));
    TemporaryFile temporary;
    TRY(temporary.create(folder));
    TRY(write_all(temporary.fd(), bytes));
    TRY(temporary.close());
    std::string target = folder + "/" + std::string(name);
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        return fail(Error::io_from_errno(errno));
    temporary.keep();
    return {};
}

Result<void> copy_file_keeping_times(const std::string& source, const std::string& target, std::optional<mode_t> mode)
{
    struct stat st;
    OpenFile source_file = TRY(open_regular_file(source, st));
    int in = source_file.get();
    mode_t permissions = mode ? *mode : st.st_mode & 07777;
    // The target must not exist yet, so the unlink on failure below removes only a file this call
    // created.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (out < 0)
        return fail(Error::io_from_errno(errno));
    auto copy = [&]() -> Result<void> {
        // The umask may have cut the mode given to open, so it is set again in full.
        if (::fchmod(out, permissions) != 0)
            return fail(Error::io_from_errno(errno));
        std::string block(8192, '\0');
        for (;;) {
            ssize_t got = ::read(in, block.data(), block.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return fail(Error::io_from_errno(errno));
            if (got == 0)
                break;
            TRY(write_all(out, std::string_view(block.data(), static_cast<std::size_t>(got))));
        }
        const struct timespec times[2] = { st.st_atim, st.st_mtim };
        // The times are set after the last write, which would otherwise change them, and before
        // the sync that stores them.
        if (::futimens(out, times) != 0 || ::fsync(out) != 0)
            return fail(Error::io_from_errno(errno));
        return {};
    };
    auto result = copy();
    // A failed close can report a late write error; it counts only if the copy had succeeded, so
    // the first error is kept.
    if (::close(out) != 0 && result)
        result = fail(Error::io_from_errno(errno));
    if (!result)
        ::unlink(target.c_str());
    return result;
}

}
