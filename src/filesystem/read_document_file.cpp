#include "filesystem/read_document_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/utf8.h"
#include "filesystem/parted_utf8_read.h"
#include "filesystem/paths.h"
#include "filesystem/regular_file.h"
#include "text/encoding_detection.h"
#include "text/sha256.h"

namespace kavelu::filesystem {

namespace {

// Reads are made in large blocks: the bytes are handled piece by piece whatever the
// block, and fewer system calls keep a 200 MiB file cheap.
constexpr std::size_t ReadBlock = 1 << 20;
// Below this a thread costs more than the digest it would take aside.
constexpr std::size_t ParallelDigestSize = 1 << 20;

Result<std::size_t> read_some(int fd, char* buffer, std::size_t size)
{
    for (;;) {
        ssize_t got = ::read(fd, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return fail(Error::io_from_errno(errno));
    }
}

Result<std::size_t> read_full(int fd, char* buffer, std::size_t size)
{
    std::size_t total = 0;
    while (total < size) {
        std::size_t got = TRY(read_some(fd, buffer + total, size - total));
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

// Appends UTF-8 to a rope under construction with CR LF turned into LF; a CR at the
// end of one piece waits to see whether the next begins with LF.
class LineEndFolder {
public:
    explicit LineEndFolder(text::Rope::Builder& builder) : m_builder(builder) { }

    void feed(std::string_view piece)
    {
        if (piece.empty())
            return;
        if (m_pending_cr) {
            m_pending_cr = false;
            if (piece.front() == '\n')
                m_crlf = true;
            else
                m_builder.append("\r");
        }
        std::size_t at = 0;
        for (;;) {
            std::size_t cr = piece.find('\r', at);
            if (cr == std::string_view::npos) {
                m_builder.append(piece.substr(at));
                return;
            }
            if (cr + 1 == piece.size()) {
                m_builder.append(piece.substr(at, cr - at));
                m_pending_cr = true;
                return;
            }
            if (piece[cr + 1] == '\n') {
                m_builder.append(piece.substr(at, cr - at));
                m_crlf = true;
                at = cr + 1;
            } else {
                m_builder.append(piece.substr(at, cr + 1 - at));
                at = cr + 1;
            }
        }
    }

    /// Forgets everything fed, as when starting afresh.
    void reset()
    {
        m_pending_cr = false;
        m_crlf = false;
    }

    bool finish()
    {
        if (m_pending_cr)
            m_builder.append("\r");
        m_pending_cr = false;
        return m_crlf;
    }

private:
    text::Rope::Builder& m_builder;
    bool m_pending_cr = false;
    bool m_crlf = false;
};

struct Utf8Pass {
    text::Rope text;
    bool crlf = false;
    std::optional<std::string> digest;
};

// The streaming pass: the sample, then the rest of the file, hashed and checked as
// they come. None when the bytes are not UTF-8.
Result<std::optional<Utf8Pass>> read_utf8_into_rope(int fd, std::string_view sample, bool hash)
{
    text::Sha256 sha;
    text::Rope::Builder builder;
    LineEndFolder folder(builder);
    std::string carry;
    std::string block(ReadBlock, '\0');
    // An incomplete character at the end of one block is finished with the first
    // bytes of the next; everything else is checked where it lies.
    auto take = [&](std::string_view bytes, bool at_end) -> bool {
        if (hash)
            sha.update(bytes);
        while (!carry.empty() && !bytes.empty()) {
            carry += bytes.front();
            bytes.remove_prefix(1);
            bool invalid = false;
            std::size_t valid = text::valid_utf8_prefix(carry, invalid);
            if (invalid)
                return false;
            if (valid == carry.size()) {
                folder.feed(carry);
                carry.clear();
            }
        }
        bool invalid = false;
        std::size_t valid = text::valid_utf8_prefix(bytes, invalid);
        if (invalid)
            return false;
        folder.feed(bytes.substr(0, valid));
        carry.append(bytes.substr(valid));
        return !(at_end && !carry.empty());
    };
    if (!take(sample, false))
        return std::optional<Utf8Pass>();
    for (;;) {
        std::size_t got = TRY(read_full(fd, block.data(), block.size()));
        if (got == 0)
            break;
        if (!take(std::string_view(block.data(), got), false))
            return std::optional<Utf8Pass>();
    }
    if (!take({}, true))
        return std::optional<Utf8Pass>();
    Utf8Pass pass;
    pass.crlf = folder.finish();
    pass.text = builder.finish();
    if (hash)
        pass.digest = sha.hex_digest();
    return std::optional<Utf8Pass>(std::move(pass));
}

// The digest of a file's bytes read on their own, for a file whose text is read in
// parts: the parts reach no single place where all the bytes pass in order.
Result<std::string> digest_of_file(int fd)
{
    text::Sha256 sha;
    std::string block(ReadBlock, '\0');
    for (std::uint64_t offset = 0;;) {
        ssize_t got = ::pread(fd, block.data(), block.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(Error::io_from_errno(errno));
        if (got == 0)
            return sha.hex_digest();
        sha.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
        offset += static_cast<std::uint64_t>(got);
    }
}

// A long UTF-8 file read in parts on several threads, its digest taken beside them;
// none when the bytes are not UTF-8, and the streaming pass when the file changed
// while it was read.
Result<std::optional<Utf8Pass>> read_utf8_in_parts_into_rope(int fd, std::string_view sample, std::uint64_t size, bool hash)
{
    // A legacy encoding shows in the first bytes most of the time: no threads for it.
    bool invalid = false;
    text::valid_utf8_prefix(sample, invalid);
    if (invalid)
        return std::optional<Utf8Pass>();
    Result<std::string> digest;
    std::jthread hasher;
    if (hash)
        hasher = std::jthread([&] { digest = digest_of_file(fd); });
    auto read = read_utf8_in_parts(fd, size);
    if (hasher.joinable())
        hasher.join();
    PartedRead parted = TRY(std::move(read));
    if (parted.outcome == PartedRead::Outcome::NotUtf8)
        return std::optional<Utf8Pass>();
    if (parted.outcome == PartedRead::Outcome::Changed)
        return read_utf8_into_rope(fd, sample, hash);
    Utf8Pass pass;
    pass.text = std::move(parted.text);
    pass.crlf = parted.crlf;
    if (hash)
        pass.digest = TRY(std::move(digest));
    return std::optional<Utf8Pass>(std::move(pass));
}

// Every byte of the open file from its start, read on for a file that grew.
Result<std::string> read_whole_file(int fd)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return fail(Error::io_from_errno(errno));
    std::string bytes;
    struct stat st;
    std::size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // Read straight into the string, then on in blocks for a file that grew.
    std::size_t got = 0;
    Result<void> status;
    bytes.resize_and_overwrite(expected, [&](char* data, std::size_t size) {
        auto read = read_full(fd, data, size);
        if (!read) {
            status = fail(read.error());
            return std::size_t(0);
        }
        got = *read;
        return got;
    });
    TRY(std::move(status));
    std::string block(ReadBlock, '\0');
    for (;;) {
        std::size_t more = TRY(read_some(fd, block.data(), block.size()));
        if (more == 0)
            break;
        bytes.append(block.data(), more);
    }
    return bytes;
}

}

Error not_text_error(const std::string& path)
{
    std::string_view name = file_name_of(path);
    std::string shown = name.empty() ? path : std::string(name);
    return Error::localized(LocalizedMessage("backend.notText").message_with_str("name", text::utf8_lossy(shown)));
}

text::Rope rope_with_lf(std::string_view utf8, bool& had_crlf)
{
    text::Rope::Builder builder;
    LineEndFolder folder(builder);
    folder.feed(utf8);
    had_crlf = folder.finish();
    return builder.finish();
}

Result<ReadFile> read_document_file(const std::string& path)
{
    struct stat st;
    OpenFile file = TRY(open_regular_file(path, st));
    int fd = file.get();
    auto size = static_cast<std::uint64_t>(st.st_size);
    bool hash = size <= DigestLimit;
    std::string sample(text::SampleSize, '\0');
    sample.resize(TRY(read_full(fd, sample.data(), sample.size())));

    ReadFile result;
    text::SampleKind kind = text::classify_sample(sample);
    bool utf16 = kind != text::SampleKind::Utf8Mark && kind != text::SampleKind::Other;
    if (!utf16) {
        std::string_view tested = sample;
        if (kind == text::SampleKind::Utf8Mark)
            tested.remove_prefix(3);
        if (text::looks_binary(tested))
            return fail(not_text_error(path));
        auto pass = TRY(size >= PartedReadSize ? read_utf8_in_parts_into_rope(fd, sample, size, hash) : read_utf8_into_rope(fd, sample, hash));
        if (pass) {
            result.text = std::move(pass->text);
            result.digest = std::move(pass->digest);
            result.eol = pass->crlf ? "CRLF" : "LF";
            if (result.text.byte_length() >= 3 && result.text.substring(0, 3) == "\xEF\xBB\xBF") {
                result.text.replace_bytes(0, 3, "");
                result.bom = true;
            }
            return result;
        }
    }
    std::string bytes = TRY(read_whole_file(fd));
    // The digest of a long file's bytes is taken on a thread of its own while they
    // are detected and decoded; both only read them.
    std::string digest;
    std::jthread hasher;
    if (hash && bytes.size() >= ParallelDigestSize)
        hasher = std::jthread([&] { digest = text::sha256_hex(bytes); });
    else if (hash)
        digest = text::sha256_hex(bytes);
    text::Rope::Builder builder;
    LineEndFolder folder(builder);
    auto detected = text::detect_encoding_into(bytes, [&](std::string_view piece) { folder.feed(piece); }, [&] {
        builder = text::Rope::Builder();
        folder.reset();
    });
    if (hasher.joinable())
        hasher.join();
    if (!detected)
        return fail(not_text_error(path));
    if (hash)
        result.digest = std::move(digest);
    std::string().swap(bytes);
    result.eol = folder.finish() ? "CRLF" : "LF";
    result.text = builder.finish();
    result.bom = detected->bom;
    result.encoding = std::move(detected->encoding);
    return result;
}

}
