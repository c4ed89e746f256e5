#pragma once

#include <string_view>

#include <pugixml.hpp>

#include "conversion/template/template_record.h"

namespace kavelu::conversion {

/// Appends to `parent` (a header, a footer or a body) the paragraph of a page-number
/// text: "{page}" becomes a PAGE field, "{total}" a NUMPAGES field, everything else
/// plain runs with its spaces kept. Returns the new `w:p`.
pugi::xml_node docx_page_fields(pugi::xml_node parent, std::string_view text, Align align, bool rtl);

}
