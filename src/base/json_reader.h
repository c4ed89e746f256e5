#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_failure.h"
#include "base/result.h"

namespace kavelu::json {

/// What the JSON layer's operations return: the value, or the failure with its position.
template<typename T>
using Expected = std::expected<T, Failure>;

/// Arrays and objects nest at most this deep, the outermost one counted.
inline constexpr unsigned MaximumDepth = 127;

/// A JSON number as written: non-negative integers are unsigned, negative integers
/// signed, anything with a fraction or exponent (and integers beyond 64 bits, and -0)
/// floating point.
struct Number {
    enum class Kind { Unsigned, Signed, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0;
};

/// A pull reader over JSON text: the one tokenizer behind `parse_value` and the text
/// form of every record reader. It never recurses (nesting is a counter), keeps no
/// copy of the text and reports every failure with the position at which it stopped:
/// the line (from 1) and the count of bytes consumed on that line.
///
/// The callers drive it as a grammar: `peek` for the next significant byte, then one
/// of the token readers, and the element/entry steps for arrays and objects, so that a
/// record reader sees entries in written order, repeated keys and surplus elements.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    /// Skips blanks; the next byte without consuming it, or none at the end.
    std::optional<unsigned char> peek()
    {
        skip_blanks();
        if (m_index == m_text.size())
            return std::nullopt;
        return static_cast<unsigned char>(m_text[m_index]);
    }
    void skip_blanks()
    {
        while (m_index < m_text.size()) {
            char c = m_text[m_index];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
                return;
            ++m_index;
        }
    }
    void consume() { ++m_index; }
    std::size_t index() const { return m_index; }
    std::string_view text() const { return m_text; }

    /// A failure at the reader's position: what was consumed so far.
    Failure failure(std::string message) const;
    /// A failure at the position just past the byte last peeked (capped at the end).
    Failure peek_failure(std::string message) const;

    /// At `"`: reads a string token. The view points into the text when the string
    /// holds no escape, else into `scratch`. Refuses control characters, bad escapes,
    /// unpaired surrogate escapes and bytes that are not UTF-8.
    Expected<std::string_view> read_string(std::string& scratch);
    /// At `-` or a digit: reads a number token.
    Expected<Number> read_number();
    /// After the first letter of `null`, `true` or `false` was consumed: the rest.
    Expected<void> read_literal_rest(std::string_view rest);
    /// At `[` or `{`: consumes it, refusing the 128th level.
    Expected<void> open_container();
    void close_container() { ++m_remaining_depth; }

    /// Array steps. `next_element` answers whether an element follows (then the reader
    /// stands at it); at `]` it answers false without consuming. `first` starts true.
    Expected<bool> next_element(bool& first);
    /// Object steps. `next_key` answers whether a key follows (the reader then stands
    /// at its `"`); at `}` it answers false without consuming.
    Expected<bool> next_key(bool& first);
    Expected<void> read_colon();
    /// After the elements a reader wanted: `]`, or a failure for surplus elements
    /// ("trailing characters", or "trailing comma" when `]` follows a comma).
    Expected<void> finish_array();
    /// After the entries: `}`.
    Expected<void> finish_object();
    /// After the outermost value: nothing but blanks may follow.
    Expected<void> finish_text();

    /// Reads and drops one whole value of any kind, checking it as strictly as if it
    /// were read.
    Expected<void> skip_value();

private:
    Expected<void> read_escape(std::string& out);
    Expected<void> read_unicode_escape(std::string& out);
    Expected<std::uint16_t> read_hex4();

    std::string_view m_text;
    std::size_t m_index = 0;
    unsigned m_remaining_depth = MaximumDepth + 1;
};

/// Parses one whole JSON text into a value, for request bodies. Objects hold their
/// keys in byte order, a repeated key keeping its later value; the failure carries the
/// exact message and position.
Expected<nlohmann::json> parse_value(std::string_view text);

}
