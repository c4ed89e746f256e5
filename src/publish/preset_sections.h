#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/enumeration.h"
#include "base/record.h"
#include "records/enumerations.h"

namespace kavelu::publish {

// The enumerated values and the seven sections of a publish preset. Enumerations are
// read as their exact name (or an object whose one key is the name, with null), and
// listed in declared order when a name is refused.

using records::ImageStrategy;

/// What a destination receives.
enum class PresetOutput : std::uint8_t { Html, Markdown, Image, Files };
/// Links kept, turned into numbered notes, or written as their text.
enum class Links : std::uint8_t { Keep, Footnotes, Text };
enum class Tables : std::uint8_t { Keep, Image, Text };
enum class CodeBlock : std::uint8_t { Styled, Mono, Image, Text };
enum class CodeInline : std::uint8_t { Styled, Text };
enum class CodeWrap : std::uint8_t { None, WebkitBox, PreWrap };
enum class MathForm : std::uint8_t { Mathml, Svg, Image, Text };
enum class Footnotes : std::uint8_t { Keep, Inline, Drop, Endnotes };
enum class Tasks : std::uint8_t { Checkbox, Glyph };
enum class Alerts : std::uint8_t { Keep, Quote, Text };
enum class Ruby : std::uint8_t { Keep, Parens, Base };
/// Whether the inlined fonts stay, or only monospaced ones.
enum class Fonts : std::uint8_t { Inherit, System };
enum class FullwidthPunct : std::uint8_t { Keep, Normalize };
enum class PresetLayout : std::uint8_t { Plain, Sections };
/// How a Markdown destination writes alert blocks.
enum class NotionCallouts : std::uint8_t { Quote, Aside };

/// The colours of a look: its own ("print"), the window's when the request sends
/// them ("window"), or those of a built-in look by name. Written as "print",
/// "window" or {"named": "ink"}.
struct Palette {
    enum class Kind : std::uint8_t { Print, Window, Named };
    Kind kind = Kind::Print;
    /// The look's name, for `Named` only.
    std::string look;

    static Palette named(std::string look) { return { Kind::Named, std::move(look) }; }
    bool operator==(const Palette&) const = default;
};

/// What the sanitiser removes besides what the allow lists leave out. Scripts and
/// event handlers go whatever `scripts` says.
struct Strip {
    bool style_blocks = true;
    bool ids = true;
    bool classes = true;
    bool positions = true;
    bool scripts = true;
    bool operator==(const Strip&) const = default;
};

/// The deepest heading level kept, and the level deeper ones take.
struct Headings {
    std::uint8_t max_level = 6;
    std::optional<std::uint8_t> collapse_to;
    bool operator==(const Headings&) const = default;
};

struct Code {
    CodeBlock block = CodeBlock::Styled;
    /// The `inline` key.
    CodeInline inline_code = CodeInline::Styled;
    CodeWrap wrap = CodeWrap::None;
    bool operator==(const Code&) const = default;
};

struct Theme {
    Palette palette;
    Fonts fonts = Fonts::System;
    bool operator==(const Theme&) const = default;
};

struct Cjk {
    bool autospace = true;
    FullwidthPunct fullwidth_punct = FullwidthPunct::Keep;
    bool operator==(const Cjk&) const = default;
};

/// The destination's limits; an absent one is not checked.
struct Limits {
    /// Characters of the title.
    std::optional<std::uint64_t> title;
    /// Characters of the suggested summary.
    std::optional<std::uint64_t> digest;
    /// Width of a picture in pixels.
    std::optional<std::uint32_t> image_px;
    std::optional<std::uint64_t> image_bytes;
    std::optional<std::uint64_t> html_bytes;
    std::optional<std::uint64_t> text_chars;
    /// MIME types the destination takes.
    std::optional<std::vector<std::string>> image_types;
    bool title_required = false;
    bool operator==(const Limits&) const = default;
};

/// The destination's column in CSS pixels, and the padding on each side.
struct Preview {
    std::uint32_t width = 816;
    std::uint32_t padding = 96;
    bool operator==(const Preview&) const = default;
};

/// The value of `allow_attrs`: element name ("*" for every element) to attribute names.
/// A key written twice is refused.
using AllowedAttributes = std::map<std::string, std::vector<std::string>>;

/// Reads a `Palette` in both its forms.
struct PaletteCodec {
    using Value = Palette;
    static records::Expected<Palette> read(records::Reader& reader);
    static records::Expected<Palette> read(const nlohmann::json& value, records::Surplus surplus);
    static records::Expected<records::OrderedJson> write(const Palette& palette);
};

/// Reads `allow_attrs`, refusing a repeated key.
struct AllowedAttributesCodec {
    using Value = AllowedAttributes;
    static records::Expected<AllowedAttributes> read(records::Reader& reader);
    static records::Expected<AllowedAttributes> read(const nlohmann::json& value, records::Surplus surplus);
    static records::Expected<records::OrderedJson> write(const AllowedAttributes& map);
};

}

