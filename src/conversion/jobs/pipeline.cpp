#include "conversion/jobs/pipeline.h"

#include <cmath>

#include "conversion/html/body_passes.h"
#include "conversion/html/model_assembly.h"
#include "conversion/html/page.h"
#include "conversion/html/typography_passes.h"
#include "conversion/jobs/images.h"
#include "conversion/jobs/job.h"
#include "conversion/jobs/word_roads.h"
#include "conversion/word/docx_writer.h"
#include "conversion/output_files.h"
#include "engine.h"

namespace kavelu::conversion {

namespace {

using records::ExportFormat;

std::string_view format_name(ExportFormat format)
{
    return records::EnumTraits<ExportFormat>::names[static_cast<std::size_t>(format)];
}

Result<void> check_margin(double margin_mm)
{
    if (!std::isfinite(margin_mm) || margin_mm < 5 || margin_mm > 50)
        return std::unexpected(localized_error("backend.marginRange"));
    return {};
}

ModelOptions model_options_for(const records::ExportOptions& options, bool vertical)
{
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

void mark_vertical(std::string& page)
{
    auto at = page.find("<html ");
    if (at != std::string::npos)
        page.replace(at, 6, "<html data-vertical ");
}

// The HTML road: pictures into the resources folder, the body passes, the page.
Result<void> write_html_page(ConversionModel& model, const records::ExportOptions& options, bool vertical,
                             const ExportImages& images, const OutputTarget& target, TemporaryOutput& output,
                             ResourcesFolder& resources)
{
    resources = TRY(ResourcesFolder::make_beside(target));
    std::uint32_t counter = 0;
    TRY(write_resource_images(model, images, counter, resources.path(), resources.name()));
    drop_unsafe_links(model);
    apply_code_highlights(model, options.highlight);
    substitute_math(model, options.math);
    render_alerts(model, options.alerts);
    render_footnotes(model, options.notes);
    std::string page = render_html_document(model, options.palette, options.spacing, options.heading_rules,
                                            options.fonts + options.math_style, options.lang);
    if (vertical)
        mark_vertical(page);
    return output.write(page);
}

Result<void> run_export(Engine& engine, ConversionJob& job, const records::ExportOptions& options,
                        const filesystem::Document& document)
{
    TRY(set_job_stage(job, "backend.parsing"));
    TRY(check_margin(options.margin_mm));
    const Template* chosen = nullptr;
    if (options.format == ExportFormat::Docx || options.format == ExportFormat::Hwpx)
        chosen = TRY(word_export_template(options.template_id));
    if (options.format != ExportFormat::Html && options.format != ExportFormat::Docx && options.format != ExportFormat::Hwpx)
        return std::unexpected(
            Error::invalid("the export format `" + std::string(format_name(options.format)) + "` is not handled yet"));
    bool vertical = options.vertical && (options.format == ExportFormat::Pdf || options.format == ExportFormat::Html)
        && language_allows_vertical(options.lang);
    std::vector<LocalizedMessage> warnings;
    auto model = TRY(build_conversion_model(engine, document.text.to_string(), model_options_for(options, vertical),
                                            warnings));
    if (options.format == ExportFormat::Docx)
        prepare_word_footnotes(model, options.notes);
    if (!options.path)
        return std::unexpected(localized_error("backend.onlyPdf"));
    auto target = TRY(prepare_output(options.path->string(), format_name(options.format), document.path));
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
    } else {
        TRY(write_html_page(model, options, vertical, images, target, output, resources));
    }
    TRY(set_job_stage(job, "backend.writing"));
    TRY(output.commit(target));
    resources.keep();
    std::lock_guard lock(job.state_lock);
    job.path = target.path;
    job.warnings = std::move(warnings);
    return {};
}

}

Result<void> run_conversion_job(Engine& engine, ConversionJob& job, const records::ConversionInput& input,
                                const std::optional<filesystem::Document>& document)
{
    if (input.kind == records::ConversionInput::Kind::Import) {
        TRY(set_job_stage(job, "backend.converting"));
        return std::unexpected(Error::invalid("the import of files is not handled yet"));
    }
    if (!document)
        return std::unexpected(localized_error("backend.closed"));
    return run_export(engine, job, input.options, *document);
}

}
