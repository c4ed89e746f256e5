#include "records/export_options.h"

#include "config/settings.h"

namespace kavelu::records {

ExportOptions default_export_options()
{
    auto settings = config::default_settings();
    ExportOptions options;
    options.spacing = settings.spacing;
    options.heading_rules = settings.heading_rules;
    options.inverted_marks = settings.inverted_marks;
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
