#pragma once

#include <string>

#include "base/result.h"
#include "documents/document.h"
#include "engine.h"

namespace kavelu::filesystem {

/// Renames a file or folder (at a resolved path) within its folder and gives its new
/// path. A file's new name without an extension keeps the old one; a taken name is
/// "backend.nameTaken" and is never replaced, even by an item that appears meanwhile.
/// A file's authorship marks, history and recent entry follow it; for a folder, the
/// open documents under it follow too. Open documents of a renamed file are the
/// caller's to move. The caller holds `file_lock`.
Result<std::string> rename_entry(Engine& engine, const std::string& path, const std::string& requested);

/// Renames an open document's file; the document follows it.
Result<DocumentInfo> handle_rename(Engine& engine, const std::string& id, const std::string& name);

/// Renames the item at a path the page names; an open document of that file is
/// renamed as by `handle_rename`. Gives the new path.
Result<std::string> handle_rename_path(Engine& engine, const std::string& path, const std::string& name);

}
