/*
 * Reads and writes typed values as JSON through codecs chosen at compile time. A codec has one
 * read over a Reader, which walks raw text and gives its failures a position, and one over a
 * parsed nlohmann::json, whose failures have none; write builds an OrderedJson. Containers such as
 * List, Map and Tuple call the codecs of their parts, and CodecFor derives the whole nest from a
 * C++ type. The first failure ends a read or write, so a caller gets a complete value or an error.
 * Callers enter through read_text, read_value, write_value and write_text.
 */
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/path_json.h"
#include "base/read_failures.h"
#include "base/result.h"
#include "base/utf8.h"

namespace kavelu::records {

using json::Expected;
using json::Failure;
using json::Reader;
using OrderedJson = nlohmann::ordered_json;

/// How a buffered array reports elements beyond the ones its reader takes: a request
/// payload says "{N} elements in sequence", an argument read straight from a parsed
/// value says "fewer elements in array".
enum class Surplus { InSequence, FewerInArray };

std::string surplus_expectation(Surplus surplus, std::size_t count);

/// A codec reads one value type in both forms and writes it:
///   static Expected<Value> read(Reader&)                        text form, positions
///   static Expected<Value> read(const nlohmann::json&, Surplus) buffered form
///   static Expected<OrderedJson> write(const Value&)
/// `CodecFor<T>::type` is the codec a field of type T gets when its declaration names
/// none; the types that share a C++ type (u64 and usize) name theirs.
template<typename T>
struct CodecFor;
template<typename T>
using codec_for = typename CodecFor<T>::type;

namespace detail {

// Narrows a number to T and tells two failures apart: a float is the wrong type, even a whole one
// such as 1.0 in a parsed value, while an integer that T cannot hold is a wrong value. For U8, 200
// passes, but 300 and -1 reach the last line.
template<typename T>
Expected<T> integer_from_number(const json::Number& number, std::string_view expected)
{
    using Kind = json::Number::Kind;
    if (number.kind == Kind::Float)
        return std::unexpected(unplaced(invalid_type(found_text(number), expected)));
    if (number.kind == Kind::Unsigned) {
        // Both sides are compared as unsigned 64-bit numbers. For I64 the limit is
        // 9223372036854775807, so one more than that is refused instead of turning negative.
        if (number.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return static_cast<T>(number.unsigned_value);
    } else if constexpr (std::is_signed_v<T>) {
        // Compiled only for a signed T. With an unsigned T a negative number falls through to the
        // failure below.
        return static_cast<T>(number.signed_value);
    }
    return std::unexpected(unplaced(invalid_value(found_text(number), expected)));
}

// Brings the number types of nlohmann::json to the same Number that the text reader yields, so one
// range check serves both forms. Anything that is not a number gives nullopt, and the codec words
// the failure.
inline std::optional<json::Number> number_of(const nlohmann::json& value)
{
    json::Number number;
    switch (value.type()) {
    case nlohmann::json::value_t::number_unsigned:
        number.kind = json::Number::Kind::Unsigned;
        number.unsigned_value = value.get<std::uint64_t>();
        return number;
    case nlohmann::json::value_t::number_integer: {
        // A value built in C++ from a signed integer has this type even when it is not negative.
        // Recasting 5 as Unsigned lets an unsigned T accept it, since integer_from_number takes
        // only that kind for such a T.
        auto integer = value.get<std::int64_t>();
        if (integer >= 0) {
            number.kind = json::Number::Kind::Unsigned;
            number.unsigned_value = static_cast<std::uint64_t>(integer);
        } else {
            number.kind = json::Number::Kind::Signed;
            number.signed_value = integer;
        }
        return number;
    }
    case nlohmann::json::value_t::number_float:
        number.kind = json::Number::Kind::Float;
        number.float_value = value.get<double>();
        return number;
    default:
        return std::nullopt;
    }
}

// Tells from the first byte whether read_number is worth calling. JSON numbers never start with
// `+` or `.`, so these are reported as a wrong type.
inline bool at_number(unsigned char c) { return c == '-' || (c >= '0' && c <= '9'); }

// Keeps the message but gives it the reader's position, which integer_from_number does not know.
// The reader has taken the number by then, so the position is the one after it.
inline Failure at_reader(Reader& reader, Failure failure)
{
    return reader.failure(std::move(failure.message));
}

}

// `Name` is a reference because a std::string_view cannot itself be a template argument. It also
// keeps codecs over one T apart: U64 and Usize are different types even where std::size_t is
// std::uint64_t.
template<typename T, const std::string_view& Name>
struct IntegerCodec {
    using Value = T;
    static constexpr const std::string_view& expected = Name;

