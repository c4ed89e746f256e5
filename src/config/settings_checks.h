#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/settings.h"

namespace kavelu::config {

/// The checks a settings record passes before it is stored; nothing is clamped or
/// repaired. A failure is `Localized` "backend.invalid" with the label `subject`:
/// "ui.language" for the language, "backend.settings" for every later check.
Result<void> validate_settings(const Settings& settings);

/// At most 256 entries; command ids of 1 to 64 of [A-Za-z0-9._-]; each accelerator
/// null, or modifiers from mod, ctrl, alt, shift (not only shift, none twice) then one key.
bool validate_shortcuts(const std::map<std::string, std::optional<std::string>>& shortcuts);
/// At most 64 entries; keys and values of 1 to 32 of [A-Za-z0-9_|-].
bool validate_export_templates(const std::map<std::string, std::string>& templates);
/// At most 64 entries; keys of 1 to 32 of [A-Za-z0-9-].
bool validate_export_vertical(const std::map<std::string, bool>& vertical);

/// Whether a global hot-key text ("Control+Alt+S") can be registered: at most 64
/// bytes, modifiers from Control, Alt, Shift, Super (not only Shift), then one key of
/// ASCII letters and digits.
bool is_valid_accelerator(std::string_view text);

}
