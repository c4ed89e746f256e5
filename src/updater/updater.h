#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "updater/http_fetch.h"
#include "updater/manifest.h"
#include "updater/update_config.h"

namespace kavelu::updater {

/// The largest manifest read and the largest package downloaded.
inline constexpr std::size_t ManifestLimit = 1024 * 1024;
inline constexpr std::uint64_t PackageLimit = 1024ull * 1024 * 1024;

/// Asks the update service whether a release newer than `running` is out for this
/// platform. None when nothing is newer or the release has no entry for this
/// platform. Failures are texts the page sorts: "status code" and "not valid
/// release JSON" for a server that answered with something else, anything else
/// for one that could not be reached.
Result<std::optional<FoundRelease>> check_for_update(const UpdateConfig& config, std::string_view running,
                                                     std::chrono::milliseconds timeout, const std::atomic<bool>& stop);

/// Downloads a found release into `folder` and checks its signature with the
/// configured key. The bytes go to a new private temporary file there, renamed to
/// the package's own name (a free one: "name-1.deb" when taken) only once the
/// signature holds; a failed download or signature deletes it. Gives the package's
/// path.
Result<std::filesystem::path> download_release(const UpdateConfig& config, const FoundRelease& release,
                                               const std::filesystem::path& folder, const DownloadEvents& events,
                                               const std::atomic<bool>& stop);

/// The file name a package is kept under: the address's last segment when it is
/// a plain name of a .deb, else "kavelu_VERSION_ARCH.deb".
std::string package_file_name(const std::string& url, const SemanticVersion& version);

}