    static Expected<T> read(Reader& reader)
    {
        auto c = reader.peek();
        if (!c)
            return std::unexpected(reader.peek_failure("EOF while parsing a value"));
        if (!detail::at_number(*c))
            return std::unexpected(invalid_type_in_text(reader, expected));
        json::Number number = TRY(reader.read_number());
        auto value = detail::integer_from_number<T>(number, expected);
        if (!value)
            return std::unexpected(detail::at_reader(reader, value.error()));
        return *value;
    }
    static Expected<T> read(const nlohmann::json& value, Surplus)
    {
        auto number = detail::number_of(value);
        if (!number)
            return std::unexpected(unplaced(invalid_type(found_value_text(value), expected)));
        return detail::integer_from_number<T>(*number, expected);
    }
    // Cannot fail, but returns an Expected like the other codecs so that containers can call any
    // of them in the same way.
    static Expected<OrderedJson> write(const T& value) { return OrderedJson(value); }
};

// Being reference template arguments, these need static storage; `inline` gives them one address
// across the program, so each codec is the same type wherever it is used.
inline constexpr std::string_view U8Name = "u8";
inline constexpr std::string_view U16Name = "u16";
inline constexpr std::string_view U32Name = "u32";
inline constexpr std::string_view U64Name = "u64";
inline constexpr std::string_view UsizeName = "usize";
inline constexpr std::string_view I64Name = "i64";
inline constexpr std::string_view F64Name = "f64";

using U8 = IntegerCodec<std::uint8_t, U8Name>;
using U16 = IntegerCodec<std::uint16_t, U16Name>;
using U32 = IntegerCodec<std::uint32_t, U32Name>;
using U64 = IntegerCodec<std::uint64_t, U64Name>;
/// Text offsets and lengths: 64 bits wide, named apart from u64 in failures.
using Usize = IntegerCodec<std::size_t, UsizeName>;
using I64 = IntegerCodec<std::int64_t, I64Name>;

// Accepts any JSON number, so 3 reads as 3.0. Integers beyond 2^53 may be rounded on the way:
// 9007199254740993 becomes 9007199254740992.
struct F64 {
    using Value = double;
    static double from_number(const json::Number& number)
    {
        switch (number.kind) {
        case json::Number::Kind::Unsigned: return static_cast<double>(number.unsigned_value);
        case json::Number::Kind::Signed: return static_cast<double>(number.signed_value);
        case json::Number::Kind::Float: break;
        }
        return number.float_value;
    }
    static Expected<double> read(Reader& reader)
    {
        auto c = reader.peek();
        if (!c)
            return std::unexpected(reader.peek_failure("EOF while parsing a value"));
        if (!detail::at_number(*c))
            return std::unexpected(invalid_type_in_text(reader, F64Name));
        return from_number(TRY(reader.read_number()));
    }
    static Expected<double> read(const nlohmann::json& value, Surplus)
    {
        auto number = detail::number_of(value);
        if (!number)
            return std::unexpected(unplaced(invalid_type(found_value_text(value), F64Name)));
        return from_number(*number);
    }
    static Expected<OrderedJson> write(double value) { return OrderedJson(value); }
};

struct Bool {
    using Value = bool;
    static Expected<bool> read(Reader& reader)
    {
        auto c = reader.peek();
        if (!c)
            return std::unexpected(reader.peek_failure("EOF while parsing a value"));
        // The first letter settles which literal is meant. After it `tru` fails in
        // read_literal_rest as a broken literal, not as a wrong type.
        if (*c == 't') {
            reader.consume();
            TRY(reader.read_literal_rest("rue"));
            return true;
        }
        if (*c == 'f') {
            reader.consume();
            TRY(reader.read_literal_rest("alse"));
            return false;
        }
        return std::unexpected(invalid_type_in_text(reader, "a boolean"));
    }
    static Expected<bool> read(const nlohmann::json& value, Surplus)
    {
        // Nothing is converted: 0, 1 and the string "true" are refused.
        if (!value.is_boolean())
            return std::unexpected(unplaced(invalid_type(found_value_text(value), "a boolean")));
        return value.get<bool>();
    }
    static Expected<OrderedJson> write(bool value) { return OrderedJson(value); }
};

/// What a path holding U+0000 is refused as: the system would read it only up to that
/// character, another path than the one sent.
inline constexpr std::string_view PathWithoutNul = "a path without NUL characters";

// Serves both plain strings and paths. A path differs in two checks: no U+0000 when read, and
// valid UTF-8 when written.
template<typename T, const std::string_view& Expectation>
struct TextCodec {
    using Value = T;
    static constexpr bool is_path = std::is_same_v<T, std::filesystem::path>;

