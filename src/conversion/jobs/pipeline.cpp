/*
 * Runs one job from start to end on its runner thread, as an import or an export. An export
 * validates its options, builds a model suited to the format and sends it down the road for that
 * format. File formats write into a temporary output that `commit` puts in place; print leaves
 * early because it has no file. The stage calls between the steps are where a cancel takes effect,
 * the last of them just before the commit. Path, warnings and preview are stored in the job
 * together, once nothing can fail any more.
 */
#include "conversion/jobs/pipeline.h"

#include <cmath>

#include "conversion/html/body_passes.h"
#include "conversion/html/model_assembly.h"
#include "conversion/html/page.h"
#include "conversion/html/typography_passes.h"
#include "conversion/jobs/images.h"
#include "conversion/jobs/import_road.h"
#include "conversion/jobs/job.h"
#include "conversion/jobs/page_roads.h"
#include "conversion/jobs/word_roads.h"
#include "conversion/word/docx_writer.h"
#include "conversion/output_files.h"
#include "engine.h"
#include "platform/system_shell.h"

namespace kavelu::conversion {

namespace {

using records::ExportFormat;

// The enum value is the index, so `names` has to list the formats in the order of the enum.
std::string_view format_name(ExportFormat format)
{
    return records::EnumTraits<ExportFormat>::names[static_cast<std::size_t>(format)];
}

Result<void> check_margin(double margin_mm)
{
    // Comparisons with NaN are false, so without `isfinite` a NaN would pass both bounds. 5 and 50
    // themselves are accepted.
    if (!std::isfinite(margin_mm) || margin_mm < 5 || margin_mm > 50)
        return std::unexpected(localized_error("backend.marginRange"));
    return {};
}

ModelOptions model_options_for(const records::ExportOptions& options, bool vertical)
{
    // The two word processor formats get a plain model, without hyphenation, autospacing or
    // emphasis marks; the page formats get all three. `vertical` arrives already narrowed by
    // `run_export`, so digit runs are set for PDF and HTML only.
    bool word = options.format == ExportFormat::Docx || options.format == ExportFormat::Hwpx;
    ModelOptions model;
    model.lang = options.lang;
    model.diagrams = options.diagrams;
    model.inverted_marks = options.inverted_marks;
    model.plain = word;
    model.digit_runs = vertical;
    model.hyphenate = !word;
    model.autospace = !word;
    model.emphasis_marks = !word;
    return model;
}

// The viewer is started and not waited for; a desktop without one still has the file.
void open_page_preview(Engine& engine, const std::string& path)
{
    // The result is dropped on purpose: the PDF is already written, and a viewer that does not
    // start must not fail the job.
    if (engine.system_shell)
        (void)engine.system_shell->open_with_default_handler(path);
}

// The HTML road: pictures into the resources folder (made only for a page that has
// some), the body passes, the page.
Result<void> write_html_page(ConversionModel& model, const records::ExportOptions& options, bool vertical,
                             const ExportImages& images, const OutputTarget& target, TemporaryOutput& output,
                             ResourcesFolder& resources)
{
    std::uint32_t counter = 0;
    // Pictures come first, so a failure among them returns before any of the page is written.
    TRY(write_resource_images(model, images, counter, target, resources));
    return output.write(render_export_page(model, options, vertical, export_file_title(model, target.path)));
}

Result<void> run_export(Engine& engine, ConversionJob& job, const records::ExportOptions& options,
                        const filesystem::Document& document)
{
    TRY(set_job_stage(job, "backend.parsing"));
    TRY(check_margin(options.margin_mm));
    // Stays null for formats without a template. Looking it up before the model is built makes an
    // unknown template fail early.
    const Template* chosen = nullptr;
    if (options.format == ExportFormat::Docx || options.format == ExportFormat::Hwpx)
        chosen = TRY(word_export_template(options.template_id));
    // Needs the request, a PDF or HTML target and a language that allows it; if one is missing the
    // export goes on with horizontal lines and no error.
    bool vertical = options.vertical && (options.format == ExportFormat::Pdf || options.format == ExportFormat::Html)
        && language_allows_vertical(options.lang);
    std::vector<LocalizedMessage> warnings;
    auto model = TRY(build_conversion_model(engine, document.text.to_string(), model_options_for(options, vertical),
                                            warnings));
    // Has to come before the path check below, which would refuse a print job without a path as
    // "backend.onlyPdf".
    if (options.format == ExportFormat::Print)
        return run_print_road(engine, job, model, options, document);
    if (options.format == ExportFormat::Docx)
        prepare_word_footnotes(model, options.notes);
    // A PDF without a path is a page preview: made in a private folder of its own,
    // which stays with the job while the viewer reads it.
    std::shared_ptr<TemporaryFolder> preview;
    if (!options.path && options.format != ExportFormat::Pdf)
        return std::unexpected(localized_error("backend.onlyPdf"));
    if (!options.path)
        preview = std::make_shared<TemporaryFolder>(TRY(TemporaryFolder::make_in(system_temporary_folder())));
    auto target = TRY(prepare_output(preview ? preview_pdf_path(*preview) : options.path->string(),
                                     format_name(options.format), document.path));
    // Set only for a preview; a file at a path the user chose is not marked private.
    target.private_file = preview != nullptr;
    TRY(set_job_stage(job, "backend.collectingImages"));
    ExportImages images;
    TRY(export_model_images(model, job, engine, document, options.format, images, warnings));
    TRY(set_job_stage(job, "backend.generating"));
    auto output = TRY(TemporaryOutput::open_beside(target));
    ResourcesFolder resources;
    if (options.format == ExportFormat::Docx) {
        auto bytes = TRY(export_docx_bytes(model, images, options, document, chosen));
        TRY(output.write(bytes));
    } else if (options.format == ExportFormat::Hwpx) {
        auto bytes = TRY(export_hwpx_bytes(model, images, options, document, chosen));
        TRY(output.write(bytes));
    } else if (options.format == ExportFormat::Png) {
        TRY(output.write(TRY(export_png_bytes(engine, model, options))));
    } else if (options.format == ExportFormat::Pdf) {
        TRY(output.write(TRY(export_pdf_bytes(engine, model, options, vertical, target))));
    } else {
        TRY(write_html_page(model, options, vertical, images, target, output, resources));
    }
    TRY(set_job_stage(job, "backend.writing"));
    // The last step that can fail. A cancel that arrives after the stage call above no longer
    // stops the job, which then ends as done.
    TRY(output.commit(target));
    // Called only after the commit has succeeded, so each earlier return leaves the resources
    // folder unkept.
    resources.keep();
    // The viewer needs the finished file, so it starts after the commit. The folder is held by
    // `preview` here and passes to the job below, without a gap in which nobody owns it.
    if (preview)
        open_page_preview(engine, target.path);
    std::lock_guard lock(job.state_lock);
    job.path = target.path;
    job.warnings = std::move(warnings);
    job.preview = std::move(preview);
    return {};
}

}

Result<void> run_conversion_job(Engine& engine, ConversionJob& job, const records::ConversionInput& input,
                                const std::optional<filesystem::Document>& document)
{
    if (input.kind == records::ConversionInput::Kind::Import)
        return run_import(job, input.path);
    // `handle_convert` fills the document for every export, so this catches a caller that passes
    // an export without one.
    if (!document)
        return std::unexpected(localized_error("backend.closed"));
    return run_export(engine, job, input.options, *document);
}

}
