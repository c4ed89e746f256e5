#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_reader.h"

// The strict reading of a provider's event records, shared by the adapters: a named
// key given twice, a value of the wrong type or text after the value makes the whole
// event unreadable; keys a record does not name are skipped whatever they hold.
namespace kavelu::ai::strict {

using json::Reader;

/// The reading of a chunk fails for any reason: the stream is not what it should be.
struct Unreadable {};
template<typename T>
using Read = std::expected<T, Unreadable>;

#define STRICT_READ(expression)                                        \
    ({                                                          \
        auto&& kavelu_strict_read_ = (expression);              \
        if (!kavelu_strict_read_)                               \
            return std::unexpected(Unreadable {});              \
        std::move(kavelu_strict_read_).value();                 \
    })

inline bool at_null(Reader& reader) { return reader.peek() == 'n'; }

inline Read<void> read_null(Reader& reader)
{
    reader.consume();
    STRICT_READ(reader.read_literal_rest("ull"));
    return {};
}

/// A text member where null means absent.
inline Read<std::optional<std::string>> read_optional_text(Reader& reader)
{
    if (at_null(reader)) {
        STRICT_READ(read_null(reader));
        return std::nullopt;
    }
    if (reader.peek() != '"')
        return std::unexpected(Unreadable {});
    std::string scratch;
    return std::string(STRICT_READ(reader.read_string(scratch)));
}

/// Any value, present unless null.
inline Read<bool> read_presence(Reader& reader)
{
    if (at_null(reader)) {
        STRICT_READ(read_null(reader));
        return false;
    }
    STRICT_READ(reader.skip_value());
    return true;
}

/// Walks an object's members, calling `member`(key) for each; `member` reads the
/// value. A key among `listed` that comes twice makes the object unreadable.
template<typename Member>
Read<void> read_object(Reader& reader, std::initializer_list<std::string_view> listed, Member&& member)
{
    if (reader.peek() != '{')
        return std::unexpected(Unreadable {});
    STRICT_READ(reader.open_container());
    unsigned seen = 0;
    bool first = true;
    std::string scratch;
    while (STRICT_READ(reader.next_key(first))) {
        std::string key(STRICT_READ(reader.read_string(scratch)));
        STRICT_READ(reader.read_colon());
        unsigned bit = 1;
        bool known = false;
        for (std::string_view name : listed) {
            if (name == key) {
                if (seen & bit)
                    return std::unexpected(Unreadable {});
                seen |= bit;
                known = true;
            }
            bit <<= 1;
        }
        if (known)
            STRICT_READ(member(key));
        else
            STRICT_READ(reader.skip_value());
    }
    STRICT_READ(reader.finish_object());
    return {};
}

/// A boolean member where null is unreadable.
inline Read<bool> read_boolean(Reader& reader)
{
    auto c = reader.peek();
    if (c == 't') {
        reader.consume();
        STRICT_READ(reader.read_literal_rest("rue"));
        return true;
    }
    if (c == 'f') {
        reader.consume();
        STRICT_READ(reader.read_literal_rest("alse"));
        return false;
    }
    return std::unexpected(Unreadable {});
}

/// Walks an array, calling `element`() for each; `element` reads the value.
template<typename Element>
Read<void> read_array(Reader& reader, Element&& element)
{
    if (reader.peek() != '[')
        return std::unexpected(Unreadable {});
    STRICT_READ(reader.open_container());
    bool first = true;
    while (STRICT_READ(reader.next_element(first)))
        STRICT_READ(element());
    STRICT_READ(reader.finish_array());
    return {};
}

}
