#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "base/codecs.h"

namespace kavelu::records {

/// How a record's field may be left out.
enum class FieldKind {
    /// The value must be there; a missing key fails with "missing field".
    Required,
    /// A missing key (or null) is none. In the array form the element is still needed.
    Optional,
    /// A missing key, or an array that ends before the field, gives the default.
    Defaulted,
};

/// What a record does with keys it does not list.
enum class UnlistedKeys { Skip, Refuse };

/// One field of a record declaration: its key, its member, the codec of its value and
/// its kind. Built with `required`, `optional`, `defaulted` and `from_defaults`.
template<typename Record, typename Codec>
struct FieldSpec {
    using RecordType = Record;
    using CodecType = Codec;
    using Value = typename Codec::Value;

    std::string_view key;
    Value Record::*member;
    FieldKind kind = FieldKind::Required;
    /// The default of a `Defaulted` field; null gives the value-initialised one
    /// (false, 0, the empty text or list) unless `default_from_record` is set.
    Value (*make_default)() = nullptr;
    /// The default is the field of the record's `RecordTraits<R>::defaults()`, built
    /// once per read.
    bool default_from_record = false;
    /// A second key the object form accepts for this field.
    std::string_view alias {};
    /// When it answers true for the value, the writer leaves the key out.
    bool (*omit_when)(const Value&) = nullptr;

    constexpr FieldSpec also_as(std::string_view other) const
    {
        FieldSpec copy = *this;
        copy.alias = other;
        return copy;
    }
    constexpr FieldSpec omitted_when(bool (*predicate)(const Value&)) const
    {
        FieldSpec copy = *this;
        copy.omit_when = predicate;
        return copy;
    }
};

/// Names "the codec of the member's type" in a field declaration.
struct AutoCodec { };

template<typename C, typename V>
using resolved_codec = std::conditional_t<std::is_same_v<C, AutoCodec>, CodecFor<V>, std::type_identity<C>>::type;

template<typename C = AutoCodec, typename R, typename V>
constexpr FieldSpec<R, resolved_codec<C, V>> required(std::string_view key, V R::*member)
{
    return { key, member, FieldKind::Required };
}

template<typename C = AutoCodec, typename R, typename V>
constexpr FieldSpec<R, resolved_codec<C, V>> optional(std::string_view key, V R::*member)
{
    return { key, member, FieldKind::Optional };
}

template<typename C = AutoCodec, typename R, typename V>
constexpr FieldSpec<R, resolved_codec<C, V>> defaulted(std::string_view key, V R::*member,
                                                        std::type_identity_t<V> (*make_default)() = nullptr)
{
    return { key, member, FieldKind::Defaulted, make_default };
}

template<typename C = AutoCodec, typename R, typename V>
constexpr FieldSpec<R, resolved_codec<C, V>> from_defaults(std::string_view key, V R::*member)
{
    return { key, member, FieldKind::Defaulted, nullptr, true };
}

/// Declares a record type once; from it every form follows. A specialisation holds:
///   static constexpr std::string_view name;   the name in "struct {name}"
///   static constexpr auto fields;             a tuple of FieldSpec, in declared order
/// and may hold:
///   static constexpr UnlistedKeys unlisted;   Skip unless it says Refuse
///   static R defaults();                      for fields declared `from_defaults`
///   static std::optional<std::string> check(const R&);   a failure message, or none
template<typename R>
struct RecordTraits;

template<typename R>
concept DeclaredRecord = requires { RecordTraits<R>::name; RecordTraits<R>::fields; };

/// The codec of a declared record: the object form, the array form (fields in
/// declared order) and the writer in declared order.
template<typename R>
struct Record {
    using Value = R;
    using Traits = RecordTraits<R>;
    static constexpr auto& Fields = Traits::fields;
    static constexpr std::size_t Count = std::tuple_size_v<std::remove_cvref_t<decltype(Traits::fields)>>;

    static constexpr UnlistedKeys unlisted()
    {
        if constexpr (requires { Traits::unlisted; })
            return Traits::unlisted;
        else
            return UnlistedKeys::Skip;
    }

    static std::string expected() { return "struct " + std::string(Traits::name); }
    static std::string expected_elements()
    {
        return expected() + " with " + std::to_string(Count) + (Count == 1 ? " element" : " elements");
    }

