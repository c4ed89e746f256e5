#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace kavelu::updater {

/// What a download tells its caller as it goes.
struct DownloadEvents {
    /// Once, before any progress: the announced length (none when not given).
    std::function<void(std::optional<std::uint64_t>)> started;
    /// The bytes written since the last call; called for pieces of at least 256 KiB
    /// or every 100 ms, whichever comes first, and once more at the end.
    std::function<void(std::uint64_t)> progress;
};

/// Fetches a small text (at most `limit` bytes) within `timeout`. Only https and
/// loopback http; redirects only to https. A status outside 200–299 fails with
/// "status code N"; a stop raised by the caller ends the transfer at once.
Result<std::string> fetch_text(const std::string& url, std::chrono::milliseconds timeout, std::size_t limit,
                               const std::atomic<bool>& stop);

/// Downloads into the open file `fd`, at most `limit` bytes, with the same address
/// rules; gives the number of bytes written.
Result<std::uint64_t> download_to_file(const std::string& url, int fd, std::uint64_t limit, const DownloadEvents& events,
                                       const std::atomic<bool>& stop);

}
