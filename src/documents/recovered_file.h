#pragma once

#include <optional>
#include <string>

#include "documents/document.h"

namespace kavelu::filesystem {

/// The file a document's text is compared with on disk: its own, or, for a recovered
/// document that has none yet, the file its journal was made for. None for a document
/// with neither.
std::optional<std::string> disk_path(const Document& document);

/// Makes a recovered document without a path the document of the file its journal
/// was made for, as it stood before the restart: that path, and the digest of the
/// bytes its text was made from, with no stamp, so that the next check reads the
/// file's bytes. Answers what `detach_recovered_file` needs when the save this was
/// for fails; none, changing nothing, for any other document.
std::optional<RecoveredFile> attach_recovered_file(Document& document);

/// Undoes `attach_recovered_file`: the document is a recovered one without a path again.
void detach_recovered_file(Document& document, RecoveredFile recovered);

}
