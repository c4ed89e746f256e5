// A file read in parts: whatever bytes lie across the seams of its chunks and of its
// threads' parts, never a crash, the verdict of a check of the whole file, and for a
// UTF-8 file its text with every CR LF folded, in a well-formed rope.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include "base/utf8.h"
#include "filesystem/parted_utf8_read.h"
#include "fuzz_checks.h"

using namespace kavelu;

namespace {

constexpr std::size_t ChunkBytes = text::ChunkBlock::SlotPayload;

std::string with_lf(std::string_view bytes)
{
    std::string out;
    std::size_t at = 0;
    for (std::size_t pair; (pair = bytes.find("\r\n", at)) != std::string_view::npos; at = pair + 1)
        out.append(bytes.substr(at, pair - at));
    out.append(bytes.substr(at));
    return out;
}

void check(int fd, const std::string& bytes, unsigned parts)
{
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        fuzzing::fault("cannot write the file");
    auto read = filesystem::read_utf8_in_parts(fd, bytes.size(), parts);
    if (!read)
        fuzzing::fault("reading failed");
    bool utf8 = text::is_valid_utf8(bytes);
    if (read->outcome != (utf8 ? filesystem::PartedRead::Outcome::Read : filesystem::PartedRead::Outcome::NotUtf8))
        fuzzing::fault("verdict differs from the whole file's");
    if (!utf8)
        return;
    std::string expected = with_lf(bytes);
    if (read->crlf != (expected.size() != bytes.size()) || read->text.to_string() != expected)
        fuzzing::fault("text differs from the file's");
    if (!read->text.structure_holds())
        fuzzing::fault("rope out of shape");
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int fd = ::memfd_create("parted", MFD_CLOEXEC);
    if (fd < 0)
        fuzzing::fault("no memory file");
    std::string_view input(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64u << 10));
    // The input across the first chunk seam, its end the file's end; in one part, and
    // in parts that begin at chunk seams inside the input.
    std::string bytes(ChunkBytes - std::min<std::size_t>(input.size(), 8), 'a');
    bytes.append(input);
    check(fd, bytes, 1);
    check(fd, bytes, 3);
    return 0;
}
