#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/codecs.h"

namespace kavelu::records {

/// Declares a closed enumeration whose members are 0, 1, … in declared order:
///   static constexpr std::array<std::string_view, N> names;   the exact texts
template<typename E>
struct EnumTraits;

template<typename E>
concept DeclaredEnum = std::is_enum_v<E> && requires { EnumTraits<E>::names; };

/// The exact text of a member.
template<DeclaredEnum E>
constexpr std::string_view enum_name(E value)
{
    return EnumTraits<E>::names[static_cast<std::size_t>(value)];
}

/// The member whose text is exactly `text`: no trimming, folding or alias.
template<DeclaredEnum E>
constexpr std::optional<E> enum_from_name(std::string_view text)
{
    const auto& names = EnumTraits<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

/// The start of an externally tagged variant in stored text: its name as a string, or
/// the one key of an object (`in_object`), the reader then left before the colon.
struct VariantHead {
    std::string_view name;
    bool in_object = false;
};

inline Expected<VariantHead> read_variant_head(Reader& reader, std::string& scratch)
{
    auto c = reader.peek();
    if (!c)
        return std::unexpected(reader.peek_failure("EOF while parsing a value"));
    if (*c == '"')
        return VariantHead { TRY(reader.read_string(scratch)), false };
    if (*c != '{')
        return std::unexpected(reader.peek_failure("expected value"));
    TRY(reader.open_container());
    auto key_start = reader.peek();
    if (!key_start)
        return std::unexpected(reader.peek_failure("EOF while parsing a value"));
    if (*key_start != '"')
        return std::unexpected(invalid_type_in_text(reader, "variant identifier"));
    return VariantHead { TRY(reader.read_string(scratch)), true };
}

/// The unit (`null`) an object-form variant without data holds.
inline Expected<void> read_variant_unit(Reader& reader)
{
    auto unit = reader.peek();
    if (!unit)
        return std::unexpected(reader.peek_failure("EOF while parsing a value"));
    if (*unit != 'n')
        return std::unexpected(invalid_type_in_text(reader, "unit"));
    reader.consume();
    TRY(reader.read_literal_rest("ull"));
    return {};
}

/// The `}` that ends an object-form variant after its value.
inline Expected<void> close_variant(Reader& reader)
{
    auto close = reader.peek();
    if (!close)
        return std::unexpected(reader.failure("EOF while parsing an object"));
    if (*close != '}')
        return std::unexpected(reader.failure("expected value"));
    reader.consume();
    reader.close_container();
    return {};
}

/// An enumeration, read from its name as a string or as an object of one key whose
/// value is a unit (null; an empty object too in the buffered form), and written as
/// its name.
template<DeclaredEnum E>
struct Enum {
    using Value = E;

    static Expected<E> from_name(std::string_view text, auto&& fail)
    {
        if (auto member = enum_from_name<E>(text))
            return *member;
        return std::unexpected(fail(unknown_variant(text, EnumTraits<E>::names)));
    }

    static Expected<E> read(Reader& reader)
    {
        auto placed = [&](std::string message) { return reader.failure(std::move(message)); };
        std::string scratch;
        auto head = TRY(read_variant_head(reader, scratch));
        E member = TRY(from_name(head.name, placed));
        if (!head.in_object)
            return member;
        TRY(reader.read_colon());
        TRY(read_variant_unit(reader));
        TRY(close_variant(reader));
        return member;
    }

    static Expected<E> read(const nlohmann::json& value, Surplus)
    {
        if (value.is_string())
            return from_name(value.get_ref<const std::string&>(), unplaced);
        if (!value.is_object())
            return std::unexpected(unplaced(invalid_type(found_value_text(value), "string or map")));
        if (value.size() != 1)
            return std::unexpected(unplaced(invalid_value("map", "map with a single key")));
        auto entry = value.begin();
        E member = TRY(from_name(entry.key(), unplaced));
        const auto& unit = entry.value();
        if (!unit.is_null() && !(unit.is_object() && unit.empty()))
            return std::unexpected(unplaced(invalid_type(found_value_text(unit), "unit")));
        return member;
    }

    static Expected<OrderedJson> write(E value) { return OrderedJson(std::string(enum_name(value))); }
};

template<DeclaredEnum E>
struct CodecFor<E> {
    using type = Enum<E>;
};

}
