#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/enumeration.h"
#include "base/record.h"
#include "records/enumerations.h"
#include "records/rendered_records.h"

namespace kavelu::records {

/// The page choices of a PDF; their keys stand beside the export options' own.
struct PageChoices {
    bool page_numbers = false;
    bool break_before_h1 = false;
    bool bookmarks = true;
    bool operator==(const PageChoices&) const = default;
};

/// Everything the page says about one export of an open document. Only the form is
/// read here; the export job judges the values.
struct ExportOptions {
    std::string id;
    std::uint64_t revision = 0;
    /// None asks for a page preview.
    std::optional<std::filesystem::path> path;
    ExportFormat format = ExportFormat::Html;
    bool letter = false;
    std::vector<Highlighted> highlight;
    std::vector<Formula> math;
    std::string math_style;
    std::string fonts;
    std::map<std::string, std::string> alerts;
    std::vector<Diagram> diagrams;
    std::string notes = "Notes";
    std::string lang;
    std::map<std::string, std::string> palette;
    double margin_mm = 20;
    std::uint8_t spacing = 0;
    bool heading_rules = false;
    bool inverted_marks = true;
    std::optional<std::string> template_id;
    bool vertical = false;
    PageChoices pages;
    bool operator==(const ExportOptions&) const = default;
};

/// The defaults of the export options: spacing, heading rules and inverted marks
/// are those of the default settings.
ExportOptions default_export_options();

/// Reads the entries of an `export` input (the `kind` entry already taken out):
/// the twenty fields of its own first, then the page choices among the rest.
Expected<ExportOptions> read_export_options(const nlohmann::json& entries);

template<> struct RecordTraits<PageChoices> {
    static constexpr std::string_view name = "PageChoices";
    static PageChoices defaults() { return {}; }
    static constexpr auto fields = std::make_tuple(
        from_defaults("pageNumbers", &PageChoices::page_numbers),
        from_defaults("breakBeforeH1", &PageChoices::break_before_h1),
        from_defaults("bookmarks", &PageChoices::bookmarks));
};

template<> struct RecordTraits<ExportOptions> {
    using E = ExportOptions;
    static constexpr std::string_view name = "ExportOptions";
    static E defaults() { return default_export_options(); }
    static constexpr auto fields = std::make_tuple(
        required("id", &E::id),
        required("revision", &E::revision),
        defaulted("path", &E::path),
        required("format", &E::format),
        defaulted("letter", &E::letter),
        defaulted("highlight", &E::highlight),
        defaulted("math", &E::math),
        defaulted("math_style", &E::math_style),
        defaulted("fonts", &E::fonts),
        defaulted("alerts", &E::alerts),
        defaulted("diagrams", &E::diagrams),
        from_defaults("notes", &E::notes),
        defaulted("lang", &E::lang),
        defaulted("palette", &E::palette),
        from_defaults("margin_mm", &E::margin_mm),
        from_defaults("spacing", &E::spacing),
        from_defaults("headingRules", &E::heading_rules),
        from_defaults("invertedMarks", &E::inverted_marks),
        defaulted("template", &E::template_id),
        defaulted("vertical", &E::vertical));
};

}
