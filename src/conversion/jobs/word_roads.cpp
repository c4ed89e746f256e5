/*
 * Turns a conversion model into the bytes of a Word document or an HWPX package. Both exporters
 * run the same sequence: empty unsafe links, prepare the model and resolve its template, then call
 * the writer of their format. The model is changed in place, so a caller that still needs the
 * earlier state has to keep its own copy.
 */
#include "conversion/jobs/word_roads.h"

#include "conversion/html/body_passes.h"
#include "conversion/hwpx/section_writer.h"
#include "conversion/jobs/page_roads.h"
#include "conversion/model/alerts.h"
#include "conversion/word/docx_writer.h"
#include "text/front_matter.h"

namespace kavelu::conversion {

Result<const Template*> word_export_template(const std::optional<std::string>& id)
{
    // A null template is a success here and means that none was chosen; only a failed result
    // reports a bad id.
    if (!id || *id == "default")
        return nullptr;
    if (const Template* found = find_export_template(*id))
        return found;
    return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "ui.exportTemplate")));
}

ResolvedTemplate prepare_word_processor_model(ConversionModel& model, const records::ExportOptions& options,
                                              const filesystem::Document& document, const Template* chosen)
{
    title_alert_blocks(model, options.alerts);
    // The view handed to the resolver is taken from this local, so `date` has to stay alive until
    // that call returns.
    auto date = text::front_matter_value(document.text, "date");
    return resolve_export_template(options.lang, chosen, date ? std::optional<std::string_view>(*date) : std::nullopt);
}

Result<std::string> export_docx_bytes(ConversionModel& model, const ExportImages& images,
                                      const records::ExportOptions& options, const filesystem::Document& document,
                                      const Template* chosen)
{
    // A Word reader follows a link when clicked, as a browser would.
    drop_unsafe_links(model);
    auto resolved = prepare_word_processor_model(model, options, document, chosen);
    // The title is derived after the model was prepared, and an absent output path is passed on as
    // an empty string.
    return write_docx(model, images, resolved, export_file_title(model, options.path ? options.path->string() : ""));
}

Result<std::string> export_hwpx_bytes(ConversionModel& model, const ExportImages& images,
                                      const records::ExportOptions& options, const filesystem::Document& document,
                                      const Template* chosen)
{
    // A hyperlink field opens its address when clicked, as a browser would.
    drop_unsafe_links(model);
    auto resolved = prepare_word_processor_model(model, options, document, chosen);
    return write_hwpx(model, images, resolved, options.lang, options.notes);
}

}
