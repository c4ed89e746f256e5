/*
 * Answers the check, download and release commands and runs the first two on worker threads. A
 * successful check stores the found release and hands out a rid, which download needs to find it
 * again and release uses to drop it. Each command path calls respond once, on the caller's thread
 * for immediate refusals and for release, otherwise on the worker. m_lock guards the worker list,
 * the stored releases and the id counter, while m_stop is an atomic that tells running transfers
 * to end.
 */
#include "updater/update_service.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "updater/updater.h"

namespace kavelu::updater {

namespace {

using nlohmann::json;

constexpr std::int64_t DefaultCheckMs = 30000;
constexpr std::int64_t ShortestCheckMs = 1000;
constexpr std::int64_t LongestCheckMs = 120000;
constexpr std::string_view RidPrefix = "update-";

std::chrono::milliseconds check_timeout(const json& args)
{
    std::int64_t ms = DefaultCheckMs;
    // contains has to come first, since indexing a const json object with an absent key is
    // undefined. The number is read as a double, so 2500.7 becomes 2500; the clamp then raises 500
    // to 1000 and lowers 300000 to 120000.
    if (args.is_object() && args.contains("timeoutMs") && args["timeoutMs"].is_number())
        ms = static_cast<std::int64_t>(args["timeoutMs"].get<double>());
    return std::chrono::milliseconds(std::clamp(ms, ShortestCheckMs, LongestCheckMs));
}

std::optional<std::uint64_t> rid_number(const json& args)
{
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_string())
        return std::nullopt;
    std::string_view rid = args["rid"].get_ref<const std::string&>();
    // At most 19 digits are accepted because the largest such number, just under 10^19, still fits
    // 64 bits, so the loop cannot overflow. "update-12" gives 1, then 1 * 10 + 2 = 12.
    if (!rid.starts_with(RidPrefix) || rid.size() == RidPrefix.size() || rid.size() > RidPrefix.size() + 19)
        return std::nullopt;
    std::uint64_t number = 0;
    for (char c : rid.substr(RidPrefix.size())) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return number;
}

}

std::string update_failure_text(const Error& error)
{
    return display_error(error);
}

UpdateService::UpdateService(std::string running_version, std::optional<UpdateConfig> config,
                             std::function<std::filesystem::path()> folder)
    : m_running(std::move(running_version))
    , m_config(std::move(config))
    , m_folder(std::move(folder))
{
}

UpdateService::~UpdateService()
{
    // Set before joining, so that running transfers are told to end instead of being waited for in
    // full.
    m_stop = true;
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_lock);
        // The list is moved out and joined without the lock, because a worker may still be waiting
        // for m_lock in keep_release and would otherwise never finish.
        workers.swap(m_workers);
    }
    for (auto& worker : workers)
        worker.thread.join();
}

void UpdateService::start_worker(std::function<void()> work)
{
    std::list<Worker> finished;
    std::lock_guard lock(m_lock);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        auto next = std::next(it);
        // The flag is set after the work returns, so a thread collected here no longer needs
        // m_lock and can be joined below while the lock is held.
        if (it->done->load())
            finished.splice(finished.end(), m_workers, it);
        it = next;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back(Worker { std::thread([work = std::move(work), done] {
        work();
        done->store(true);
    }), done });
    // Threads that have finished their work end at once; joining them here keeps
    // the list short.
    for (auto& worker : finished)
        worker.thread.join();
}

std::string UpdateService::keep_release(FoundRelease release)
{
    std::lock_guard lock(m_lock);
    std::uint64_t id = m_next_id++;
    m_found[id] = std::make_shared<const FoundRelease>(std::move(release));
    // Ids only grow and the map is ordered by them, so begin() is the oldest release. Storing id
    // 17 while 1 to 16 are kept drops "update-1", and a later download with that rid is rejected.
    while (m_found.size() > KeptReleases)
        m_found.erase(m_found.begin());
    return std::string(RidPrefix) + std::to_string(id);
}

std::shared_ptr<const FoundRelease> UpdateService::find_release(const json& args)
{
    auto number = rid_number(args);
    if (!number)
        return nullptr;
    std::lock_guard lock(m_lock);
    auto found = m_found.find(*number);
    return found == m_found.end() ? nullptr : found->second;
}

void UpdateService::check(const json& args, Respond respond)
{
    if (!m_config)
        return respond(CommandReply::reject(json("devBuild")));
    auto timeout = check_timeout(args);
    start_worker([this, timeout, respond = std::move(respond)] {
        auto found = check_for_update(*m_config, m_running, timeout, m_stop);
        if (!found)
            return respond(CommandReply::reject(json(update_failure_text(found.error()))));
        // The outer result holds a failure; an empty optional inside it means there is nothing
        // newer, which is answered with null.
        if (!*found)
            return respond(CommandReply::resolve(nullptr));
        json answer {
            { "version", (*found)->version.text() },
            { "notes", (*found)->notes },
            { "date", (*found)->date },
        };
        // Must follow the building of answer, as the release is moved away here and its version,
        // notes and date would be gone.
        answer["rid"] = keep_release(std::move(**found));
        respond(CommandReply::resolve(answer));
    });
}

void UpdateService::download(const json& args, Emit emit, Respond respond)
{
    if (!m_config)
        return respond(CommandReply::reject(json("devBuild")));
    auto release = find_release(args);
    if (!release)
        return respond(CommandReply::reject(json("the update was released or never found")));
    // The worker holds its own shared pointer, so the release stays valid when its rid is released
    // or pushed out during the download.
    start_worker([this, release, emit = std::move(emit), respond = std::move(respond)] {
        DownloadEvents events;
        // The handlers refer to the emit held by this worker's closure, so they must not be used
        // after the work returns.
        events.started = [&emit](std::optional<std::uint64_t> length) {
            json event { { "event", "Started" } };
            if (length)
                event["contentLength"] = *length;
            emit(event);
        };
        events.progress = [&emit](std::uint64_t chunk) { emit(json { { "event", "Progress" }, { "chunkLength", chunk } }); };
        auto path = download_release(*m_config, *release, m_folder(), events, m_stop);
        if (!path)
            return respond(CommandReply::reject(json(update_failure_text(path.error()))));
        // Sent once the package is verified and has its final name, and before the reply; a failed
        // download sends no such event.
        emit(json { { "event", "Finished" } });
        respond(CommandReply::resolve(json { { "path", path->string() } }));
    });
}

void UpdateService::release(const json& args, Respond respond)
{
    // A malformed or unknown rid is answered with null too, so releasing twice does no harm.
    if (auto number = rid_number(args)) {
        std::lock_guard lock(m_lock);
        m_found.erase(*number);
    }
    respond(CommandReply::resolve(nullptr));
}

}
