#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "records/tagged_inputs.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::conversion {

struct ConversionJob;

/// The most jobs registered at once, finished ones included.
inline constexpr std::size_t JobLimit = 20;
/// The longest document text an export takes, in UTF-8 bytes.
inline constexpr std::size_t ExportTextLimit = 10485760;

/// Registers a job for the window and starts its runner thread: refused with
/// "backend.taskBusy" while the window has a running job or 20 jobs are registered;
/// an export checks the document's holder, revision and size and takes a copy of it.
/// Answers the new job's id. When no thread can be started the job is withdrawn and
/// the answer is `Io` with the system's text.
Result<std::string> handle_convert(Engine& engine, const std::string& window, const records::ConversionInput& input);

/// The job `id` when the window started it; "ui.importMissing" otherwise.
Result<std::shared_ptr<ConversionJob>> find_conversion_job(Engine& engine, const std::string& window,
                                                           const std::string& id);

Result<void> handle_cancel_conversion(Engine& engine, const std::string& window, const std::string& id);

/// Cancels the job and forgets it; its runner lets the record go at its next step.
Result<void> handle_release_conversion(Engine& engine, const std::string& window, const std::string& id);

/// Cancels and forgets every job of a window that closed.
void cancel_window_conversions(Engine& engine, const std::string& window);

}
