#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/enumeration.h"

namespace kavelu::records {

// The closed sets of named choices that travel as JSON strings. Members stand in
// their declared order, which is the order a refusal lists their names in.

/// The view a document is shown in.
enum class EditorMode : std::uint8_t { Writing, Split, Source };
template<> struct EnumTraits<EditorMode> {
    static constexpr std::array<std::string_view, 3> names { "writing", "split", "source" };
};

/// The face of the writing view.
enum class WritingFont : std::uint8_t { System, NotoSans, Inter, NotoSerif, Mono, Atkinson, Pretendard };
template<> struct EnumTraits<WritingFont> {
    static constexpr std::array<std::string_view, 7> names { "system", "noto-sans", "inter", "noto-serif", "mono", "atkinson", "pretendard" };
};

/// The face of the interface.
enum class InterfaceFont : std::uint8_t { System, NotoSans, Inter };
template<> struct EnumTraits<InterfaceFont> {
    static constexpr std::array<std::string_view, 3> names { "system", "noto-sans", "inter" };
};

/// The face of code.
enum class CodeFont : std::uint8_t { System, JetbrainsMono };
template<> struct EnumTraits<CodeFont> {
    static constexpr std::array<std::string_view, 2> names { "system", "jetbrains-mono" };
};

/// When the bar over a selection shows.
enum class SelectionToolbar : std::uint8_t { Auto, Always, Never };
template<> struct EnumTraits<SelectionToolbar> {
    static constexpr std::array<std::string_view, 3> names { "auto", "always", "never" };
};

/// The stretch focus mode keeps lit.
enum class FocusUnit : std::uint8_t { Paragraph, Sentence };
template<> struct EnumTraits<FocusUnit> {
    static constexpr std::array<std::string_view, 2> names { "paragraph", "sentence" };
};

/// The output of an export job.
enum class ExportFormat : std::uint8_t { Html, Docx, Hwpx, Pdf, Png, Print };
template<> struct EnumTraits<ExportFormat> {
    static constexpr std::array<std::string_view, 6> names { "html", "docx", "hwpx", "pdf", "png", "print" };
};

/// How images travel when publishing.
enum class ImageStrategy : std::uint8_t { Embed, Steps, KeepUrl };
template<> struct EnumTraits<ImageStrategy> {
    static constexpr std::array<std::string_view, 3> names { "embed", "steps", "keep-url" };
};

/// One whole image, or pages of a width-to-height ratio.
enum class LongImageRatio : std::uint8_t { Whole, ThreeByFour, NineBySixteen, Square, Cinema };
template<> struct EnumTraits<LongImageRatio> {
    static constexpr std::array<std::string_view, 5> names { "whole", "3:4", "9:16", "1:1", "2.35:1" };
};

/// Where the pages of a long image break.
enum class LongImageBreaks : std::uint8_t { Headings, Auto };
template<> struct EnumTraits<LongImageBreaks> {
    static constexpr std::array<std::string_view, 2> names { "headings", "auto" };
};

/// The static-site generator a page is written for.
enum class SiteGenerator : std::uint8_t { Hugo, Jekyll, Astro, Hexo };
template<> struct EnumTraits<SiteGenerator> {
    static constexpr std::array<std::string_view, 4> names { "hugo", "jekyll", "astro", "hexo" };
};

/// Which proxy the AI clients use.
enum class ProxyMode : std::uint8_t { System, None, Custom };
template<> struct EnumTraits<ProxyMode> {
    static constexpr std::array<std::string_view, 3> names { "system", "none", "custom" };
};

/// The protocol of a custom proxy.
enum class ProxyScheme : std::uint8_t { Http, Https, Socks5 };
template<> struct EnumTraits<ProxyScheme> {
    static constexpr std::array<std::string_view, 3> names { "http", "https", "socks5" };
};

/// Where an AI action's answer goes.
enum class AiActionOutput : std::uint8_t { Replace, Show };
template<> struct EnumTraits<AiActionOutput> {
    static constexpr std::array<std::string_view, 2> names { "replace", "show" };
};

/// Where a finished screenshot goes.
enum class ShotOutput : std::uint8_t { Clipboard, File, Insert };
template<> struct EnumTraits<ShotOutput> {
    static constexpr std::array<std::string_view, 3> names { "clipboard", "file", "insert" };
};

/// What a move does when its destination name is taken.
enum class CollisionAnswer : std::uint8_t { KeepBoth, Replace };
template<> struct EnumTraits<CollisionAnswer> {
    static constexpr std::array<std::string_view, 2> names { "keepBoth", "replace" };
};

}
