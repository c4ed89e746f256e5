/*
 * Converts two parts of a publish preset, the palette and the map of allowed attributes, between
 * JSON and their structs. Each codec reads from two sources: a streaming reader, whose errors are
 * built by that reader, or an already parsed JSON value, whose errors go through
 * `records::unplaced`. Both palette readers share the name helpers below, so they accept the same
 * names and refuse others with the same list. Nothing is kept between calls.
 */
#include "publish/preset_sections.h"

#include <array>

namespace kavelu::publish {

namespace {

using records::Expected;

// The names quoted when an unknown one is refused. A new palette kind has to be added here, in
// both helpers below and in `write`.
constexpr std::array<std::string_view, 3> PaletteNames { "print", "window", "named" };

// The string form: a marker, or the data-carrying name written without its data.
Expected<Palette> palette_from_name(std::string_view name, auto&& fail)
{
    if (name == "print")
        return Palette {};
    if (name == "window")
        return Palette { Palette::Kind::Window, {} };
    // The name is known but its look is missing, so this is a type error and not an unknown
    // variant.
    if (name == "named")
        return std::unexpected(fail(records::invalid_type("unit variant", "newtype variant")));
    return std::unexpected(fail(records::unknown_variant(name, PaletteNames)));
}

// Resolves the key of the object form. It returns nothing instead of an error, because each caller
// builds its own.
std::optional<Palette::Kind> palette_kind(std::string_view name)
{
    if (name == "print")
        return Palette::Kind::Print;
    if (name == "window")
        return Palette::Kind::Window;
    if (name == "named")
        return Palette::Kind::Named;
    return std::nullopt;
}

}

Expected<Palette> PaletteCodec::read(records::Reader& reader)
{
    auto placed = [&](std::string message) { return reader.failure(std::move(message)); };
    std::string scratch;
    auto head = TRY(records::read_variant_head(reader, scratch));
    if (!head.in_object)
        return palette_from_name(head.name, placed);
    auto kind = palette_kind(head.name);
    if (!kind)
        return std::unexpected(placed(records::unknown_variant(head.name, PaletteNames)));
    // The name is already resolved to a kind here; `scratch` is handed out again below and
    // `head.name` is not read any more.
    TRY(reader.read_colon());
    Palette palette { *kind, {} };
    if (*kind == Palette::Kind::Named) {
        // Peeking first separates input that ends here from a value of the wrong type, and each
        // gets its own message.
        auto value = reader.peek();
        if (!value)
            return std::unexpected(reader.peek_failure("EOF while parsing a value"));
        if (*value != '"')
            return std::unexpected(records::invalid_type_in_text(reader, "a string"));
        palette.look = std::string(TRY(reader.read_string(scratch)));
    } else {
        TRY(records::read_variant_unit(reader));
    }
    TRY(records::close_variant(reader));
    return palette;
}

// The surplus policy is unused: an object with more than one key is refused whatever it says.
Expected<Palette> PaletteCodec::read(const nlohmann::json& value, records::Surplus)
{
    if (value.is_string())
        return palette_from_name(value.get_ref<const std::string&>(), records::unplaced);
    if (!value.is_object())
        return std::unexpected(records::unplaced(records::invalid_type(records::found_value_text(value), "string or map")));
    // Refuses both {} and two keys, and must come before `begin()` is dereferenced.
    if (value.size() != 1)
        return std::unexpected(records::unplaced(records::invalid_value("map", "map with a single key")));
    auto entry = value.begin();
    auto kind = palette_kind(entry.key());
    if (!kind)
        return std::unexpected(records::unplaced(records::unknown_variant(entry.key(), PaletteNames)));
    if (*kind == Palette::Kind::Named) {
        if (!entry.value().is_string())
            return std::unexpected(records::unplaced(records::invalid_type(records::found_value_text(entry.value()), "a string")));
        return Palette::named(entry.value().get<std::string>());
    }
    // {"window": null} reads the same as "window", while {"window": "ink"} is refused.
    if (!entry.value().is_null())
        return std::unexpected(records::unplaced(records::invalid_type(records::found_value_text(entry.value()), "unit")));
    return Palette { *kind, {} };
}

Expected<records::OrderedJson> PaletteCodec::write(const Palette& palette)
{
    // `look` is written for `Named` only; the other kinds become plain strings even if it is
    // filled.
    switch (palette.kind) {
    case Palette::Kind::Print: return records::OrderedJson("print");
    case Palette::Kind::Window: return records::OrderedJson("window");
    case Palette::Kind::Named: break;
    }
    records::OrderedJson out = records::OrderedJson::object();
    out["named"] = palette.look;
    return out;
}

Expected<AllowedAttributes> AllowedAttributesCodec::read(records::Reader& reader)
{
    using Names = records::List<records::String>;
    auto c = reader.peek();
    if (!c)
        return std::unexpected(reader.peek_failure("EOF while parsing a value"));
    if (*c != '{')
        return std::unexpected(records::invalid_type_in_text(reader, "a map"));
    TRY(reader.open_container());
    AllowedAttributes map;
    bool first = true;
    std::string scratch;
    while (TRY(reader.next_key(first))) {
        std::string key(TRY(reader.read_string(scratch)));
        // `emplace` would silently keep the first list, so a repeated key is refused here, before
        // its value is read.
        if (map.contains(key)) {
            reader.skip_blanks();
            return std::unexpected(reader.failure(records::duplicate_field(key)));
        }
        TRY(reader.read_colon());
        map.emplace(std::move(key), TRY(Names::read(reader)));
    }
    TRY(reader.finish_object());
    return map;
}

// A parsed JSON object holds each key once, so a repeated key can no longer be noticed in this
// form.
Expected<AllowedAttributes> AllowedAttributesCodec::read(const nlohmann::json& value, records::Surplus surplus)
{
    return records::Map<records::List<records::String>>::read(value, surplus);
}

Expected<records::OrderedJson> AllowedAttributesCodec::write(const AllowedAttributes& map)
{
    return records::Map<records::List<records::String>>::write(map);
}

}
