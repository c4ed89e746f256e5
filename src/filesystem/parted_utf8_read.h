#pragma once

#include <cstdint>

#include "base/result.h"
#include "text/rope.h"

namespace kavelu::filesystem {

/// Files at least this long are read in parts on several threads; below it a thread
/// costs more than it spares.
constexpr std::uint64_t PartedReadSize = 4u << 20;

/// What reading a file in parts came to.
struct PartedRead {
    enum class Outcome {
        Read,
        /// Some byte, anywhere in the file, is not well-formed UTF-8.
        NotUtf8,
        /// The file did not hold the bytes it was measured to while it was read.
        Changed,
    };
    Outcome outcome = Outcome::Read;
    /// UTF-8 with every CR LF turned into LF (a lone CR stays).
    text::Rope text;
    /// Whether the file held a CR LF pair.
    bool crlf = false;
};

/// Reads the `size` bytes of an open file straight into the slots of the rope's chunks,
/// a part of the file on each of up to eight threads: each slot is checked as UTF-8
/// where it lies and joined to the next at their seam, so the text, and the verdict on
/// a file that is not UTF-8, are those of reading it in one stream. `parts` cuts the
/// file into that many parts (at most one per chunk) instead of as many as its size and
/// the machine's cores merit. Fails with `Io`.
Result<PartedRead> read_utf8_in_parts(int fd, std::uint64_t size, unsigned parts = 0);

}
