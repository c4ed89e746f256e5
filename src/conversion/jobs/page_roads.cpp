/*
 * Renders a model as an HTML page and passes it to the engine's page capturer or printer, for a
 * PNG, a PDF or the print dialog. `render_export_page` runs the body passes, which change the
 * model in place, and then writes the page; the PNG and PDF roads build on it. The print road runs
 * its passes one by one instead, because it collects pictures between them. All three send their
 * page through `drawn_page` as the last change to its style. The PDF road works in two stages: it
 * prints to a temporary file, then finishes those bytes.
 */
#include "conversion/jobs/page_roads.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "conversion/html/body_passes.h"
#include "conversion/html/page.h"
#include "conversion/jobs/images.h"
#include "conversion/jobs/job.h"
#include "conversion/model/walkers.h"
#include "conversion/pdf_export.h"
#include "conversion/png_export.h"
#include "engine.h"
#include "platform/page_capturer.h"
#include "platform/page_printer.h"

namespace kavelu::conversion {

namespace {

// 800 CSS pixels at scale 2 make an image 1600 pixels wide.
constexpr std::uint32_t PngWidth = 800;
constexpr float PngScale = 2;

// The web engine that draws these pages sets an emphasis mark of horizontal text far
// from its character (a dot under a Chinese character lands in the next line), so its
// pages draw the marks themselves: a dot, or a slanted sesame seed, just under or over
// the character's box. Vertical lines keep the emphasis marks of the text, which the
// engine sets beside their characters.
constexpr std::string_view DrawnEmphasisMarks =
    "<style>:root:not([data-vertical]) .emph[data-mark]::after{content:\"\";inset-inline:auto;left:50%;top:auto;"
    "bottom:auto;width:.15em;height:.15em;margin-left:-.075em;border-radius:50%;background:currentColor;"
    "-webkit-text-emphasis-style:none;text-emphasis-style:none}"
    ":root:not([data-vertical]) .emph[data-mark=dot]::after{top:100%}"
    ":root:not([data-vertical]) .emph:is([data-mark=dotAbove],[data-mark=sesame])::after{bottom:100%}"
    ":root:not([data-vertical]) .emph[data-mark=sesame]::after{width:.12em;height:.22em;margin-left:-.06em;"
    "border-radius:50%/65% 65% 35% 35%;transform:rotate(-35deg)}</style>";

// The page as the web engine draws it well: the emphasis marks drawn, put last so that
// they follow the language style sheet.
std::string drawn_page(std::string page)
{
    // A page without a closing body tag is returned unchanged.
    auto at = page.find("</body>");
    if (at != std::string::npos)
        page.insert(at, DrawnEmphasisMarks);
    return page;
}

// Sets the attribute that the `:not([data-vertical])` selectors above test, which switches the
// drawn marks off. The six characters replaced include the space, so `<html lang="ja">` becomes
// `<html data-vertical lang="ja">`, while a bare `<html>` is left alone.
void mark_vertical(std::string& page)
{
    auto at = page.find("<html ");
    if (at != std::string::npos)
        page.replace(at, 6, "<html data-vertical ");
}

Result<std::string> read_whole_file(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(Error::io_from_errno(errno));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        // One read may return less than the buffer holds, so the loop goes on until it gets 0, the
        // end of the file. A read interrupted by a signal is tried again.
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first, because `close` may overwrite `errno`.
            int error = errno;
            ::close(fd);
            return fail(Error::io_from_errno(error));
        }
        if (got == 0)
            break;
        bytes.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return bytes;
}

// The last component of a path without its extension.
std::string file_stem(std::string_view path)
{
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "/a/report.v2.md" gives "report.v2". A name whose only dot begins it, such as ".notes", is
    // kept whole.
    auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

platform::PrintSetup print_setup(const records::ExportOptions& options)
{
    return platform::PrintSetup { options.letter, options.margin_mm };
}

}

std::string export_file_title(const ConversionModel& model, std::string_view path)
{
    return export_title(model, file_stem(path));
}

std::string render_export_page(ConversionModel& model, const records::ExportOptions& options, bool vertical,
                               std::string_view title)
{
    // The passes have to come before the rendering, which reads the model they changed. The
    // vertical mark goes into the finished text afterwards.
    apply_body_passes(model, options.highlight, options.math, options.alerts, options.notes);
    std::string page = render_html_document(model, options.palette, options.spacing, options.heading_rules,
                                            options.fonts + options.math_style, options.lang, title);
    if (vertical)
        mark_vertical(page);
    return page;
}

Result<std::string> export_png_bytes(Engine& engine, ConversionModel& model, const records::ExportOptions& options)
{
    // A picture has no use for a title or vertical lines, so the title is empty and `vertical` is
    // false.
    std::string page = drawn_page(png_page(render_export_page(model, options, false, {})));
    auto capturer = engine.pages.capturer();
    return export_png(*capturer, page, PngWidth, PngScale);
}

Result<std::string> export_pdf_bytes(Engine& engine, ConversionModel& model, const records::ExportOptions& options,
                                     bool vertical, const OutputTarget& target)
{
    std::string page = drawn_page(
        pdf_page(render_export_page(model, options, vertical, export_file_title(model, target.path)),
                 options.pages.break_before_h1));
    // Worked out from the page before it is marked, since the marks are made from
    // `finishing.targets`. The same value goes to `finish_pdf` at the end, so both stages speak of
    // the same targets.
    auto finishing = pdf_finishing_for(model, page, options.palette, options.pages.page_numbers, options.pages.bookmarks,
                                       options.margin_mm, options.lang, file_stem(target.path));
    page = pdf_page_with_marks(std::move(page), finishing.targets);
    auto folder = TRY(TemporaryFolder::make_in(parent_folder(target.path)));
    std::string printed = folder.file("page.pdf");
    // Made here, private, so that the printer only ever replaces a file of mode 0600.
    int fd = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // `O_EXCL` makes the open fail if the name already exists. The descriptor is closed at once
    // because the printer is given the path.
    if (fd < 0)
        return fail(Error::io_from_errno(errno));
    ::close(fd);
    auto printer = engine.pages.printer();
    TRY(printer->print_to_pdf(page, print_setup(options), printed));
    // The printed file is read into memory in full here, while `folder` still exists; the finished
    // bytes do not depend on it.
    return finish_pdf(TRY(read_whole_file(printed)), finishing);
}

Result<void> run_print_road(Engine& engine, ConversionJob& job, ConversionModel& model,
                            const records::ExportOptions& options, const filesystem::Document& document)
{
    substitute_math(model, options.math);
    render_alerts(model, options.alerts);
    // Stage calls double as cancel points, so a cancelled job stops before its pictures are
    // collected, or at the latest before the page is built and the dialog opens.
    TRY(set_job_stage(job, "backend.collectingImages"));
    TRY(collect_local_images(model, job, engine, document));
    drop_unsafe_links(model);
    apply_code_highlights(model, options.highlight);
    render_footnotes(model, options.notes);
    TRY(set_job_stage(job, "backend.generating"));
    std::string page = drawn_page(render_html_without_palette(model, options.spacing, options.heading_rules,
                                                              options.fonts + options.math_style, options.lang));
    auto printer = engine.pages.printer();
    return printer->show_print_dialog(page, print_setup(options), job.window);
}

}