    static Expected<T> read(Reader& reader)
    {
        auto c = reader.peek();
        if (!c)
            return std::unexpected(reader.peek_failure("EOF while parsing a value"));
        if (*c != '"')
            return std::unexpected(invalid_type_in_text(reader, Expectation));
        std::string scratch;
        std::string_view text = TRY(reader.read_string(scratch));
        // Searches the decoded text, because in JSON the character arrives as an escape. For a
        // plain string `is_path` is false and U+0000 is ordinary content.
        if (is_path && text.find('\0') != std::string_view::npos)
            return std::unexpected(reader.failure(invalid_value(found_string_text(text), PathWithoutNul)));
        // The view may point into `scratch`, which ends with this call, so the text is copied into
        // the result.
        return T(std::string(text));
    }
    static Expected<T> read(const nlohmann::json& value, Surplus)
    {
        if (!value.is_string())
            return std::unexpected(unplaced(invalid_type(found_value_text(value), Expectation)));
        const std::string& text = value.get_ref<const std::string&>();
        if (is_path && text.find('\0') != std::string::npos)
            return std::unexpected(unplaced(invalid_value(found_string_text(text), PathWithoutNul)));
        return T(text);
    }
    static Expected<OrderedJson> write(const T& value)
    {
        // This has to be `if constexpr`: std::string has no native(), so the path branch must not
        // be compiled for it.
        if constexpr (std::is_same_v<T, std::filesystem::path>) {
            // A path is kept as the bytes the system gave; only Unicode ones have a JSON form.
            const std::string& bytes = value.native();
            if (!text::is_valid_utf8(bytes))
                return std::unexpected(unplaced(std::string(PathNotUtf8)));
            return OrderedJson(bytes);
        } else {
            return OrderedJson(value);
        }
    }
};

inline constexpr std::string_view StringExpectation = "a string";
inline constexpr std::string_view PathExpectation = "path string";
using String = TextCodec<std::string, StringExpectation>;
/// A file-system path, taken as written; only one holding U+0000 is refused.
using Path = TextCodec<std::filesystem::path, PathExpectation>;

/// null (none) or a value of the inner codec.
template<typename Inner>
struct Optional {
    using Value = std::optional<typename Inner::Value>;
    static Expected<Value> read(Reader& reader)
    {
        auto c = reader.peek();
        // An `n` commits to null, since no other JSON value starts with it. At the end of the
        // input the peek is empty and the inner codec reports that.
        if (c && *c == 'n') {
            reader.consume();
            TRY(reader.read_literal_rest("ull"));
            return Value {};
        }
        return Value(TRY(Inner::read(reader)));
    }
    static Expected<Value> read(const nlohmann::json& value, Surplus surplus)
    {
        if (value.is_null())
            return Value {};
        return Value(TRY(Inner::read(value, surplus)));
    }
    static Expected<OrderedJson> write(const Value& value)
    {
        // None is written as an explicit null, which both reads above turn back into none.
        if (!value)
            return OrderedJson(nullptr);
        return Inner::write(*value);
    }
};

// A JSON array of any length, where `[]` gives an empty vector. One bad element fails the whole
// list, and the elements read before it are dropped.
template<typename Element>
struct List {
    using Value = std::vector<typename Element::Value>;
    static Expected<Value> read(Reader& reader)
    {
        auto c = reader.peek();
        if (!c)
            return std::unexpected(reader.peek_failure("EOF while parsing a value"));
        if (*c != '[')
            return std::unexpected(invalid_type_in_text(reader, "a sequence"));
        TRY(reader.open_container());
        Value list;
        bool first = true;
        while (TRY(reader.next_element(first)))
            list.push_back(TRY(Element::read(reader)));
        TRY(reader.finish_array());
        return list;
    }
    static Expected<Value> read(const nlohmann::json& value, Surplus surplus)
    {
        if (!value.is_array())
            return std::unexpected(unplaced(invalid_type(found_value_text(value), "a sequence")));
        Value list;
        // The length is known here, unlike in the text form, so the vector allocates once.
        list.reserve(value.size());
        for (const auto& element : value)
            list.push_back(TRY(Element::read(element, surplus)));
        return list;
    }
    static Expected<OrderedJson> write(const Value& list)
    {
        OrderedJson out = OrderedJson::array();
        for (const auto& element : list)
            out.push_back(TRY(Element::write(element)));
        return out;
    }
};

/// A JSON object read as an ordered map from its keys (byte order); a key written
/// twice keeps its later value.
template<typename Element>
struct Map {
    using Value = std::map<std::string, typename Element::Value>;
    static Expected<Value> read(Reader& reader)
    {
        auto c = reader.peek();
        if (!c)
            return std::unexpected(reader.peek_failure("EOF while parsing a value"));
        if (*c != '{')
            return std::unexpected(invalid_type_in_text(reader, "a map"));
        TRY(reader.open_container());
        Value map;
        bool first = true;
        std::string scratch;
        while (TRY(reader.next_key(first))) {
            // The key is copied before its value is read, because `scratch` is used again for the
            // next key.
            std::string key(TRY(reader.read_string(scratch)));
            TRY(reader.read_colon());
            // Plain insert would keep the first of two equal keys; with this `{"a":1,"a":2}` gives
            // 2.
            map.insert_or_assign(std::move(key), TRY(Element::read(reader)));
        }
        TRY(reader.finish_object());
        return map;
    }
    static Expected<Value> read(const nlohmann::json& value, Surplus surplus)
    {
        if (!value.is_object())
            return std::unexpected(unplaced(invalid_type(found_value_text(value), "a map")));
        Value map;
        // A parsed object has distinct keys and yields them in the byte order that Value uses, so
        // each belongs at the end and the hint saves the search.
        for (auto it = value.begin(); it != value.end(); ++it)
            map.emplace_hint(map.end(), it.key(), TRY(Element::read(it.value(), surplus)));
        return map;
    }
    static Expected<OrderedJson> write(const Value& map)
    {
        // The std::map yields its keys in byte order and OrderedJson keeps the order of insertion,
        // so the output follows byte order too.
        OrderedJson out = OrderedJson::object();
        for (const auto& [key, element] : map)
            out[key] = TRY(Element::write(element));
        return out;
    }
};

namespace detail {

/// Reads the `[` of a sequence of exactly `count` values in text, calling
/// `read_element(i)` for each; a short array fails naming `expectation`, surplus
/// elements fail as the JSON reader reports them.
template<typename ReadElement>
Expected<void> read_fixed_sequence(Reader& reader, std::size_t count, std::string_view expectation, ReadElement&& read_element)
{
    auto c = reader.peek();
    if (!c)
        return std::unexpected(reader.peek_failure("EOF while parsing a value"));
    if (*c != '[')
        return std::unexpected(invalid_type_in_text(reader, expectation));
    TRY(reader.open_container());
    bool first = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (!TRY(reader.next_element(first))) {
            // The array closed too early. The bracket and the nesting level are dealt with first,
            // so the failure is placed after the bracket. With a count of 3, `[1,2]` stops at i =
            // 2 and reports length 2.
            reader.consume();
            reader.close_container();
            return std::unexpected(reader.failure(invalid_length(i, expectation)));
        }
        TRY(read_element(i));
    }
    return reader.finish_array();
}

// Elements are read before a wrong length is noticed, as in the text form. For `[true]` read as
// two integers the failure is therefore about `true`, not about the missing second element.
template<typename ReadElement>
Expected<void> read_fixed_sequence(const nlohmann::json& value, std::size_t count, std::string_view expectation,
                                   Surplus surplus, ReadElement&& read_element)
{
    if (!value.is_array())
        return std::unexpected(unplaced(invalid_type(found_value_text(value), expectation)));
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= value.size())
            return std::unexpected(unplaced(invalid_length(value.size(), expectation)));
        TRY(read_element(value[i], i));
    }
    // With a count of 3 and four elements present the failure gives length 4, and `surplus`
    // chooses how the expected length is worded.
    if (value.size() > count)
        return std::unexpected(unplaced(invalid_length(value.size(), surplus_expectation(surplus, count))));
    return {};
}

