#pragma once

#include <memory>

#include "database/recent_files.h"

namespace kavelu::platform {

/// The desktop's recent-documents list through GtkRecentManager. Calls from any
/// thread are carried out in order on the GTK main loop.
std::shared_ptr<database::ShellRecentDocuments> create_gtk_recent_documents();

}
