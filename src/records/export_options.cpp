#include "records/export_options.h"

#include "records/typography_defaults.h"

namespace kavelu::records {

ExportOptions default_export_options()
{
    ExportOptions options;
    options.spacing = DefaultSpacing;
    options.heading_rules = DefaultHeadingRules;
    options.inverted_marks = DefaultInvertedMarks;
    return options;
}

Expected<ExportOptions> read_export_options(const nlohmann::json& entries)
{
    // The page choices are read only once the record's own fields have passed, so a
    // fault of the own fields, then a missing one, comes before a page choice's.
    auto options = TRY(read_value<ExportOptions>(entries));
    options.pages = TRY(read_value<PageChoices>(entries));
    return options;
}

}
