#pragma once

#include <string>

#include "base/result.h"

namespace kavelu::filesystem {

/// Paths that a window sends must be absolute: a relative one would be taken against
/// the engine's working folder, which the page knows nothing of. Refused with
/// "backend.invalid" (`subject` "backend.path").
Result<void> require_absolute_path(const std::string& path);

/// The "backend.invalid" error with the label `subject` = "backend.path".
Error invalid_path_error();

/// "backend.pathMissing" naming the path as the request gave it.
Error path_missing_error(const std::string& path);

/// "backend.ioFailure" for `operation` (a "ui." label) on `path`, with the system's text.
Error io_failure_error(std::string_view operation, const std::string& path, int os_error);

/// The path resolved, or "backend.pathMissing" naming it as given (a relative path
/// is refused first).
Result<std::string> resolve_existing_path(const std::string& path);

}
