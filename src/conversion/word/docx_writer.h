#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "conversion/model/model.h"
#include "conversion/picture_table.h"
#include "conversion/template/resolve_template.h"

namespace kavelu::conversion {

/// Numbers the model's footnotes in the order of first citation (each reference then
/// holds its number) and appends them after the body under `notes_title` in bold.
/// A model without footnotes is left as it is.
void prepare_word_footnotes(ConversionModel& model, const std::string& notes_title);

/// The bytes of the Word document (DOCX) of a model prepared for Word: page, type and
/// heading styles, heading numbering, page-number line and date line from the
/// resolved template; the body built from the model; its pictures stored under their
/// own types (WebP and TIFF as PNG). The entries are DEFLATE-compressed and dated
/// 1980-01-01, so one model and template always give the same bytes. Reads its
/// inputs and changes none. An error of the body's building is returned as it
/// stands; a failure of the packing is "backend.failed" with the subject "DOCX". The
/// document's title property is `document_title` (none when it is empty).
Result<std::string> write_docx(const ConversionModel& model, const ExportImages& images, const ResolvedTemplate& resolved,
                               std::string_view document_title = {});

/// "backend.failed" (subject "DOCX") for an XML reading error's text, as a DOCX
/// reader reports a part that is not well-formed.
Error docx_xml_failed(std::string detail);

}
