#include "filesystem/parted_utf8_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <sys/uio.h>
#include <thread>
#include <vector>

#include "base/utf8.h"

namespace kavelu::filesystem {

namespace {

using text::ChunkBlock;
using text::Rope;

constexpr std::size_t SlotBytes = ChunkBlock::SlotPayload;
constexpr std::size_t SlotStart = ChunkBlock::SlotFront;
// Slots are read, checked and measured a group at a time, while the group's bytes are
// still in the core's cache.
constexpr std::size_t GroupSlots = 64;
// Blocks of at most 8 MiB, as the streaming builder makes.
constexpr std::size_t PartBlockSlots = 2048;
constexpr unsigned MostParts = 8;
constexpr std::uint64_t LeastPartSize = 1u << 20;
// More continuation bytes than a character has can never follow one.
constexpr std::uint8_t MostContinuations = 3;

bool is_continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }

// A slot's first bytes as read, before anything in it was folded: the continuation
// bytes that finish the character the slot before cut, and whether an LF begins it.
struct SlotHead {
    const char* bytes = nullptr;
    std::uint8_t continuations = 0;
    bool starts_with_lf = false;
};

// A slot whose text is known but for its end: the character cut there, and a CR there
// that may pair with an LF beginning the next slot.
struct OpenSlot {
    ChunkBlock* block = nullptr;
    std::size_t slot = 0;
    Rope::SlotText text;
    std::uint8_t tail = 0;

    char* bytes() const { return block->slot(slot) + text.offset; }
};

// Drops every CR that an LF follows inside the bytes; their new length.
std::size_t fold_crlf_in_place(char* bytes, std::size_t size, bool& crlf)
{
    auto* cr = static_cast<char*>(std::memchr(bytes, '\r', size));
    if (!cr)
        return size;
    std::size_t out = static_cast<std::size_t>(cr - bytes);
    for (std::size_t in = out; in < size; ++in) {
        if (bytes[in] == '\r' && in + 1 < size && bytes[in + 1] == '\n') {
            crlf = true;
            continue;
        }
        bytes[out++] = bytes[in];
    }
    return out;
}

// Checks the bytes read into a slot. The continuation bytes it begins with belong to
// the slot before and an incomplete character it ends with is finished by the next, so
// the rest is checked where it lies; false when that rest is not UTF-8.
bool open_slot(ChunkBlock& block, std::size_t slot, std::size_t size, SlotHead& head, OpenSlot& open, bool& crlf)
{
    char* bytes = block.slot(slot) + SlotStart;
    std::uint8_t continuations = 0;
    while (continuations < size && continuations <= MostContinuations && is_continuation_byte(static_cast<unsigned char>(bytes[continuations])))
        ++continuations;
    if (continuations > MostContinuations)
        return false;
    head = { bytes, continuations, size > 0 && bytes[0] == '\n' };
    std::size_t rest = size - continuations;
    bool invalid = false;
    std::size_t valid = text::valid_utf8_prefix(std::string_view(bytes + continuations, rest), invalid);
    if (invalid)
        return false;
    std::size_t length = fold_crlf_in_place(bytes + continuations, rest, crlf);
    open = { &block, slot, { static_cast<std::uint32_t>(SlotStart + continuations), static_cast<std::uint32_t>(length) },
             static_cast<std::uint8_t>(rest - valid) };
    return true;
}

// Joins a slot to the next: the character cut between them is finished in the first
// (the slot has room for it) and a CR LF pair across them folded. False when the bytes
// at the seam are not UTF-8.
bool close_slot(OpenSlot& open, const SlotHead& next, bool& crlf)
{
    if (open.tail > 0 || next.continuations > 0) {
        char joined[2 * MostContinuations + 1];
        std::size_t size = open.tail + next.continuations;
        std::memcpy(joined, open.bytes() + open.text.length - open.tail, open.tail);
        std::memcpy(joined + open.tail, next.bytes, next.continuations);
        bool invalid = false;
        if (text::valid_utf8_prefix(std::string_view(joined, size), invalid) != size)
            return false;
        std::memcpy(open.bytes() + open.text.length, next.bytes, next.continuations);
        open.text.length += next.continuations;
        open.tail = 0;
    } else if (open.text.length > 0 && open.bytes()[open.text.length - 1] == '\r' && next.starts_with_lf) {
        --open.text.length;
        crlf = true;
    }
    return true;
}

// Texts of consecutive slots of one block whose chunks are still to be made.
class ChunkRun {
public:
    void add(const OpenSlot& closed, std::vector<Rope::NodeRef>& chunks)
    {
        if (closed.block != m_block || closed.slot != m_first + m_texts.size()) {
            flush(chunks);
            m_block = closed.block;
            m_first = closed.slot;
        }
        m_texts.push_back(closed.text);
    }

