#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "conversion/model/model.h"
#include "conversion/picture_table.h"
#include "conversion/template/resolve_template.h"

namespace kavelu::conversion {

/// The page of a template in HWPUNIT: its size, its margins less the header or footer
/// that holds the page numbers, and the width left for text (at least two inches).
struct HwpxPageGeometry {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    std::int64_t left = 0;
    std::int64_t header = 0;
    std::int64_t footer = 0;
    std::int32_t text_width = 0;
};

HwpxPageGeometry hwpx_page_geometry(const ResolvedTemplate& resolved);

/// The HWPX file of an export model, written in the template's page, fonts, heading
/// styles and numbering, with the language's emphasis marks and line breaking, the
/// date line and the page numbers. Cited footnotes become notes at their first
/// reference; definitions nothing cites follow the last block under `notes_title`,
/// by number. The caller's model is left as it is. Fails with the first error of the
/// block writer (a list nested too deeply, a picture with too many pixels) or of the
/// archive.
Result<std::string> write_hwpx(const ConversionModel& model, const ExportImages& images, const ResolvedTemplate& resolved,
                               std::string_view language, const std::string& notes_title);

}
