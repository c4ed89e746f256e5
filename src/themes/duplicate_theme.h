#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kavelu::themes {

/// The starter "theme.css" of a new theme (100 bytes).
inline constexpr std::string_view StarterStyleSheet =
    "/* Styles for the writing surface. Selectors are scoped to it. */\nh1 {\n  letter-spacing: -0.01em;\n}\n";

/// The folder name a display name gives: letters and digits kept, every other
/// character "-", the "-" at both ends dropped, cut to 40 characters; "theme" when
/// nothing is left. Always a theme id.
std::string theme_slug(std::string_view name);

/// Makes a new theme folder in the data folder's "themes" folder (made when missing)
/// named after `name` (the slug, else the slug and "-2" … "-99", whichever is free),
/// with a "theme.json" of the name, `dark` false and the tokens, and the starter
/// "theme.css"; answers the folder's name. An existing folder is never written into:
/// when all 99 names are taken it fails with "backend.themeNamesTaken". A file that
/// cannot be written is `Io`; what was written before it stays.
Result<std::string> duplicate_theme(const std::filesystem::path& data_folder, std::string_view name,
                                    const std::map<std::string, std::string>& tokens);

/// The "theme.json" a duplicate writes: two-space indents, keys in byte order.
std::string duplicate_manifest_text(std::string_view name, const std::map<std::string, std::string>& tokens);

}
