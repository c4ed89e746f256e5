/*
 * Decides whether a settings record may be stored, answering yes or no without changing it.
 * `validate_settings` tests the language first, then the numeric ranges, the hot-key and the maps,
 * and stops at the first failure. Two key notations are checked by separate rules that share
 * `split_at_plus`: in-app shortcuts use lower-case names such as `mod+k`, the global hot-key uses
 * capitalised ones such as `Control+Alt+S`. Names used as map keys go through `made_of`, which
 * refuses empty text.
 */
#include "config/settings_checks.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kavelu::config {

namespace {

// Matched exactly, so `zh` alone is refused. The array size has to follow the list: with too few
// entries the rest would be empty names, which an empty language would match.
constexpr std::array<std::string_view, 17> InterfaceLanguages {
    "auto", "en", "ja", "ko", "ru", "es", "fr", "vi", "ms", "id", "th", "de", "ar", "tr", "zh-CN", "zh-TW", "pt-BR",
};
constexpr std::size_t MaximumShortcuts = 256;
constexpr std::size_t MaximumCommandIdBytes = 64;
constexpr std::size_t MaximumShortcutBytes = 48;
constexpr std::size_t MaximumExportEntries = 64;
constexpr std::size_t MaximumLanguageKeyBytes = 32;
constexpr std::size_t MaximumHotkeyBytes = 64;

Error invalid_with_subject(std::string_view subject)
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", subject));
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool made_of(std::string_view text, std::size_t maximum, std::string_view extra)
{
    if (text.empty() || text.size() > maximum)
        return false;
    return std::ranges::all_of(text, [&](char c) { return is_ascii_alnum(c) || extra.find(c) != std::string_view::npos; });
}

// Returns at least one piece, so callers may take `back()` even for empty text. `Control+Alt+S`
// gives three pieces, and `ctrl+` gives `ctrl` and an empty one.
std::vector<std::string_view> split_at_plus(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t plus = text.find('+', start);
        if (plus == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
}

bool is_shortcut_key(std::string_view key)
{
    static constexpr std::array<std::string_view, 9> Names {
        "tab", "plus", "enter", "space", "escape", "arrowup", "arrowdown", "arrowleft", "arrowright",
    };
    if (key.size() == 1) {
        char c = key[0];
        // The range leaves out the space, which has a name instead. `+` is the separator, so that
        // key is written `plus`, and capitals are refused so that a letter has one spelling.
        return c >= '!' && c <= '~' && c != '+' && !(c >= 'A' && c <= 'Z');
    }
    return std::ranges::find(Names, key) != Names.end();
}

// The last piece is the key and the ones before it are modifiers, in any order. `mod+shift+k`
// passes; `k` has no modifier, `shift+k` has only shift, and `ctrl+alt+ctrl+k` repeats one, so
// these fail.
bool is_valid_shortcut(std::string_view accelerator)
{
    if (accelerator.size() > MaximumShortcutBytes)
        return false;
    auto pieces = split_at_plus(accelerator);
    std::string_view key = pieces.back();
    pieces.pop_back();
    if (pieces.empty())
        return false;
    if (std::ranges::all_of(pieces, [](std::string_view piece) { return piece == "shift"; }))
        return false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto piece = pieces[i];
        if (piece != "mod" && piece != "ctrl" && piece != "alt" && piece != "shift")
            return false;
        // Searches only the pieces before this one; a hit means the modifier is repeated.
        if (std::find(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(i), piece) != pieces.begin() + static_cast<std::ptrdiff_t>(i))
            return false;
    }
    return is_shortcut_key(key);
}

}

bool validate_shortcuts(const std::map<std::string, std::optional<std::string>>& shortcuts)
{
    if (shortcuts.size() > MaximumShortcuts)
        return false;
    for (const auto& [command, accelerator] : shortcuts) {
        if (!made_of(command, MaximumCommandIdBytes, "-._"))
            return false;
        // A command with a null accelerator passes, since it has no key to check.
        if (accelerator && !is_valid_shortcut(*accelerator))
            return false;
    }
    return true;
}

bool validate_export_templates(const std::map<std::string, std::string>& templates)
{
    if (templates.size() > MaximumExportEntries)
        return false;
    return std::ranges::all_of(templates, [](const auto& entry) {
        return made_of(entry.first, MaximumLanguageKeyBytes, "-_|") && made_of(entry.second, MaximumLanguageKeyBytes, "-_|");
    });
}

bool validate_export_vertical(const std::map<std::string, bool>& vertical)
{
    if (vertical.size() > MaximumExportEntries)
        return false;
    return std::ranges::all_of(vertical, [](const auto& entry) { return made_of(entry.first, MaximumLanguageKeyBytes, "-"); });
}

bool is_valid_accelerator(std::string_view text)
{
    auto parts = split_at_plus(text);
    if (text.size() > MaximumHotkeyBytes || parts.size() < 2)
        return false;
    std::string_view key = parts.back();
    parts.pop_back();
    auto is_modifier = [](std::string_view part) { return part == "Control" || part == "Alt" || part == "Shift" || part == "Super"; };
    if (std::ranges::all_of(parts, [](std::string_view part) { return part == "Shift"; }))
        return false;
    if (!std::ranges::all_of(parts, is_modifier))
        return false;
    // `Control+` leaves an empty key, which the `all_of` below would accept, and `Control+Alt`
    // leaves a modifier in the key's place. A longer key such as `F5` is allowed.
    if (key.empty() || is_modifier(key))
        return false;
    return std::ranges::all_of(key, is_ascii_alnum);
}

Result<void> validate_settings(const Settings& settings)
{
    if (std::ranges::find(InterfaceLanguages, settings.language) == InterfaceLanguages.end())
        return fail(invalid_with_subject("ui.language"));
    // The bounds are inclusive. `measure` is either 0 or from 60 to 80, so 40 is refused, and
    // `spacing` is unsigned and needs only an upper bound.
    bool numbers_in_range = settings.autosave_ms >= 500 && settings.autosave_ms <= 60000 && settings.display_zoom >= 50
        && settings.display_zoom <= 200 && settings.spacing <= 8 && settings.sidebar_width >= 180 && settings.sidebar_width <= 520
        && (settings.measure == 0 || (settings.measure >= 60 && settings.measure <= 80));
    if (!numbers_in_range || !is_valid_accelerator(settings.screenshot_shortcut) || !validate_shortcuts(settings.shortcuts)
        || !validate_export_templates(settings.export_templates) || !validate_export_vertical(settings.export_vertical))
        return fail(invalid_with_subject("backend.settings"));
    return {};
}

}
