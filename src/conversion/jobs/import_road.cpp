/*
 * Turns an HTML or DOCX file into Markdown that the job keeps. `run_import` checks the extension
 * and the path before it touches the file, has `read_model` build a model from the bytes, moves
 * the pictures out of that model and then writes it as Markdown. A cancel can stop it at its two
 * `set_job_stage` calls. Results gather in local variables and reach the job only after the last
 * check that can fail.
 */
#include "conversion/jobs/import_road.h"

#include <map>
#include <utility>
#include <vector>

#include "assets/image_reader.h"
#include "base/utf8.h"
#include "conversion/html/html_import.h"
#include "conversion/jobs/images.h"
#include "conversion/jobs/job.h"
#include "conversion/model/to_markdown.h"
#include "conversion/word/docx_import.h"

namespace kavelu::conversion {

namespace {

constexpr std::size_t Mebibyte = 1048576;

Error limit_error(std::string_view subject, std::string limit)
{
    return Error::localized(
        LocalizedMessage("backend.limit").message_with_label("subject", subject).message_with_owned_string("limit", std::move(limit)));
}

Result<ConversionModel> read_model(const std::string& extension, const std::filesystem::path& path,
                                   std::vector<LocalizedMessage>& warnings)
{
    if (extension == "htm" || extension == "html") {
        warnings.push_back(LocalizedMessage("backend.htmlNotice"));
        auto bytes = TRY(read_file_limited(path, HtmlImportLimit));
        if (!text::is_valid_utf8(bytes))
            return fail(not_utf8_error());
        return import_html(bytes, warnings);
    }
    if (extension == "docx") {
        auto bytes = TRY(read_file_limited(path, DocumentImportLimit));
        return import_docx(bytes, warnings);
    }
    // `run_import` lets just four extensions through, so what arrives here is "pdf". The read
    // comes before the refusal so that an unreadable or oversized file reports its own error.
    warnings.push_back(LocalizedMessage("backend.pdfNotice"));
    TRY(read_file_limited(path, DocumentImportLimit));
    return fail(localized_error("backend.pdfDesktop"));
}

}

Result<std::string> read_file_limited(const std::filesystem::path& path, std::size_t limit)
{
    auto bytes = TRY(assets::read_regular_file(path, limit));
    // A file of exactly `limit` bytes passes. The message divides in whole numbers: 52428800 /
    // 1048576 gives "50 MiB".
    if (bytes.size() > limit)
        return fail(limit_error("backend.fileSize", std::to_string(limit / Mebibyte) + " MiB"));
    return bytes;
}

Error not_utf8_error()
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.utf8"));
}

std::string import_extension(const std::filesystem::path& path)
{
    std::string name = path.filename().native();
    auto dot = name.rfind('.');
    // "a.tar.GZ" has its last dot at 5 and goes on as "GZ"; ".html" has its dot at 0 and gives "".
    if (name == ".." || dot == std::string::npos || (dot == 0 && name.find('.', 1) == std::string::npos))
        return {};
    std::string extension = name.substr(dot + 1);
    if (!text::is_valid_utf8(extension))
        return {};
    // Folding by hand keeps the locale out of it, and the bytes of multi-byte UTF-8 characters lie
    // outside A to Z, so they stay as they are.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return extension;
}

Result<void> run_import(ConversionJob& job, const std::filesystem::path& path)
{
    TRY(set_job_stage(job, "backend.converting"));
    std::string extension = import_extension(path);
    if (extension != "htm" && extension != "html" && extension != "docx" && extension != "pdf")
        return fail(Error::localized(LocalizedMessage("backend.formatUnsupported").message_with_str("formats", "HTML, DOCX, PDF")));
    // A relative path would be read against whatever folder the program runs in.
    if (!path.is_absolute())
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.path")));
    std::vector<LocalizedMessage> warnings;
    auto model = TRY(read_model(extension, path, warnings));
    TRY(set_job_stage(job, "backend.preparingImages"));
    std::map<std::string, std::string> images;
    TRY(import_model_images(model, path, warnings, images));
    auto markdown = TRY(model_to_markdown(model));
    model.clear();
    if (markdown.size() > ImportMarkdownLimit)
        return fail(limit_error("ui.convert", "10 MiB"));
    {
        // This lock is released before `state_lock` is taken, so the two are not held together,
        // and whoever sees the Markdown finds its pictures already stored.
        std::lock_guard lock(job.images_lock);
        job.images = std::move(images);
    }
    std::lock_guard lock(job.state_lock);
    job.markdown = std::move(markdown);
    job.warnings = std::move(warnings);
    return {};
}

}
