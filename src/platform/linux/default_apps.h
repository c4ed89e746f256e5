#pragma once

#include <memory>

#include "platform/default_apps.h"

namespace kavelu::platform {

/// The default applications through GIO's MIME associations, claimed for the
/// program's own desktop file. An installed program claims for the entry its package
/// put beside it and writes none; one run from its build tree writes its own into the
/// user's applications folder when it is missing.
std::shared_ptr<DefaultApps> create_gio_default_apps();

}
