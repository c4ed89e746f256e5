#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/record.h"
#include "base/result.h"
#include "records/enumerations.h"

namespace kavelu::config {

using records::CodeFont;
using records::EditorMode;
using records::FocusUnit;
using records::InterfaceFont;
using records::SelectionToolbar;
using records::WritingFont;

/// The writer's preferences: 43 keys, always travelling whole.
struct Settings {
    std::string language;
    bool restore_session = false;
    bool autosave = false;
    std::uint64_t autosave_ms = 0;
    std::uint16_t display_zoom = 0;
    EditorMode mode = EditorMode::Writing;
    bool immersive = false;
    bool typewriter = false;
    bool focus_paragraph = false;
    FocusUnit focus_unit = FocusUnit::Paragraph;
    std::uint8_t measure = 0;
    bool table_auto_width = false;
    bool hyphenate = false;
    bool inverted_marks = false;
    bool thai_segmentation = false;
    bool markdown_keys_pass_through = false;
    bool hijri_dates = false;
    bool source_wrap = false;
    SelectionToolbar selection_toolbar = SelectionToolbar::Auto;
    bool navigation_strip = false;
    bool split_follow = false;
    std::uint16_t sidebar_width = 0;
    std::uint8_t spacing = 0;
    bool spacing_chosen = false;
    bool heading_rules = false;
    bool heading_rules_chosen = false;
    InterfaceFont interface_font = InterfaceFont::System;
    WritingFont writing_font = WritingFont::System;
    CodeFont code_font = CodeFont::System;
    bool prompt_default_app = false;
    std::uint64_t default_app_asked_at = 0;
    bool show_text_files = false;
    std::string theme;
    std::string theme_light;
    std::string theme_dark;
    bool theme_chosen = false;
    bool telemetry = false;
    bool version_history = false;
    /// Whether the writing view draws the ground under the AI's sentences (the marks are kept either way).
    bool show_authorship = false;
    std::string screenshot_shortcut;
    /// Command id to accelerator; none means the command has no key at all.
    std::map<std::string, std::optional<std::string>> shortcuts;
    /// Document language to the export template last chosen for it.
    std::map<std::string, std::string> export_templates;
    /// Document language to whether an export was last set in vertical lines.
    std::map<std::string, bool> export_vertical;

    bool operator==(const Settings&) const = default;
};

/// A fresh record holding the default of every key. Reads nothing, never fails.
Settings default_settings();

/// Reads the `settings` of a configure request (the buffered form): an object by key,
/// an array by position; every key left out takes its default.
json::Expected<Settings> read_settings_from_content(const nlohmann::json& value);
/// Reads the stored text of the settings row; failures carry their position.
json::Expected<Settings> read_stored_settings(std::string_view text);
/// The stored text: compact, all 43 keys in declared order.
std::string write_settings(const Settings& settings);
/// The record as the settings request answers it.
nlohmann::json settings_to_json(const Settings& settings);

/// Theme ids of earlier versions under their current names ("github" is "sky").
std::string upgrade_theme_id(std::string_view id);
/// The corrections every load applies to a record read from the stored row: earlier
/// theme ids, then the defaults of the values whose "chosen" flag is off.
void apply_load_corrections(Settings& settings);

}

namespace kavelu::records {

template<> struct RecordTraits<config::Settings> {
    using S = config::Settings;
    static constexpr std::string_view name = "Settings";
    static S defaults() { return config::default_settings(); }
    static constexpr auto fields = std::make_tuple(
        from_defaults("language", &S::language),
        from_defaults("restoreSession", &S::restore_session),
        from_defaults("autosave", &S::autosave),
        from_defaults("autosaveMs", &S::autosave_ms),
        from_defaults("displayZoom", &S::display_zoom),
        from_defaults("mode", &S::mode),
        from_defaults("immersive", &S::immersive),
        from_defaults("typewriter", &S::typewriter),
        from_defaults("focusParagraph", &S::focus_paragraph),
        from_defaults("focusUnit", &S::focus_unit),
        from_defaults("measure", &S::measure),
        from_defaults("tableAutoWidth", &S::table_auto_width),
        from_defaults("hyphenate", &S::hyphenate),
        from_defaults("invertedMarks", &S::inverted_marks),
        from_defaults("thaiSegmentation", &S::thai_segmentation),
        from_defaults("markdownKeysPassThrough", &S::markdown_keys_pass_through),
        from_defaults("hijriDates", &S::hijri_dates),
        from_defaults("sourceWrap", &S::source_wrap),
        from_defaults("selectionToolbar", &S::selection_toolbar),
        from_defaults("navigationStrip", &S::navigation_strip),
        from_defaults("splitFollow", &S::split_follow),
        from_defaults("sidebarWidth", &S::sidebar_width),
        from_defaults("spacing", &S::spacing),
        from_defaults("spacingChosen", &S::spacing_chosen),
        from_defaults("headingRules", &S::heading_rules),
        from_defaults("headingRulesChosen", &S::heading_rules_chosen),
        from_defaults("interfaceFont", &S::interface_font),
        from_defaults("writingFont", &S::writing_font),
        from_defaults("codeFont", &S::code_font),
        from_defaults("promptDefaultApp", &S::prompt_default_app),
        from_defaults("defaultAppAskedAt", &S::default_app_asked_at),
        from_defaults("showTextFiles", &S::show_text_files),
        from_defaults("theme", &S::theme),
        from_defaults("themeLight", &S::theme_light),
        from_defaults("themeDark", &S::theme_dark),
        from_defaults("themeChosen", &S::theme_chosen),
        from_defaults("telemetry", &S::telemetry),
        from_defaults("versionHistory", &S::version_history),
        from_defaults("showAuthorship", &S::show_authorship),
        from_defaults("screenshotShortcut", &S::screenshot_shortcut),
        from_defaults("shortcuts", &S::shortcuts),
        from_defaults("exportTemplates", &S::export_templates),
        from_defaults("exportVertical", &S::export_vertical));
};

}
