/*
 * Checks the paths of requests and builds the localized errors for them, so that each failure
 * carries the same message key and labels wherever it arises.
 */
#include "filesystem/page_paths.h"

#include "filesystem/paths.h"

namespace kavelu::filesystem {

Error invalid_path_error()
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.path"));
}

Result<void> require_absolute_path(const std::string& path)
{
    // Only the first character counts: an empty path is refused, while "/a/../b" passes.
    if (!path.starts_with('/'))
        return fail(invalid_path_error());
    return {};
}

Error path_missing_error(const std::string& path)
{
    return Error::localized(LocalizedMessage("backend.pathMissing").message_with_path(path));
}

Error io_failure_error(std::string_view operation, const std::string& path, int os_error)
{
    return Error::localized(LocalizedMessage("backend.ioFailure")
                                .message_with_label("operation", operation)
                                .message_with_path(path)
                                .message_with_io_detail(os_error));
}

Result<std::string> resolve_existing_path(const std::string& path)
{
    TRY(require_absolute_path(path));
    auto resolved = resolve_path(path);
    // Whatever the reason `resolve_path` gave nothing, the caller gets this one error.
    if (!resolved)
        return fail(path_missing_error(path));
    return std::move(*resolved);
}

}
