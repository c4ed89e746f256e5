/*
 * Registers conversion jobs and runs each on a detached thread of its own. `handle_convert`
 * checks, registers and starts a job; the thread calls `run_conversion_job` and records the
 * outcome, while the other handlers look jobs up, set their cancel flag or take them out of the
 * map. Map and thread share ownership of the record, so a job can be forgotten while it still
 * runs. Where both locks are needed, the job map's comes first and `state_lock` second.
 */
#include "conversion/jobs/job_table.h"

#include <cstring>
#include <exception>
#include <optional>
#include <pthread.h>

#include "conversion/jobs/job.h"
#include "conversion/jobs/pipeline.h"
#include "documents/open_documents.h"
#include "engine.h"
#include "filesystem/unique_ids.h"

namespace kavelu::conversion {

namespace {

constexpr std::size_t RunnerStack = 2 * 1024 * 1024;

// Holds all that the thread uses, so nothing depends on the request that started it. The shared
// engine pointer keeps the engine alive until the run ends, and `document` is a copy, filled for
// exports only.
struct WorkOrder {
    std::shared_ptr<Engine> engine;
    std::shared_ptr<ConversionJob> job;
    records::ConversionInput input;
    std::optional<filesystem::Document> document;
};

Error busy()
{
    return localized_error("backend.taskBusy");
}

void store_final_state(ConversionJob& job, Result<void> outcome)
{
    std::lock_guard lock(job.state_lock);
    if (outcome) {
        job.state = "done";
        job.stage = "backend.complete";
    } else {
        // After a cancel request any failure counts as "cancelled", whatever caused it. A run that
        // succeeds stays "done" even when the request came after its last stage call.
        job.state = job.cancel_requested.load() ? "cancelled" : "error";
        job.error = std::move(outcome.error());
    }
    sort_unique_warnings(job.warnings);
}

void conversion_job_thread(std::unique_ptr<WorkOrder> order)
{
    Result<void> outcome;
    // An exception that leaves a thread's function ends the whole process, so each one becomes an
    // ordinary job error here.
    try {
        outcome = run_conversion_job(*order->engine, *order->job, order->input, order->document);
    } catch (...) {
        outcome = std::unexpected(localized_error("backend.conversionFailed"));
    }
    store_final_state(*order->job, std::move(outcome));
}

// The C signature that `pthread_create` asks for. It takes over the order that `start_runner` lets
// go of.
void* runner_entry(void* argument)
{
    conversion_job_thread(std::unique_ptr<WorkOrder>(static_cast<WorkOrder*>(argument)));
    return nullptr;
}

// A detached thread with the usual stack; 0 or the system's error code.
int start_runner(std::unique_ptr<WorkOrder>& order)
{
    pthread_attr_t attributes;
    if (int failed = pthread_attr_init(&attributes))
        return failed;
    pthread_attr_setstacksize(&attributes, RunnerStack);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, runner_entry, order.get());
    pthread_attr_destroy(&attributes);
    // Once the thread exists it owns the order and may already have freed it; `release()` only
    // clears the pointer. On failure the order stays with the caller's `unique_ptr`.
    if (failed == 0)
        order.release();
    return failed;
}

Result<std::optional<filesystem::Document>> export_copy(Engine& engine, const std::string& window,
                                                        const records::ExportOptions& options)
{
    TRY(engine.session.with([&](session::SessionState& state) { return session::owner_elsewhere(state, options.id, window); }));
    auto handle = TRY(filesystem::find_document(engine, options.id));
    filesystem::Document copy;
    {
        // Copying under the lock takes revision and text from the same moment; the checks below
        // then work on the copy with the lock free.
        std::lock_guard lock(handle->lock);
        copy = handle->document;
    }
    // Refuses the export when the document is no longer at the revision the request names, so
    // other text than the one asked for is not exported.
    if (copy.revision != options.revision)
        return std::unexpected(Error::revision());
    if (copy.text.byte_length() > ExportTextLimit)
        return std::unexpected(Error::localized(LocalizedMessage("backend.limit")
                                                    .message_with_label("subject", "ui.exportCurrent")
                                                    .message_with_str("limit", "10 MiB")));
    return std::optional<filesystem::Document>(std::move(copy));
}

}

Result<std::string> handle_convert(Engine& engine, const std::string& window, const records::ConversionInput& input)
{
    // Empty when no `shared_ptr` owns the engine. The detached thread outlives this call and could
    // not keep such an engine alive.
    auto shared = engine.weak_from_this().lock();
    if (!shared)
        return std::unexpected(Error::io("conversion jobs need an engine that is shared"));
    // Checks and registration happen under one hold of the map's lock, so two requests from one
    // window cannot both find it idle.
    return engine.conversion_jobs.with([&](JobMap& jobs) -> Result<std::string> {
        for (const auto& [id, job] : jobs) {
            if (job->window != window)
                continue;
            std::lock_guard lock(job->state_lock);
            if (job->state == "running")
                return std::unexpected(busy());
        }
        if (jobs.size() >= JobLimit)
            return std::unexpected(busy());
        // Copied before the job is registered, so a refused export leaves no entry behind.
        std::optional<filesystem::Document> document;
        if (input.kind == records::ConversionInput::Kind::Export)
            document = TRY(export_copy(engine, window, input.options));
        std::string id = filesystem::new_document_id();
        auto job = std::make_shared<ConversionJob>(window);
        jobs.emplace(id, job);
        auto order = std::make_unique<WorkOrder>(WorkOrder { shared, job, input, std::move(document) });
        if (int failed = start_runner(order)) {
            jobs.erase(id);
            return std::unexpected(Error::io_from_errno(failed));
        }
        return id;
    });
}

Result<std::shared_ptr<ConversionJob>> find_conversion_job(Engine& engine, const std::string& window,
                                                           const std::string& id)
{
    auto job = engine.conversion_jobs.with([&](JobMap& jobs) -> std::shared_ptr<ConversionJob> {
        auto found = jobs.find(id);
        return found != jobs.end() && found->second->window == window ? found->second : nullptr;
    });
    if (!job)
        return std::unexpected(localized_error("ui.importMissing"));
    return job;
}

Result<void> handle_cancel_conversion(Engine& engine, const std::string& window, const std::string& id)
{
    auto job = TRY(find_conversion_job(engine, window, id));
    // Only raises the flag. The runner notices it at its next `set_job_stage`, and the job stays
    // registered so that its final state can still be read.
    job->cancel_requested = true;
    return {};
}

Result<void> handle_release_conversion(Engine& engine, const std::string& window, const std::string& id)
{
    auto job = TRY(find_conversion_job(engine, window, id));
    job->cancel_requested = true;
    engine.conversion_jobs.with([&](JobMap& jobs) {
        // The map was unlocked since the first lookup, so the entry may be gone by now; it is
        // erased only if it is still this same job.
        auto found = jobs.find(id);
        if (found != jobs.end() && found->second == job)
            jobs.erase(found);
    });
    return {};
}

void cancel_window_conversions(Engine& engine, const std::string& window)
{
    engine.conversion_jobs.with([&](JobMap& jobs) {
        for (auto at = jobs.begin(); at != jobs.end();) {
            if (at->second->window == window) {
                at->second->cancel_requested = true;
                // `erase` hands back the next position; stepping on from the erased iterator would
                // be undefined.
                at = jobs.erase(at);
            } else {
                ++at;
            }
        }
    });
}

}
