/*
 * Keeps a job's progress consistent between the thread that runs it and the callers that ask about
 * it. The runner reports each step through `set_job_stage`, which writes under the same
 * `state_lock` that `conversion_progress_json` holds while it builds a reply. Warnings are ordered
 * by two comparisons that call each other, since a message can carry an error and an error a
 * message.
 */
#include "conversion/jobs/job.h"

#include <algorithm>
#include <compare>

#include <nlohmann/json.hpp>

#include "base/error_json.h"
#include "base/path_json.h"

namespace kavelu::conversion {

namespace {

std::mutex& hook_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void(ConversionJob&, std::string_view)>& stage_hook()
{
    static std::function<void(ConversionJob&, std::string_view)> hook;
    return hook;
}

}

void set_stage_hook(std::function<void(ConversionJob&, std::string_view)> hook)
{
    std::lock_guard lock(hook_mutex());
    stage_hook() = std::move(hook);
}

Result<void> set_job_stage(ConversionJob& job, std::string_view key)
{
    // The hook is copied so that `hook_mutex` is free while it runs: a hook may block for long, or
    // install another hook, without a deadlock.
    std::function<void(ConversionJob&, std::string_view)> hook;
    {
        std::lock_guard lock(hook_mutex());
        hook = stage_hook();
    }
    if (hook)
        hook(job, key);
    if (job.cancel_requested.load())
        return std::unexpected(localized_error("backend.cancelled"));
    std::lock_guard lock(job.state_lock);
    job.stage = std::string(key);
    return {};
}

namespace {

std::strong_ordering compare_messages(const LocalizedMessage& a, const LocalizedMessage& b);

std::strong_ordering compare_errors(const Error& a, const Error& b)
{
    if (auto c = a.kind() <=> b.kind(); c != 0)
        return c;
    // Errors are compared by message when both have one; if either lacks it, their plain texts
    // decide.
    if (a.message() && b.message())
        return compare_messages(*a.message(), *b.message());
    return a.text() <=> b.text();
}

std::strong_ordering compare_messages(const LocalizedMessage& a, const LocalizedMessage& b)
{
    const Error* da = a.details();
    const Error* db = b.details();
    // The two negations compare presence alone: a message without details sorts before one that
    // has them.
    if (!da != !db)
        return da ? std::strong_ordering::greater : std::strong_ordering::less;
    if (da && db) {
        if (auto c = compare_errors(*da, *db); c != 0)
            return c;
    }
    if (auto c = a.key() <=> b.key(); c != 0)
        return c;
    if (auto c = a.values() <=> b.values(); c != 0)
        return c;
    return a.labels() <=> b.labels();
}

}

void sort_unique_warnings(std::vector<LocalizedMessage>& warnings)
{
    if (warnings.size() < 2)
        return;
    // `std::unique` drops neighbours only, so the sort has to come first.
    std::stable_sort(warnings.begin(), warnings.end(),
                     [](const auto& a, const auto& b) { return compare_messages(a, b) < 0; });
    warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
}

Result<nlohmann::json> conversion_progress_json(ConversionJob& job)
{
    std::lock_guard lock(job.state_lock);
    nlohmann::json reply = nlohmann::json::object();
    reply["state"] = job.state;
    reply["stage"] = job.stage;
    reply["markdown"] = job.markdown ? nlohmann::json(*job.markdown) : nlohmann::json(nullptr);
    auto warnings = nlohmann::json::array();
    for (const auto& w : job.warnings)
        warnings.push_back(localized_message_to_json(w));
    reply["warnings"] = std::move(warnings);
    // Null until a path is known, so the key is there for a job without a file too. A failing path
    // conversion returns early and drops the whole reply.
    reply["path"] = nullptr;
    if (job.path)
        reply["path"] = TRY(write_path_json(*job.path));
    reply["error"] = job.error ? error_to_json(*job.error) : nlohmann::json(nullptr);
    return reply;
}

}