std::string array_expectation(std::size_t count);
std::string tuple_expectation(std::size_t count);

}

/// "an array of length N": exactly N values of one codec.
template<typename Element, std::size_t N>
struct FixedArray {
    using Value = std::array<typename Element::Value, N>;
    static Expected<Value> read(Reader& reader)
    {
        // Filled slot by slot by the lambda below, so the element type must be default
        // constructible. A failure returns before a partly filled array can get out.
        Value array {};
        TRY(detail::read_fixed_sequence(reader, N, detail::array_expectation(N), [&](std::size_t i) -> Expected<void> {
            array[i] = TRY(Element::read(reader));
            return {};
        }));
        return array;
    }
    static Expected<Value> read(const nlohmann::json& value, Surplus surplus)
    {
        Value array {};
        TRY(detail::read_fixed_sequence(value, N, detail::array_expectation(N), surplus,
                                        [&](const nlohmann::json& element, std::size_t i) -> Expected<void> {
                                            // TRY returns from the lambda only; the outer TRY
                                            // around read_fixed_sequence carries the failure out
                                            // of this read.
                                            array[i] = TRY(Element::read(element, surplus));
                                            return {};
                                        }));
        return array;
    }
    static Expected<OrderedJson> write(const Value& array)
    {
        OrderedJson out = OrderedJson::array();
        for (const auto& element : array)
            out.push_back(TRY(Element::write(element)));
        return out;
    }
};