    void flush(std::vector<Rope::NodeRef>& chunks)
    {
        if (m_texts.empty())
            return;
        auto made = Rope::chunks_in_slots(*m_block, m_first, m_texts);
        std::move(made.begin(), made.end(), std::back_inserter(chunks));
        m_texts.clear();
    }

private:
    ChunkBlock* m_block = nullptr;
    std::size_t m_first = 0;
    std::vector<Rope::SlotText> m_texts;
};

// Reads into the buffers from the offset until they are full or the file ends; the
// bytes read.
Result<std::size_t> read_vectors_at(int fd, iovec* vectors, int count, std::uint64_t offset)
{
    std::size_t total = 0;
    while (count > 0) {
        ssize_t got = ::preadv(fd, vectors, count, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(Error::io_from_errno(errno));
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
        auto left = static_cast<std::size_t>(got);
        while (count > 0 && left >= vectors->iov_len) {
            left -= vectors->iov_len;
            ++vectors;
            --count;
        }
        if (count > 0) {
            vectors->iov_base = static_cast<char*>(vectors->iov_base) + left;
            vectors->iov_len -= left;
        }
    }
    return total;
}

// One stretch of the file, read on a thread of its own into blocks it makes. Its first
// slot's head and its last slot stay open for the seams with the stretches around it.
struct FilePart {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::vector<ChunkBlock*> blocks;
    std::vector<Rope::NodeRef> chunks;
    SlotHead head;
    OpenSlot open;
    bool utf8 = true;
    bool complete = true;
    bool crlf = false;
    Result<void> status;
    std::exception_ptr failure;

    FilePart() = default;
    FilePart(FilePart&&) = default;
    ~FilePart()
    {
        for (ChunkBlock* block : blocks)
            block->release();
    }
};

// False when the part stopped early: bytes not UTF-8, a short read, an error.
bool read_group(int fd, FilePart& part, ChunkBlock& block, std::size_t first, std::size_t count, std::uint64_t offset, ChunkRun& run)
{
    iovec vectors[GroupSlots];
    std::size_t sizes[GroupSlots];
    std::size_t wanted = 0;
    for (std::size_t k = 0; k < count; ++k) {
        sizes[k] = static_cast<std::size_t>(std::min<std::uint64_t>(SlotBytes, part.end - offset - wanted));
        vectors[k] = { block.slot(first + k) + SlotStart, sizes[k] };
        wanted += sizes[k];
    }
    auto got = read_vectors_at(fd, vectors, static_cast<int>(count), offset);
    if (!got) {
        part.status = fail(got.error());
        return false;
    }
    if (*got < wanted) {
        part.complete = false;
        return false;
    }
    for (std::size_t k = 0; k < count; ++k) {
        SlotHead head;
        OpenSlot next;
        if (!open_slot(block, first + k, sizes[k], head, next, part.crlf)) {
            part.utf8 = false;
            return false;
        }
        if (!part.open.block) {
            part.head = head;
        } else {
            if (!close_slot(part.open, head, part.crlf)) {
                part.utf8 = false;
                return false;
            }
            run.add(part.open, part.chunks);
        }
        part.open = next;
    }
    run.flush(part.chunks);
    return true;
}

void read_part(int fd, FilePart& part)
{
    std::uint64_t slots = (part.end - part.begin + SlotBytes - 1) / SlotBytes;
    ChunkRun run;
    for (std::uint64_t done = 0; done < slots;) {
        auto in_block = static_cast<std::size_t>(std::min<std::uint64_t>(PartBlockSlots, slots - done));
        part.blocks.push_back(ChunkBlock::create(in_block));
        ChunkBlock& block = *part.blocks.back();
        for (std::size_t group = 0; group < in_block; group += GroupSlots) {
            std::size_t count = std::min(GroupSlots, in_block - group);
            if (!read_group(fd, part, block, group, count, part.begin + (done + group) * SlotBytes, run))
                return;
        }
        done += in_block;
    }
}

void read_part_caught(int fd, FilePart& part)
{
    try {
        read_part(fd, part);
    } catch (...) {
        part.failure = std::current_exception();
    }
}

std::vector<FilePart> plan_parts(std::uint64_t size, unsigned parts)
{
    if (parts == 0)
        parts = static_cast<unsigned>(std::min<std::uint64_t>(
            { MostParts, std::max(1u, std::thread::hardware_concurrency()), std::max<std::uint64_t>(1, size / LeastPartSize) }));
    // Whole slots in every part but the last.
    std::uint64_t slots = (size + SlotBytes - 1) / SlotBytes;
    std::uint64_t each = (slots + parts - 1) / parts * SlotBytes;
    std::vector<FilePart> plan;
    plan.reserve(parts);
    for (std::uint64_t begin = 0; begin < size; begin += each) {
        FilePart part;
        part.begin = begin;
        part.end = std::min(size, begin + each);
        plan.push_back(std::move(part));
    }
    return plan;
}

bool file_ends_at(int fd, std::uint64_t size)
{
    char byte;
    for (;;) {
        ssize_t got = ::pread(fd, &byte, 1, static_cast<off_t>(size));
        if (got >= 0 || errno != EINTR)
            return got == 0;
    }
}

}

Result<PartedRead> read_utf8_in_parts(int fd, std::uint64_t size, unsigned parts_wanted)
{
    PartedRead read;
    if (size == 0)
        return read;
    std::vector<FilePart> parts = plan_parts(size, parts_wanted);
    {
        std::vector<std::jthread> readers;
        for (std::size_t i = 1; i < parts.size(); ++i)
            readers.emplace_back([fd, &part = parts[i]] { read_part_caught(fd, part); });
        read_part_caught(fd, parts.front());
    }
    for (auto& part : parts) {
        if (part.failure)
            std::rethrow_exception(part.failure);
        TRY(std::move(part.status));
    }
    auto verdict = [&](PartedRead::Outcome outcome) {
        read.outcome = outcome;
        return read;
    };
    if (std::ranges::any_of(parts, [](const FilePart& part) { return !part.complete; }))
        return verdict(PartedRead::Outcome::Changed);
    if (std::ranges::any_of(parts, [](const FilePart& part) { return !part.utf8; }) || parts.front().head.continuations > 0)
        return verdict(PartedRead::Outcome::NotUtf8);
    // The seams between the parts, then the file's end, which cuts no character.
    std::vector<std::vector<Rope::NodeRef>> pieces;
    read.crlf = std::ranges::any_of(parts, [](const FilePart& part) { return part.crlf; });
    for (std::size_t i = 0; i < parts.size(); ++i) {
        OpenSlot& last = parts[i].open;
        if (i + 1 < parts.size() ? !close_slot(last, parts[i + 1].head, read.crlf) : last.tail > 0)
            return verdict(PartedRead::Outcome::NotUtf8);
        pieces.push_back(std::move(parts[i].chunks));
        pieces.push_back(Rope::chunks_in_slots(*last.block, last.slot, std::span(&last.text, 1)));
    }
    if (!file_ends_at(fd, size))
        return verdict(PartedRead::Outcome::Changed);
    read.text = Rope::from_chunks(std::move(pieces));
    return read;
}

}
