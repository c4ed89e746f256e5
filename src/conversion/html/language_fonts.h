#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavelu::conversion {

/// The Windows faces of running text, when they differ from the headings' faces.
struct TextFaces {
    std::vector<std::string> windows;
};

/// The faces of one language in the language fonts table, per platform in order of
/// preference. `linux` names faces of the Noto packages a Linux desktop ships; readers
/// that do not know it skip it.
struct Faces {
    std::optional<std::string> bundled;
    std::vector<std::string> macOS;
    std::vector<std::string> windows;
    std::optional<TextFaces> text;
    std::vector<std::string> linux_faces;
};

/// The built-in language fonts table, tag to faces in byte order of the tags. Built on
/// first use; a table that does not read stops the program ("the language fonts are ours").
const std::map<std::string, Faces>& language_fonts_table();

/// Reads a language fonts table from its JSON text: an object from tag to `Faces`
/// (a tag given twice, a missing `macOS` or `windows`, a value of the wrong type fail).
std::optional<std::map<std::string, Faces>> read_language_fonts_table(std::string_view text);

/// One `font-family` value: `own` quoted first, then each name of `first` and of
/// `second` quoted (no escaping), with the system keywords
/// "-apple-system,BlinkMacSystemFont" in front of `second` when `first` is empty and a
/// name was given; then each name of `extra` not already named. Empty when no name is.
std::string join_font_lists(const std::optional<std::string>& own, const std::vector<std::string>& first,
                            const std::vector<std::string>& second, const std::vector<std::string>& extra = {});

/// The stack every exported page falls back to, the body's own.
inline constexpr std::string_view FallbackStack = R"(-apple-system,BlinkMacSystemFont,"PingFang SC","Microsoft YaHei",sans-serif)";

/// The `font-family` rules of `article:lang(TAG)` for every language of `table` that
/// names a face, in tag order, with a heading rule where running text takes other faces.
std::string language_font_rules(const std::map<std::string, Faces>& table);

/// The language style sheet of every exported page and publishing render: the font
/// rules, the leading rules and the language rules. Built once, on first use, and
/// shared read-only by every thread afterwards.
std::string_view language_fonts();

}
