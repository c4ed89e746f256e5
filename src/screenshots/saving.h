#pragma once

#include <string>

#include "base/result.h"

namespace kavelu::screenshots {

/// Writes a saved screenshot: to a temporary file beside the target, then renamed over
/// it, so a failed write leaves an existing file whole and no partial file behind. A
/// read-only target (no write bit, or no write access) is refused. Failures are
/// "backend.ioFailure" with the label `operation` "ui.save" and the values `path` and
/// `detail`.
Result<void> save_picture_file(const std::string& path, const std::string& png);

}
