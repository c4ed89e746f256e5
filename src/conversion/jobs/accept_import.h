#pragma once

#include <string>

#include "base/result.h"
#include "documents/document.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::conversion {

/// The longest reviewed Markdown an import is taken in with, in UTF-8 bytes.
inline constexpr std::size_t AcceptedTextLimit = 10485760;

/// Takes a finished import job of the window in as a new untitled document holding
/// `markdown`, the text as the writer reviewed it: every placeholder of the job still
/// cited by a picture (inline or through a reference definition) is stored once as
/// an image asset of the new document ("import." and the type its first bytes show)
/// and every citation of it is pointed at the asset; other links stay as written.
/// The text is the document's first edit (revision 1, unsaved), the window holds the
/// document, and the job is used up. "ui.importMissing" for a job that is not the
/// window's; "backend.taskIncomplete" for one that has not ended "done" with
/// Markdown; "backend.limit" (subject "ui.importNew", limit "10 MiB") for a longer
/// text; the picture, asset and edit steps' own errors otherwise, with nothing
/// registered and the job left as it was.
Result<filesystem::DocumentInfo> handle_accept_import(Engine& engine, const std::string& window, const std::string& id,
                                                      const std::string& markdown);

}
