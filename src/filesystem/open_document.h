#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "filesystem/document.h"

namespace kavelu::filesystem {

/// An open document behind its own lock. Requests hold a shared handle while they
/// work, so a document closed meanwhile stays alive until they let go of it.
struct OpenDocument {
    std::mutex lock;
    Document document;
};

using DocumentHandle = std::shared_ptr<OpenDocument>;

/// The engine's open documents by id; guarded by the document map lock.
using DocumentMap = std::map<std::string, DocumentHandle>;

}
