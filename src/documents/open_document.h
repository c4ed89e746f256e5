#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "documents/document.h"

namespace kavelu::filesystem {

/// An open document behind its own lock. Requests hold a shared handle while they
/// work, so a document closed meanwhile stays alive until they let go of it.
struct OpenDocument {
    std::mutex lock;
    Document document;
};

using DocumentHandle = std::shared_ptr<OpenDocument>;

}
