/*
 * Builds the default preferences, converts the record to and from JSON, and corrects records
 * loaded from storage. The defaults serve twice: reading takes them for keys the input leaves out,
 * and `apply_load_corrections` takes them for values the writer has not chosen.
 * `read_stored_settings` applies no corrections itself, so a loader has to call them afterwards.
 */
#include "config/settings.h"

#include "base/json_writer.h"
#include "records/typography_defaults.h"

namespace kavelu::config {

// The initialisers in the struct are placeholders such as false and 0, not the defaults, so a new
// key needs a line here as well. The three maps are not set and stay empty.
Settings default_settings()
{
    Settings s;
    s.language = "auto";
    s.restore_session = true;
    s.autosave = true;
    s.autosave_ms = 1500;
    s.display_zoom = 100;
    s.mode = EditorMode::Writing;
    s.immersive = true;
    s.typewriter = false;
    s.focus_paragraph = false;
    s.focus_unit = FocusUnit::Paragraph;
    s.measure = 0;
    s.table_auto_width = true;
    s.hyphenate = false;
    s.inverted_marks = records::DefaultInvertedMarks;
    s.thai_segmentation = true;
    s.markdown_keys_pass_through = false;
    s.hijri_dates = false;
    s.source_wrap = true;
    s.selection_toolbar = SelectionToolbar::Auto;
    s.navigation_strip = true;
    s.split_follow = true;
    s.sidebar_width = 260;
    s.spacing = records::DefaultSpacing;
    s.spacing_chosen = false;
    s.heading_rules = records::DefaultHeadingRules;
    s.heading_rules_chosen = false;
    s.interface_font = InterfaceFont::System;
    s.writing_font = WritingFont::System;
    s.code_font = CodeFont::System;
    s.prompt_default_app = true;
    s.default_app_asked_at = 0;
    s.show_text_files = false;
    s.theme = "paper";
    s.theme_light = "paper";
    s.theme_dark = "night";
    s.theme_chosen = false;
    s.telemetry = true;
    s.version_history = true;
    s.show_authorship = true;
    s.screenshot_shortcut = "Control+Alt+S";
    return s;
}

json::Expected<Settings> read_settings_from_content(const nlohmann::json& value) { return records::read_value<Settings>(value); }

json::Expected<Settings> read_stored_settings(std::string_view text) { return records::read_text<Settings>(text); }

std::string write_settings(const Settings& settings)
{
    // Nothing in the record lacks a JSON form, so writing cannot fail.
    return json::write_json(*records::write_value(settings));
}

nlohmann::json settings_to_json(const Settings& settings) { return nlohmann::json(*records::write_value(settings)); }

std::string upgrade_theme_id(std::string_view id)
{
    if (id == "github")
        return "sky";
    if (id == "tavro")
        return "kavelu";
    return std::string(id);
}

void apply_load_corrections(Settings& settings)
{
    settings.theme = upgrade_theme_id(settings.theme);
    settings.theme_light = upgrade_theme_id(settings.theme_light);
    settings.theme_dark = upgrade_theme_id(settings.theme_dark);
    Settings defaults = default_settings();
    // While the flag is off the stored value is dropped, so a changed default also reaches records
    // saved earlier.
    if (!settings.spacing_chosen)
        settings.spacing = defaults.spacing;
    if (!settings.heading_rules_chosen)
        settings.heading_rules = defaults.heading_rules;
    // Has to follow the renaming above: with no theme chosen, a stored `tavro` first becomes
    // `kavelu` and then `paper`. `theme_dark` is renamed but not reset.
    if (!settings.theme_chosen) {
        if (settings.theme == "kavelu")
            settings.theme = defaults.theme_light;
        if (settings.theme_light == "kavelu")
            settings.theme_light = defaults.theme_light;
    }
}

}