/// "a tuple of size N": a pair or tuple, one codec per position.
template<typename TupleType, typename... Elements>
struct Tuple {
    using Value = TupleType;
    static constexpr std::size_t Size = sizeof...(Elements);

    // Turns a run-time index into the compile-time one that std::get needs. The fold compares
    // `index` with 0, 1 and so on, calls `step` with the matching constant, and the `true` after
    // it stops the fold. For index 1 of 3, position 0 is passed over, 1 is called and 2 is never
    // tried.
    template<std::size_t... I, typename Step>
    static Expected<void> at_index(std::size_t index, std::index_sequence<I...>, Step&& step)
    {
        // Starts as success and would stay so for an index without a match. read_fixed_sequence
        // rules that out by passing only indices below Size.
        Expected<void> result;
        (void)((index == I ? (result = step(std::integral_constant<std::size_t, I> {}), true) : false) || ...);
        return result;
    }

    static Expected<Value> read(Reader& reader)
    {
        Value tuple {};
        // The outer lambda gets a plain position. The inner one gets it as a type, from which it
        // picks both the codec and the slot of the tuple, as each position may have its own.
        TRY(detail::read_fixed_sequence(reader, Size, detail::tuple_expectation(Size), [&](std::size_t i) {
            return at_index(i, std::index_sequence_for<Elements...> {}, [&](auto index) -> Expected<void> {
                using Codec = std::tuple_element_t<decltype(index)::value, std::tuple<Elements...>>;
                std::get<decltype(index)::value>(tuple) = TRY(Codec::read(reader));
                return {};
            });
        }));
        return tuple;
    }
    static Expected<Value> read(const nlohmann::json& value, Surplus surplus)
    {
        Value tuple {};
        TRY(detail::read_fixed_sequence(value, Size, detail::tuple_expectation(Size), surplus,
                                        [&](const nlohmann::json& element, std::size_t i) {
                                            return at_index(i, std::index_sequence_for<Elements...> {}, [&](auto index) -> Expected<void> {
                                                using Codec = std::tuple_element_t<decltype(index)::value, std::tuple<Elements...>>;
                                                std::get<decltype(index)::value>(tuple) = TRY(Codec::read(element, surplus));
                                                return {};
                                            });
                                        }));
        return tuple;
    }
    static Expected<OrderedJson> write(const Value& tuple)
    {
        OrderedJson out = OrderedJson::array();
        // Holds the first failure. A TRY inside the lambdas could not leave write, so the parts
        // after a failure are skipped by testing this instead.
        Expected<void> result;
        std::apply([&](const auto&... parts) {
            // `codec` is an empty type_identity tag: it lets each part travel with its codec in
            // one pack expansion, without creating a codec object.
            auto add = [&](const auto& part, auto codec) {
                if (!result)
                    return;
                auto written = decltype(codec)::type::write(part);
                if (!written)
                    result = std::unexpected(written.error());
                else
                    out.push_back(std::move(*written));
            };
            (add(parts, std::type_identity<Elements> {}), ...);
        }, tuple);
        if (!result)
            return std::unexpected(result.error());
        return out;
    }
};

