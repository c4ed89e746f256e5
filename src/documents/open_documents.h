#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "documents/open_document.h"
#include "engine.h"

namespace kavelu::filesystem {

/// The open document with this id, or "backend.closed". The map lock is held only for
/// the look-up; the caller takes the document's own lock afterwards.
Result<DocumentHandle> find_document(Engine& engine, const std::string& id);

/// Enters a document that nothing else can reach yet.
void enter_document(Engine& engine, DocumentHandle handle);

/// Takes the document out of the map; a handle already given out stays valid.
void remove_document(Engine& engine, const std::string& id);

/// The first open document (other than `except`) whose path is `path`, looked at one
/// by one under its own lock. The map lock is held for the walk.
DocumentHandle find_open_path(Engine& engine, const std::string& path, const std::string* except);

/// Refuses a target that another open document already has: `OtherWindow` when
/// another window holds that document, else "backend.duplicateFile".
Result<void> check_not_open_elsewhere(Engine& engine, const std::string& id, const std::string& label,
                                      const std::string& target);

}
