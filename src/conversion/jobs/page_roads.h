#pragma once

#include <string>

#include "base/result.h"
#include "conversion/model/model.h"
#include "conversion/output_files.h"
#include "documents/document.h"
#include "records/export_options.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::conversion {

struct ConversionJob;

/// The exported page of a model after its body passes (unsafe links emptied, code
/// highlights, formulas, alert titles, the footnotes section), marked for vertical
/// lines when `vertical` is set, with `title` as its title.
std::string render_export_page(ConversionModel& model, const records::ExportOptions& options, bool vertical,
                               std::string_view title);

/// The title of the file an export writes at `path`: the model's first heading, else
/// the file's name without its extension.
std::string export_file_title(const ConversionModel& model, std::string_view path);

/// The "png" road's bytes: the page with the PNG page style drawn 800 CSS pixels wide
/// at scale 2 by the engine's page capturer.
Result<std::string> export_png_bytes(Engine& engine, ConversionModel& model, const records::ExportOptions& options);

/// The "pdf" road's bytes: the page (each chapter on a new page when asked, its link
/// targets marked) printed by the engine's page printer on A4 or Letter with the
/// export's margin, into a private folder beside the target that goes when this
/// returns; then finished without drawing its pages again: the outline and links to
/// where the marks were printed, page numbers when asked, the title and language.
Result<std::string> export_pdf_bytes(Engine& engine, ConversionModel& model, const records::ExportOptions& options,
                                     bool vertical, const OutputTarget& target);

/// The "print" road after the model: pictures as `data:` URLs, the page in its built-in
/// colours, shown in the system's print dialog over the job's window. Writes no file.
Result<void> run_print_road(Engine& engine, ConversionJob& job, ConversionModel& model,
                            const records::ExportOptions& options, const filesystem::Document& document);

}
