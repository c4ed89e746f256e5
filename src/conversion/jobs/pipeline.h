#pragma once

#include <optional>

#include "base/result.h"
#include "documents/document.h"
#include "records/tagged_inputs.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::conversion {

struct ConversionJob;

/// The body of a conversion job: the export road of the input's format, each step
/// announced (and checked for a cancel) with `set_job_stage`. On success the job holds
/// its results (`path`, `warnings`); on failure nothing but its last stage, and no file
/// the run made is left behind.
Result<void> run_conversion_job(Engine& engine, ConversionJob& job, const records::ConversionInput& input,
                                const std::optional<filesystem::Document>& document);

}
