#pragma once

#include <memory>

#include "platform/default_apps.h"

namespace kavelu::platform {

/// The default applications through GIO's MIME associations, claimed for the
/// program's own desktop file, which a claim writes into the user's applications folder
/// when it is missing.
std::shared_ptr<DefaultApps> create_gio_default_apps();

}