    static constexpr std::array<std::string_view, Count> keys()
    {
        return std::apply([](const auto&... field) { return std::array<std::string_view, Count> { field.key... }; }, Fields);
    }

    /// Calls `step(field)` with the field at `index`; gives what it answers.
    template<typename Step>
    static Expected<void> with_field(std::size_t index, Step&& step)
    {
        return with_field(index, std::forward<Step>(step), std::make_index_sequence<Count> {});
    }
    template<typename Step, std::size_t... I>
    static Expected<void> with_field(std::size_t index, Step&& step, std::index_sequence<I...>)
    {
        Expected<void> result;
        (void)((index == I ? (result = step(std::get<I>(Fields)), true) : false) || ...);
        return result;
    }

    static std::optional<std::size_t> field_index(std::string_view key)
    {
        std::optional<std::size_t> found;
        std::size_t index = 0;
        std::apply([&](const auto&... field) {
            (void)((!found && (field.key == key || (!field.alias.empty() && field.alias == key)) ? (found = index, true) : (++index, false)) || ...);
        }, Fields);
        return found;
    }

    struct Defaults {
        std::optional<R> record;
        const R& get()
        {
            if constexpr (requires { Traits::defaults(); }) {
                if (!record)
                    record.emplace(Traits::defaults());
            } else if (!record) {
                record.emplace();
            }
            return *record;
        }
    };

    /// Gives a missing field its value; the message when it may not be missing.
    template<typename Field>
    static bool fill_missing(R& record, const Field& field, Defaults& defaults, bool in_array)
    {
        switch (field.kind) {
        case FieldKind::Required:
            return false;
        case FieldKind::Optional:
            if (in_array)
                return false;
            record.*field.member = typename Field::Value {};
            return true;
        case FieldKind::Defaulted:
            if (field.default_from_record)
                record.*field.member = defaults.get().*field.member;
            else if (field.make_default)
                record.*field.member = field.make_default();
            else
                record.*field.member = typename Field::Value {};
            return true;
        }
        return false;
    }

    static std::optional<std::string> check(const R& record)
    {
        if constexpr (requires { Traits::check(record); })
            return Traits::check(record);
        else
            return std::nullopt;
    }

    // Text form.

    static Expected<R> read(Reader& reader)
    {
        auto c = reader.peek();
        if (!c)
            return std::unexpected(reader.peek_failure("EOF while parsing a value"));
        R record {};
        if (*c == '{')
            TRY(read_object(reader, record));
        else if (*c == '[')
            TRY(read_array(reader, record));
        else
            return std::unexpected(invalid_type_in_text(reader, expected()));
        if (auto message = check(record))
            return std::unexpected(reader.failure(std::move(*message)));
        return record;
    }

    static Expected<void> read_object(Reader& reader, R& record)
    {
        TRY(reader.open_container());
        std::array<bool, Count> present {};
        bool first = true;
        std::string scratch;
        while (TRY(reader.next_key(first))) {
            std::string_view key = TRY(reader.read_string(scratch));
            auto index = field_index(key);
            if (!index) {
                if (unlisted() == UnlistedKeys::Refuse) {
                    reader.skip_blanks();
                    auto names = keys();
                    return std::unexpected(reader.failure(unknown_field(key, names)));
                }
                TRY(reader.read_colon());
                TRY(reader.skip_value());
                continue;
            }
            if (present[*index]) {
                reader.skip_blanks();
                return std::unexpected(reader.failure(duplicate_field(keys()[*index])));
            }
            TRY(reader.read_colon());
            TRY(with_field(*index, [&](const auto& field) -> Expected<void> {
                record.*field.member = TRY(std::remove_cvref_t<decltype(field)>::CodecType::read(reader));
                return {};
            }));
            present[*index] = true;
        }
        reader.consume();
        reader.close_container();
        return fill_absent(record, present, [&](std::string message) { return reader.failure(std::move(message)); });
    }

