#pragma once

#include <string>

#include "commands/result.h"
#include "engine.h"
#include "filesystem/document.h"

namespace kavelu::filesystem {

/// Renames a file within its folder and gives its new path. A name without an
/// extension keeps the old one; a taken name is "backend.nameTaken" and is never
/// replaced, even by a file that appears meanwhile. Authorship marks, history and the
/// recent entry follow the file.
Result<std::string> rename_file_entry(Engine& engine, const std::string& path, const std::string& requested);

/// Renames an open document's file; the document follows it.
Result<DocumentInfo> handle_rename(Engine& engine, const std::string& id, const std::string& name);

}