namespace kavelu::records {

template<> struct EnumTraits<publish::PresetOutput> {
    static constexpr std::array<std::string_view, 4> names { "html", "markdown", "image", "files" };
};
template<> struct EnumTraits<publish::Links> {
    static constexpr std::array<std::string_view, 3> names { "keep", "footnotes", "text" };
};
template<> struct EnumTraits<publish::Tables> {
    static constexpr std::array<std::string_view, 3> names { "keep", "image", "text" };
};
template<> struct EnumTraits<publish::CodeBlock> {
    static constexpr std::array<std::string_view, 4> names { "styled", "mono", "image", "text" };
};
template<> struct EnumTraits<publish::CodeInline> {
    static constexpr std::array<std::string_view, 2> names { "styled", "text" };
};
template<> struct EnumTraits<publish::CodeWrap> {
    static constexpr std::array<std::string_view, 3> names { "none", "webkit-box", "pre-wrap" };
};
template<> struct EnumTraits<publish::MathForm> {
    static constexpr std::array<std::string_view, 4> names { "mathml", "svg", "image", "text" };
};
template<> struct EnumTraits<publish::Footnotes> {
    static constexpr std::array<std::string_view, 4> names { "keep", "inline", "drop", "endnotes" };
};
template<> struct EnumTraits<publish::Tasks> {
    static constexpr std::array<std::string_view, 2> names { "checkbox", "glyph" };
};
template<> struct EnumTraits<publish::Alerts> {
    static constexpr std::array<std::string_view, 3> names { "keep", "quote", "text" };
};
template<> struct EnumTraits<publish::Ruby> {
    static constexpr std::array<std::string_view, 3> names { "keep", "parens", "base" };
};
template<> struct EnumTraits<publish::Fonts> {
    static constexpr std::array<std::string_view, 2> names { "inherit", "system" };
};
template<> struct EnumTraits<publish::FullwidthPunct> {
    static constexpr std::array<std::string_view, 2> names { "keep", "normalize" };
};
template<> struct EnumTraits<publish::PresetLayout> {
    static constexpr std::array<std::string_view, 2> names { "plain", "sections" };
};
template<> struct EnumTraits<publish::NotionCallouts> {
    static constexpr std::array<std::string_view, 2> names { "quote", "aside" };
};

template<> struct CodecFor<publish::Palette> { using type = publish::PaletteCodec; };

template<> struct RecordTraits<publish::Strip> {
    using R = publish::Strip;
    static constexpr std::string_view name = "Strip";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    static R defaults() { return {}; }
    static constexpr auto fields = std::make_tuple(
        from_defaults("style_blocks", &R::style_blocks),
        from_defaults("ids", &R::ids),
        from_defaults("classes", &R::classes),
        from_defaults("positions", &R::positions),
        from_defaults("scripts", &R::scripts));
};
template<> struct CodecFor<publish::Strip> { using type = Record<publish::Strip>; };

template<> struct RecordTraits<publish::Headings> {
    using R = publish::Headings;
    static constexpr std::string_view name = "Headings";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    static R defaults() { return {}; }
    static constexpr auto fields = std::make_tuple(
        from_defaults("max_level", &R::max_level),
        from_defaults("collapse_to", &R::collapse_to));
};
template<> struct CodecFor<publish::Headings> { using type = Record<publish::Headings>; };

template<> struct RecordTraits<publish::Code> {
    using R = publish::Code;
    static constexpr std::string_view name = "Code";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    static R defaults() { return {}; }
    static constexpr auto fields = std::make_tuple(
        from_defaults("block", &R::block),
        from_defaults("inline", &R::inline_code),
        from_defaults("wrap", &R::wrap));
};
template<> struct CodecFor<publish::Code> { using type = Record<publish::Code>; };

template<> struct RecordTraits<publish::Theme> {
    using R = publish::Theme;
    static constexpr std::string_view name = "Theme";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    static R defaults() { return {}; }
    static constexpr auto fields = std::make_tuple(
        from_defaults("palette", &R::palette),
        from_defaults("fonts", &R::fonts));
};
template<> struct CodecFor<publish::Theme> { using type = Record<publish::Theme>; };

template<> struct RecordTraits<publish::Cjk> {
    using R = publish::Cjk;
    static constexpr std::string_view name = "Cjk";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    static R defaults() { return {}; }
    static constexpr auto fields = std::make_tuple(
        from_defaults("autospace", &R::autospace),
        from_defaults("fullwidth_punct", &R::fullwidth_punct));
};
template<> struct CodecFor<publish::Cjk> { using type = Record<publish::Cjk>; };

template<> struct RecordTraits<publish::Limits> {
    using R = publish::Limits;
    static constexpr std::string_view name = "Limits";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    static R defaults() { return {}; }
    static constexpr auto fields = std::make_tuple(
        from_defaults("title", &R::title),
        from_defaults("digest", &R::digest),
        from_defaults("image_px", &R::image_px),
        from_defaults("image_bytes", &R::image_bytes),
        from_defaults("html_bytes", &R::html_bytes),
        from_defaults("text_chars", &R::text_chars),
        from_defaults("image_types", &R::image_types),
        from_defaults("title_required", &R::title_required));
};
template<> struct CodecFor<publish::Limits> { using type = Record<publish::Limits>; };

template<> struct RecordTraits<publish::Preview> {
    using R = publish::Preview;
    static constexpr std::string_view name = "Preview";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    static R defaults() { return {}; }
    static constexpr auto fields = std::make_tuple(
        from_defaults("width", &R::width),
        from_defaults("padding", &R::padding));
};
template<> struct CodecFor<publish::Preview> { using type = Record<publish::Preview>; };

}
