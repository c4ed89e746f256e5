#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "records/theme_fonts.h"

namespace kavelu::themes {

/// At most this many folders of the themes folder are looked at, themes or not.
inline constexpr std::size_t ThemeFolderLimit = 100;
/// A "theme.css" longer than this is refused.
inline constexpr std::size_t StyleSheetLimit = 131072;
/// A "theme.json" longer than this is not read as a manifest.
inline constexpr std::size_t ManifestLimit = 1 << 20;
/// Only the first entries of a theme's "fonts" folder are looked at.
inline constexpr std::size_t FontEntryLimit = 8;
/// A font file longer than this is no face.
inline constexpr std::size_t FontFileLimit = 4 << 20;
/// The font bytes one `themes` reply carries at most, over all its themes.
inline constexpr std::size_t ReplyFontLimit = 24 << 20;

/// One font of a theme: the family its file is named after and the file as a
/// "data:font/woff2;base64," URL.
struct ThemeFace {
    std::string family;
    std::string url;
    bool operator==(const ThemeFace&) const = default;
};

/// One theme folder as the page gets it: what passed the checks, and what did not.
struct UserTheme {
    /// The folder's name.
    std::string id;
    /// The manifest's name, trimmed and cut to 60 characters; the id when empty.
    std::string name;
    bool dark = false;
    /// Token names without leading "--" to trimmed colours, in byte order of names.
    std::map<std::string, std::string> tokens;
    records::ThemeFonts fonts;
    std::vector<ThemeFace> faces;
    /// "theme.css" scoped to this theme's writing surface, or empty.
    std::string css;
    /// "backend.themeManifest" or "backend.themeFields" with a `detail`, or none.
    std::optional<LocalizedMessage> problem;
};

/// What is left of the font bytes one reply may still carry.
struct FontBudget {
    std::size_t left = ReplyFontLimit;
};

/// Whether a folder name is a theme id: not empty, not beginning with ".", and only
/// Unicode letters and digits, "-" and "_" (so it stays inert inside a CSS attribute
/// selector).
bool is_theme_id(std::string_view name);

/// What a "theme.json" text gives the theme of `id`: its name, darkness, the tokens
/// and fonts that passed their checks, and the entries of what did not (`problems`);
/// a text that is no manifest gives the bare theme with "backend.themeManifest" set.
struct ManifestReading {
    UserTheme theme;
    std::vector<std::string> problems;
};
ManifestReading read_theme_manifest(std::string_view text, const std::string& id);

/// Reads one theme folder, or none when it is not a theme (a name that is no id, no
/// readable UTF-8 "theme.json"). Files are read only from inside the folder: links
/// inside it are not followed, and only regular files are read. Faces that no longer
/// fit in `budget` are skipped and named "fonts" in the problem.
std::optional<UserTheme> load_user_theme(const std::filesystem::path& folder, FontBudget& budget);

/// Every theme of the data folder's "themes" folder: the first 100 folders as the
/// system lists them, read in that order (which decides where the reply's font bytes
/// run out), then sorted by lower-cased name. Never fails: an unreadable folder gives
/// an empty list.
std::vector<UserTheme> list_user_themes(const std::filesystem::path& data_folder);

/// The reply of `themes`: one object per theme with `id`, `name`, `dark`, `tokens`,
/// `fonts` (`interface`, `writing`, `code`), `faces` ([family, URL] pairs), `css` and
/// `problem` (a localized message or null).
nlohmann::json write_user_themes(const std::vector<UserTheme>& themes);

}
