#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json_fwd.hpp>

#include "base/command_reply.h"
#include "updater/manifest.h"
#include "updater/update_config.h"

namespace kavelu::updater {

/// The updater behind the shell functions of editor windows. Checks and downloads
/// run on threads of their own, which the service stops and waits for when it goes;
/// found releases are kept under an id ("rid") until released.
///
///   check {timeoutMs}  → null, or {rid, version, notes, date}; rejects with the
///                        failure's text, or with "devBuild" when the build names
///                        no update service
///   download {rid}     → {path}; sends {event: "Started", contentLength?},
///                        {event: "Progress", chunkLength} and {event: "Finished"}
///   release {rid}      → null; the found release is forgotten
class UpdateService {
public:
    using Respond = std::function<void(CommandReply)>;
    using Emit = std::function<void(const nlohmann::json& event)>;

    /// `config` none is a development build. `folder` gives the download folder
    /// when a download starts.
    UpdateService(std::string running_version, std::optional<UpdateConfig> config,
                  std::function<std::filesystem::path()> folder);
    /// Stops every transfer and waits for its thread.
    ~UpdateService();
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    void check(const nlohmann::json& args, Respond respond);
    void download(const nlohmann::json& args, Emit emit, Respond respond);
    void release(const nlohmann::json& args, Respond respond);

    /// The found releases kept at most; the oldest goes first.
    static constexpr std::size_t KeptReleases = 16;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void start_worker(std::function<void()> work);
    std::string keep_release(FoundRelease release);
    std::shared_ptr<const FoundRelease> find_release(const nlohmann::json& args);

    std::string m_running;
    std::optional<UpdateConfig> m_config;
    std::function<std::filesystem::path()> m_folder;
    std::atomic<bool> m_stop { false };
    std::mutex m_lock;
    std::list<Worker> m_workers;
    std::map<std::uint64_t, std::shared_ptr<const FoundRelease>> m_found;
    std::uint64_t m_next_id { 1 };
};

/// The reason a check or download failed, as the page receives it.
std::string update_failure_text(const Error& error);

}
