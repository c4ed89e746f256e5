#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/result.h"

namespace kavelu::conversion {

struct ConversionJob;

/// The most bytes an HTML page taken in may have, and a DOCX or PDF file.
inline constexpr std::size_t HtmlImportLimit = 10485760;
inline constexpr std::size_t DocumentImportLimit = 52428800;
/// The longest Markdown an import may give.
inline constexpr std::size_t ImportMarkdownLimit = 10485760;

/// A file's bytes, reading no more than one byte past `limit`: "backend.limit"
/// (label subject "backend.fileSize", limit the whole MiB, "10 MiB") beyond it. Only
/// regular files are read (a FIFO is refused, not waited on); `Io` with the system's
/// text when it cannot be opened or read.
Result<std::string> read_file_limited(const std::filesystem::path& path, std::size_t limit);

/// "backend.invalid" with the label subject "backend.utf8".
Error not_utf8_error();

/// The extension an import goes by: what follows the last "." of the path's last
/// component, in ASCII lower case; none ("") for a name without one, one whose only
/// "." begins it, "..", and one that is not UTF-8.
std::string import_extension(const std::filesystem::path& path);

/// The import road of a conversion job: an "htm"/"html" page (10 MiB, UTF-8, with
/// "backend.htmlNotice") or a "docx" document (50 MiB) becomes the model, its
/// pictures go behind placeholders, and the model is written as Markdown of at most
/// 10 MiB ("backend.limit", subject "ui.convert"). A "pdf" file is read and then
/// refused with "backend.pdfDesktop"; any other extension is
/// "backend.formatUnsupported" {formats "HTML, DOCX, PDF"} before the file is opened;
/// a path that is not absolute is "backend.invalid" (subject "backend.path"). On
/// success the job holds the pictures, then the Markdown and the warnings.
Result<void> run_import(ConversionJob& job, const std::filesystem::path& path);

}
