#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "text/rope.h"

namespace kavelu::filesystem {

/// No digest is kept for a file larger than this.
constexpr std::uint64_t DigestLimit = 33554432;

/// A text file as an open document needs it.
struct ReadFile {
    /// UTF-8 with every CR LF turned into LF (a lone CR stays), no byte-order mark.
    text::Rope text;
    /// The WHATWG name of the file's encoding.
    std::string encoding = "UTF-8";
    bool bom = false;
    /// "CRLF" when the file held at least one CR LF pair, else "LF".
    std::string eol = "LF";
    /// SHA-256 of the file's bytes, for a file of at most `DigestLimit` bytes.
    std::optional<std::string> digest;
};

/// Reads and decodes a text file. A UTF-8 file is read once, its digest and rope
/// built in the same pass; other files are read whole and decoded by detection.
/// Fails with `Io` (the system's text) or "backend.notText" {`name`}.
Result<ReadFile> read_document_file(const std::string& path);

/// The "backend.notText" error naming the path's last component.
Error not_text_error(const std::string& path);

/// Builds a rope from UTF-8 text, turning every CR LF into LF; tells whether any was.
text::Rope rope_with_lf(std::string_view utf8, bool& had_crlf);

}
