#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavelu::text {

/// How many leading bytes of a file the byte-order-mark, UTF-16 and binary tests see.
constexpr std::size_t SampleSize = 8192;

enum class SampleKind { Utf8Mark, Utf16LeMark, Utf16BeMark, Utf16Le, Utf16Be, Other };

/// What the first bytes of a file say about it: a byte-order mark, UTF-16 without a
/// mark (most 2-byte units with a zero in the same half), or neither.
SampleKind classify_sample(std::string_view sample);

/// The binary test: a NUL byte, or control bytes (other than tab, line ends and ESC)
/// making up more than one byte in twenty.
bool looks_binary(std::string_view sample);

struct DetectedText {
    /// UTF-8, the byte-order mark removed and line ends untouched.
    std::string text;
    bool bom = false;
    /// The WHATWG name ("UTF-8", "UTF-16LE", "gb18030", "Shift_JIS" …).
    std::string encoding;
};

/// Decodes a whole byte string of unknown encoding: marks, UTF-16 without a mark,
/// UTF-8, then a character-set detector. None when the bytes are not text (the binary
/// test, or a decoded text with too many replaced or control characters).
std::optional<DetectedText> detect_encoding(std::string_view bytes);

struct DetectedEncoding {
    bool bom = false;
    std::string encoding;
};

/// The same, handing the decoded text to `sink` piece by piece as it is made; when
/// the answer is none, what the sink received is to be thrown away. Given `restart`, a
/// long text may be decoded before the detector has read all of it, by what its first
/// part suggests; when the whole text suggests otherwise, `restart` is called, what
/// the sink received until then is to be thrown away, and the text comes again.
std::optional<DetectedEncoding> detect_encoding_into(std::string_view bytes, const std::function<void(std::string_view)>& sink,
                                                    const std::function<void()>& restart);

}
