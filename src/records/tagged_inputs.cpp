/*
 * Turns a JSON union tagged by `kind` into an AssetInput or a ConversionInput. split_tagged
 * separates the tag from the other fields and has read_tag map it to an index. The reader then
 * decodes the remaining fields for that variant and moves them into one flat input struct. The
 * index is cast straight to the Kind enum, so each name array must keep the order of its enum. The
 * first failing step returns its error, so a caller never receives a partly filled input.
 */
#include "records/tagged_inputs.h"

#include <array>
#include <optional>
#include <string_view>

#include "base/read_failures.h"
#include "base/record.h"

namespace kavelu::records {

namespace {

// Both unions report this one text when the value is neither an object nor an array.
constexpr std::string_view InputExpectation = "internally tagged enum Input";

/// A union's value split into its tag and the fields after it, in either form.
struct TaggedValue {
    std::size_t variant = 0;
    // Lets read_conversion_input refuse an export sent as an array once its tag has been read.
    bool array_form = false;
    nlohmann::json fields;
};

// Maps a tag to its position in `names`, by exact, case-sensitive name or by number. With four
// names, 3 gives the last one and 4 is an invalid value, while -1 and 1.0 fall through to the
// invalid type error.
template<std::size_t N>
Expected<std::size_t> read_tag(const nlohmann::json& tag, const std::array<std::string_view, N>& names)
{
    if (tag.is_string()) {
        const auto& text = tag.get_ref<const std::string&>();
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] == text)
                return i;
        }
        return std::unexpected(unplaced(unknown_variant(text, names)));
    }
    // A signed number is accepted too if it is not negative. The sign is tested before the
    // conversion to unsigned, which would turn -1 into a huge index.
    if (tag.is_number_unsigned() || (tag.is_number_integer() && tag.get<std::int64_t>() >= 0)) {
        auto index = tag.get<std::uint64_t>();
        if (index < N)
            return static_cast<std::size_t>(index);
        return std::unexpected(unplaced(invalid_value(found_value_text(tag), "variant index 0 <= i < " + std::to_string(N))));
    }
    return std::unexpected(unplaced(invalid_type(found_value_text(tag), "variant identifier")));
}

// The tag is read the moment it is met, so a bad tag is reported before any field.
template<std::size_t N>
Expected<TaggedValue> split_tagged(const nlohmann::json& value, const std::array<std::string_view, N>& names)
{
    TaggedValue split;
    if (value.is_object()) {
        split.fields = nlohmann::json::object();
        std::optional<std::size_t> variant;
        // Fields are only copied here, not decoded, so it does not matter where `kind` stands
        // among the keys.
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "kind")
                variant = TRY(read_tag(it.value(), names));
            else
                split.fields[it.key()] = it.value();
        }
        if (!variant)
            return std::unexpected(unplaced(missing_field("kind")));
        split.variant = *variant;
        return split;
    }
    if (value.is_array()) {
        if (value.empty())
            return std::unexpected(unplaced(missing_field("kind")));
        split.variant = TRY(read_tag(value.front(), names));
        split.array_form = true;
        split.fields = nlohmann::json::array();
        // Element 0 was the tag, so ["rename", "a.png", "b.png"] leaves ["a.png", "b.png"] for the
        // variant's record.
        for (std::size_t i = 1; i < value.size(); ++i)
            split.fields.push_back(value[i]);
        return split;
    }
    return std::unexpected(unplaced(invalid_type(found_value_text(value), InputExpectation)));
}

struct FileFields {
    std::filesystem::path path;
};
struct PictureFields {
    std::string name;
    std::string base64;
};
// Has the same members as PictureFields but must be a type of its own, because RecordTraits gives
// each type a single name.
struct NumberedFields {
    std::string name;
    std::string base64;
};
struct RenameFields {
    std::string src;
    std::string name;
};
struct ImportFields {
    std::filesystem::path path;
};

}

// These specializations stand outside the unnamed namespace, which does not enclose the
// RecordTraits template, and must come before the first read_value that uses them.
template<> struct RecordTraits<FileFields> {
    static constexpr std::string_view name = "variant Input::File";
    static constexpr auto fields = std::make_tuple(required("path", &FileFields::path));
};
template<> struct RecordTraits<PictureFields> {
    static constexpr std::string_view name = "variant Input::Bytes";
    static constexpr auto fields = std::make_tuple(required("name", &PictureFields::name), required("base64", &PictureFields::base64));
};
template<> struct RecordTraits<NumberedFields> {
    static constexpr std::string_view name = "variant Input::Numbered";
    static constexpr auto fields = std::make_tuple(
        required("name", &NumberedFields::name), required("base64", &NumberedFields::base64));
};
template<> struct RecordTraits<RenameFields> {
    static constexpr std::string_view name = "variant Input::Rename";
    static constexpr auto fields = std::make_tuple(required("src", &RenameFields::src), required("name", &RenameFields::name));
};
template<> struct RecordTraits<ImportFields> {
    static constexpr std::string_view name = "variant Input::Import";
    static constexpr auto fields = std::make_tuple(required("path", &ImportFields::path));
};

Expected<AssetInput> read_asset_input(const nlohmann::json& value)
{
    static constexpr std::array<std::string_view, 4> Names { "file", "bytes", "numbered", "rename" };
    auto split = TRY(split_tagged(value, Names));
    AssetInput input;
    // The index is below 4, so the cast always gives a declared Kind: "rename" is 3, which is
    // Kind::Rename. The members a variant does not use keep their defaults.
    input.kind = static_cast<AssetInput::Kind>(split.variant);
    switch (input.kind) {
    case AssetInput::Kind::File:
        input.path = TRY(read_value<FileFields>(split.fields)).path;
        break;
    case AssetInput::Kind::Bytes: {
        auto fields = TRY(read_value<PictureFields>(split.fields));
        input.name = std::move(fields.name);
        input.base64 = std::move(fields.base64);
        break;
    }
    case AssetInput::Kind::Numbered: {
        auto fields = TRY(read_value<NumberedFields>(split.fields));
        input.name = std::move(fields.name);
        input.base64 = std::move(fields.base64);
        break;
    }
    case AssetInput::Kind::Rename: {
        auto fields = TRY(read_value<RenameFields>(split.fields));
        input.src = std::move(fields.src);
        input.name = std::move(fields.name);
        break;
    }
    }
    return input;
}

Expected<ConversionInput> read_conversion_input(const nlohmann::json& value)
{
    static constexpr std::array<std::string_view, 2> Names { "import", "export" };
    auto split = TRY(split_tagged(value, Names));
    ConversionInput input;
    input.kind = static_cast<ConversionInput::Kind>(split.variant);
    if (input.kind == ConversionInput::Kind::Import) {
        input.path = TRY(read_value<ImportFields>(split.fields)).path;
        return input;
    }
    // An export's options have no array form.
    if (split.array_form)
        return std::unexpected(unplaced(invalid_type("sequence", "struct variant Input::Export")));
    // Only an object gets this far, and split_tagged has already left `kind` out of it, so the
    // options reader does not meet the tag as a key.
    input.options = TRY(read_export_options(split.fields));
    return input;
}

}
