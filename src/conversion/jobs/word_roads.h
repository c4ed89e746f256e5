#pragma once

#include "base/result.h"
#include "conversion/model/model.h"
#include "conversion/picture_table.h"
#include "conversion/template/builtin_templates.h"
#include "conversion/template/resolve_template.h"
#include "documents/document.h"
#include "records/export_options.h"

namespace kavelu::conversion {

/// The export template a word-processor export asks for: none for an absent id or
/// exactly "default"; a built-in template for its id (compared byte for byte); any
/// other id is "backend.invalid" with the label subject "ui.exportTemplate".
Result<const Template*> word_export_template(const std::optional<std::string>& id);

/// What the word-processor roads share before their writer: alert blocks get their
/// titles, and the template is resolved for the export's language with the front
/// matter's `date`.
ResolvedTemplate prepare_word_processor_model(ConversionModel& model, const records::ExportOptions& options,
                                              const filesystem::Document& document, const Template* chosen);

/// The "docx" road's writing step: unsafe link targets emptied, the shared steps
/// above, then the Word document's bytes.
Result<std::string> export_docx_bytes(ConversionModel& model, const ExportImages& images,
                                      const records::ExportOptions& options, const filesystem::Document& document,
                                      const Template* chosen);

/// The "hwpx" road's writing step: unsafe link targets emptied, the shared steps
/// above, then the HWPX package's bytes, its uncited notes under the options' notes
/// title.
Result<std::string> export_hwpx_bytes(ConversionModel& model, const ExportImages& images,
                                      const records::ExportOptions& options, const filesystem::Document& document,
                                      const Template* chosen);

}