// A type with no specialisation does not compile as a field unless a codec is named. The container
// entries recurse through codec_for, so std::vector<std::optional<std::uint8_t>> gets
// List<Optional<U8>>.
template<> struct CodecFor<std::uint8_t> { using type = U8; };
template<> struct CodecFor<std::uint16_t> { using type = U16; };
template<> struct CodecFor<std::uint32_t> { using type = U32; };
template<> struct CodecFor<std::uint64_t> { using type = U64; };
template<> struct CodecFor<std::int64_t> { using type = I64; };
template<> struct CodecFor<double> { using type = F64; };
template<> struct CodecFor<bool> { using type = Bool; };
template<> struct CodecFor<std::string> { using type = String; };
template<> struct CodecFor<std::filesystem::path> { using type = Path; };
template<typename T> struct CodecFor<std::optional<T>> { using type = Optional<codec_for<T>>; };
template<typename T> struct CodecFor<std::vector<T>> { using type = List<codec_for<T>>; };
// Only std::string keys are matched, as JSON object keys are strings.
template<typename T> struct CodecFor<std::map<std::string, T>> { using type = Map<codec_for<T>>; };
template<typename T, std::size_t N> struct CodecFor<std::array<T, N>> { using type = FixedArray<codec_for<T>, N>; };
// Pairs and tuples share one codec, so a std::pair<std::string, bool> is the two-element array
// `["a",true]` in JSON, not an object.
template<typename A, typename B> struct CodecFor<std::pair<A, B>> { using type = Tuple<std::pair<A, B>, codec_for<A>, codec_for<B>>; };
template<typename... T> struct CodecFor<std::tuple<T...>> { using type = Tuple<std::tuple<T...>, codec_for<T>...>; };

/// Reads one whole JSON text as a value of type T (or of the codec named): nothing but
/// blanks may follow it. Failures carry their position.
template<typename T, typename Codec = codec_for<T>>
Expected<T> read_text(std::string_view text)
{
    Reader reader(text);
    T value = TRY(Codec::read(reader));
    // Runs once the value is complete: for the text `1 2` the 1 is read without fault and the rest
    // is then refused here.
    TRY(reader.finish_text());
    return value;
}

/// Reads a value of type T from a parsed value (a request's payload). Failures have
/// no position.
template<typename T, typename Codec = codec_for<T>>
Expected<T> read_value(const nlohmann::json& value, Surplus surplus = Surplus::InSequence)
{
    // `surplus` travels down through the containers to any nested array or tuple of fixed length;
    // the scalar codecs ignore it.
    return Codec::read(value, surplus);
}

/// The JSON form of a value, records with their keys in declared order.
template<typename T, typename Codec = codec_for<T>>
Expected<OrderedJson> write_value(const T& value)
{
    return Codec::write(value);
}

/// The compact JSON text of a value, records with their keys in declared order.
template<typename T, typename Codec = codec_for<T>>
Expected<std::string> write_text(const T& value)
{
    // The whole value is built before any text is made, so a part that cannot be written, such as
    // a path that is not UTF-8, yields an error and no partial text.
    OrderedJson written = TRY(Codec::write(value));
    return json::write_json(written);
}

}
