#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kavelu::text {

/// The name the WHATWG Encoding Standard gives the encoding a label stands for
/// ("latin1" → "windows-1252", "utf8" → "UTF-8"), compared without regard to ASCII
/// case and surrounding white space; none for a label it does not define or one this
/// engine cannot convert ("replacement", "x-user-defined").
std::optional<std::string_view> encoding_for_label(std::string_view label);

/// The WHATWG name of what a character-set detector reported ("SHIFT_JIS",
/// "WINDOWS-1252", "ISO-8859-1" …), with GBK read as gb18030.
std::optional<std::string_view> encoding_for_detected_name(std::string_view detected);

struct DecodedText {
    std::string utf8;
    /// Malformed sequences found, each now a U+FFFD.
    std::uint64_t replacements = 0;
};

/// Receives decoded UTF-8 piece by piece (a piece may end inside a character).
using TextSink = std::function<void(std::string_view)>;

/// Decodes as `decode_text` does, handing the text to `sink` as it is made instead of
/// gathering it; answers the number of malformed sequences replaced.
Result<std::uint64_t> decode_text_into(std::string_view bytes, std::string_view encoding, const TextSink& sink);

/// Decodes bytes in the encoding with that WHATWG name, replacing each malformed
/// sequence by U+FFFD; no byte-order mark is looked for. An unknown name is `Invalid`.
Result<DecodedText> decode_text(std::string_view bytes, std::string_view encoding);

/// Turns UTF-8 into one encoding without replacement, piece by piece (a stateful
/// encoding keeps its state across pieces until `finish`).
class Encoder {
public:
    /// The encoder of a WHATWG name; an unknown name is `Invalid`.
    static Result<Encoder> open(std::string_view encoding);

    Encoder(Encoder&&) noexcept;
    Encoder& operator=(Encoder&&) noexcept;
    ~Encoder();

    /// Appends the encoded piece (whole characters) to `out`. The first character the
    /// encoding has no place for fails with "backend.unencodable" {`encoding`,
    /// `character`}.
    Result<void> encode(std::string_view utf8, std::string& out);
    /// Appends whatever a stateful encoding still owes (a shift back to ASCII).
    Result<void> finish(std::string& out);

    const std::string& name() const { return m_name; }

private:
    struct State;
    Encoder(std::string name, std::unique_ptr<State> state);
    std::string m_name;
    std::unique_ptr<State> m_state;
};

/// The "backend.unencodable" error for an encoding and a character.
Error unencodable_error(std::string_view encoding, std::string_view character);

}