    static Expected<void> read_array(Reader& reader, R& record)
    {
        TRY(reader.open_container());
        Defaults defaults;
        bool first = true;
        for (std::size_t index = 0; index < Count; ++index) {
            if (TRY(reader.next_element(first))) {
                TRY(with_field(index, [&](const auto& field) -> Expected<void> {
                    record.*field.member = TRY(std::remove_cvref_t<decltype(field)>::CodecType::read(reader));
                    return {};
                }));
                continue;
            }
            if (!fill_rest(record, index, defaults)) {
                reader.consume();
                reader.close_container();
                return std::unexpected(reader.failure(invalid_length(index, expected_elements())));
            }
            break;
        }
        return reader.finish_array();
    }

    /// The fields from `from` on, when the array ended before them: false when one of
    /// them has no default.
    static bool fill_rest(R& record, std::size_t from, Defaults& defaults)
    {
        bool complete = true;
        for (std::size_t index = from; index < Count && complete; ++index) {
            (void)with_field(index, [&](const auto& field) -> Expected<void> {
                complete = fill_missing(record, field, defaults, true);
                return {};
            });
        }
        return complete;
    }

    template<typename Fail>
    static Expected<void> fill_absent(R& record, const std::array<bool, Count>& present, Fail&& fail)
    {
        Defaults defaults;
        for (std::size_t index = 0; index < Count; ++index) {
            if (present[index])
                continue;
            bool filled = true;
            (void)with_field(index, [&](const auto& field) -> Expected<void> {
                filled = fill_missing(record, field, defaults, false);
                return {};
            });
            if (!filled)
                return std::unexpected(fail(missing_field(keys()[index])));
        }
        return {};
    }

    // Buffered form.

    static Expected<R> read(const nlohmann::json& value, Surplus surplus)
    {
        R record {};
        if (value.is_object())
            TRY(read_object(value, record, surplus));
        else if (value.is_array())
            TRY(read_array(value, record, surplus));
        else
            return std::unexpected(unplaced(invalid_type(found_value_text(value), expected())));
        if (auto message = check(record))
            return std::unexpected(unplaced(std::move(*message)));
        return record;
    }

    static Expected<void> read_object(const nlohmann::json& value, R& record, Surplus surplus)
    {
        std::array<bool, Count> present {};
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto index = field_index(it.key());
            if (!index) {
                if (unlisted() == UnlistedKeys::Refuse) {
                    auto names = keys();
                    return std::unexpected(unplaced(unknown_field(it.key(), names)));
                }
                continue;
            }
            // Under its key and its alias a field can still be met twice.
            if (present[*index])
                return std::unexpected(unplaced(duplicate_field(keys()[*index])));
            TRY(with_field(*index, [&](const auto& field) -> Expected<void> {
                record.*field.member = TRY(std::remove_cvref_t<decltype(field)>::CodecType::read(it.value(), surplus));
                return {};
            }));
            present[*index] = true;
        }
        return fill_absent(record, present, [](std::string message) { return unplaced(std::move(message)); });
    }

    static Expected<void> read_array(const nlohmann::json& value, R& record, Surplus surplus)
    {
        Defaults defaults;
        for (std::size_t index = 0; index < Count; ++index) {
            if (index < value.size()) {
                TRY(with_field(index, [&](const auto& field) -> Expected<void> {
                    record.*field.member = TRY(std::remove_cvref_t<decltype(field)>::CodecType::read(value[index], surplus));
                    return {};
                }));
                continue;
            }
            if (!fill_rest(record, index, defaults))
                return std::unexpected(unplaced(invalid_length(value.size(), expected_elements())));
            break;
        }
        if (value.size() > Count)
            return std::unexpected(unplaced(invalid_length(value.size(), surplus_expectation(surplus, Count))));
        return {};
    }

    // Writer.

    static Expected<OrderedJson> write(const R& record)
    {
        OrderedJson out = OrderedJson::object();
        Expected<void> result;
        std::apply([&](const auto&... field) {
            auto add = [&](const auto& one) {
                if (!result)
                    return;
                const auto& value = record.*one.member;
                if (one.omit_when && one.omit_when(value))
                    return;
                auto written = std::remove_cvref_t<decltype(one)>::CodecType::write(value);
                if (!written)
                    result = std::unexpected(written.error());
                else
                    out[std::string(one.key)] = std::move(*written);
            };
            (add(field), ...);
        }, Fields);
        if (!result)
            return std::unexpected(result.error());
        return out;
    }
};

template<DeclaredRecord R>
struct CodecFor<R> {
    using type = Record<R>;
};

}
