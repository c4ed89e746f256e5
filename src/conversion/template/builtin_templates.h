#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "conversion/template/template_record.h"

namespace kavelu::conversion {

/// One entry of the template listing: texts borrowed from the built-in list.
struct ExportTemplate {
    std::string_view id;
    std::string_view lang;
    std::string_view name;
    std::string_view standard;
};

/// The eighteen built-in templates in list order, read once on first use; every call
/// gives the same list, which lives until the process ends.
std::span<const Template> export_templates();

/// The first template whose id equals `id` byte for byte; none for any other text,
/// "default" included.
const Template* find_export_template(std::string_view id);

/// The listing that answers `exportTemplates`, in list order.
std::vector<ExportTemplate> list_export_templates();

}
