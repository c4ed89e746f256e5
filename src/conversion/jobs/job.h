#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/result.h"

namespace kavelu::conversion {

class TemporaryFolder;

/// One conversion job, shared by the engine's job map and the job's runner thread.
/// `window` never changes; the progress fields sit behind `state_lock`, the import's
/// pictures behind `images_lock`; `cancel_requested` is read and set without a lock.
/// No code holds `state_lock` while it takes the engine's job lock.
struct ConversionJob {
    explicit ConversionJob(std::string window_label) : window(std::move(window_label)) {}

    const std::string window;

    std::mutex state_lock;
    std::optional<Error> error;
    std::string state = "running";
    std::string stage = "backend.preparing";
    std::vector<LocalizedMessage> warnings;
    std::optional<std::string> markdown;
    std::optional<std::string> path;

    std::mutex images_lock;
    /// An import's pictures: placeholder name to `data:` URL.
    std::map<std::string, std::string> images;

    /// A page preview's folder, which the PDF viewer reads from: it goes with the job.
    /// Set once, at the end of a successful run, under `state_lock`.
    std::shared_ptr<TemporaryFolder> preview;

    /// Set by a cancel, a release or the window's closing; never cleared.
    std::atomic<bool> cancel_requested { false };
};

/// Records the step the job has reached; the one place a running job notices that it
/// was asked to stop: once `cancel_requested` is set it fails with
/// "backend.cancelled" and leaves the stage as it was.
Result<void> set_job_stage(ConversionJob& job, std::string_view key);

/// Installs a function called at the start of every stage call, before the cancel
/// check (an empty function removes it). For tests, which hold a job at a step.
void set_stage_hook(std::function<void(ConversionJob&, std::string_view key)> hook);

/// Sorts warnings (by their nested detail, then key, values and labels) and drops the
/// ones equal to their predecessor.
void sort_unique_warnings(std::vector<LocalizedMessage>& warnings);

/// The job's progress as the `conversion` reply writes it, copied under its state
/// lock so that it never mixes two moments. A path that is not UTF-8 fails as replies do.
Result<nlohmann::json> conversion_progress_json(ConversionJob& job);

}
