#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "base/result.h"
#include "filesystem/event_ring.h"
#include "filesystem/folder_listings.h"
#include "filesystem/folder_lock.h"
#include "filesystem/watch_table.h"
#include "session/launch_files.h"
#include "session/session_state.h"

namespace kavelu::database {
class Database;
class ShellRecentDocuments;
}

namespace kavelu::platform {
class CredentialStore;
class DefaultApps;
class PageCapturer;
class PagePrinter;
class SystemShell;
}

namespace kavelu::history {
struct CachedComparison;
}

namespace kavelu::conflicts {
struct DiskSnapshot;
}

namespace kavelu::screenshots {
class ScreenshotService;
}

namespace kavelu::ai {
struct AiTaskTable;
}

namespace kavelu::filesystem {
struct OpenDocument;
/// The engine's open documents by id; guarded by the document map lock.
using DocumentMap = std::map<std::string, std::shared_ptr<OpenDocument>>;
}

namespace kavelu::telemetry {
struct TelemetryContext;
}

namespace kavelu::files {
struct QuickOpenList;
}

namespace kavelu::conversion {
struct ConversionJob;
/// The registered conversion jobs by id; guarded by the job lock.
using JobMap = std::map<std::string, std::shared_ptr<ConversionJob>>;
}

namespace kavelu {

/// A value behind its own lock. The lock is only ever held for the caller's closure.
template<typename T>
class Locked {
public:
    template<typename F>
    decltype(auto) with(F&& f)
    {
        std::lock_guard lock(m_mutex);
        return f(m_value);
    }

private:
    std::mutex m_mutex;
    T m_value {};
};

/// Ends once, when the engine is destroyed. A thread that must not keep the engine
/// alive holds this instead and waits on it where it would sleep.
class EngineLifetime {
public:
    /// Waits until the engine ends or `timeout` passes; true once it has ended.
    bool wait_for_end(std::chrono::steady_clock::duration timeout);
    void end();

private:
    std::mutex m_mutex;
    std::condition_variable m_ended_signal;
    bool m_ended { false };
};

/// The usage statistics' place in the engine. `has_endpoint` is known as soon as
/// set-up starts; the context is set at most once, when set-up has built it.
class TelemetrySlot {
public:
    std::shared_ptr<telemetry::TelemetryContext> context() const
    {
        std::lock_guard lock(m_mutex);
        return m_context;
    }
    /// False, and the slot unchanged, when it already holds a context.
    bool set(std::shared_ptr<telemetry::TelemetryContext> context)
    {
        std::lock_guard lock(m_mutex);
        if (m_context)
            return false;
        m_context = std::move(context);
        return true;
    }

    std::atomic<bool> has_endpoint { false };

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<telemetry::TelemetryContext> m_context;
};

/// The engine's page capturer and page printer behind one read-write lock: reading
/// clones a shared handle (the lock is held for the copy only), set-up replaces both
/// under the write lock. Until then both answer "backend.pdfDesktop".
class PageServices {
public:
    PageServices();
    std::shared_ptr<platform::PageCapturer> capturer() const;
    std::shared_ptr<platform::PagePrinter> printer() const;
    void install(std::shared_ptr<platform::PageCapturer> capturer, std::shared_ptr<platform::PagePrinter> printer);

private:
    mutable std::shared_mutex m_lock;
    std::shared_ptr<platform::PageCapturer> m_capturer;
    std::shared_ptr<platform::PagePrinter> m_printer;
};

/// The one engine state of the process, created at set-up and shared by every command,
/// run event and URI scheme. There is no engine-wide lock: each map has its own, and
/// `file_lock` and `ai_lock` serialise whole requests of their kinds. Subsystems add
/// their maps here as they arrive (open documents, conversion jobs, AI tasks, disk
/// snapshots, watches, the event ring, the database).
struct Engine : std::enable_shared_from_this<Engine> {
    std::filesystem::path data_dir;
    std::shared_ptr<session::LaunchFiles> launch_files;
    /// The desktop's file manager and default handlers; none in an engine without a
    /// desktop (tests, tools), where revealing does nothing and opening an address fails.
    platform::SystemShell* system_shell { nullptr };
    /// The session lock guards this.
    Locked<session::SessionState> session;
    /// Window label to the workspace folder that window opened.
    Locked<std::map<std::string, std::filesystem::path>> workspaces;
    /// Search id to the cancel flag of a running workspace search.
    Locked<std::map<std::string, std::shared_ptr<std::atomic<bool>>>> searches;
    /// Window label to the cancel flag of that window's workspace indexer.
    Locked<std::map<std::string, std::shared_ptr<std::atomic<bool>>>> indexers;
    /// Whether no settings row existed when the engine was created; never changes.
    bool first_run { true };
    /// Held for the engine's life: no other engine, in this process or another, uses
    /// the data folder meanwhile.
    std::shared_ptr<filesystem::FolderLock> data_folder_lock;
    /// Where a damaged database was moved aside when the engine was made, for the
    /// first window to tell the writer; none when the database opened as it was.
    std::optional<std::string> damaged_database;
    /// Whether a window has been told of `damaged_database` already.
    std::atomic<bool> damaged_database_told { false };
    /// The one database connection; none only in an engine that failed to open it.
    std::shared_ptr<database::Database> database;
    /// The document map lock guards this: document id to the open document.
    Locked<filesystem::DocumentMap> documents;
    /// Raised by every applied edit; the usage heartbeat reads and clears it. Shared,
    /// since the statistics' thread may outlive the engine.
    std::shared_ptr<std::atomic<bool>> edit_activity = std::make_shared<std::atomic<bool>>(false);
    TelemetrySlot telemetry;
    std::mutex file_lock;
    std::mutex ai_lock;
    /// Held by every request that changes the AI settings, from its load to its store.
    std::mutex ai_settings_lock;
    /// Where the AI keys and the proxy password live; none in an engine without one,
    /// where every credential operation fails.
    std::shared_ptr<platform::CredentialStore> credential_store;
    /// The AI runs of every window, made on first use (`ai::ai_task_table`).
    Locked<std::shared_ptr<ai::AiTaskTable>> ai_tasks;
    /// The desktop's recent-documents list; none without a desktop.
    std::shared_ptr<database::ShellRecentDocuments> shell_recent;
    /// The desktop's choice of default applications; none without a desktop.
    std::shared_ptr<platform::DefaultApps> default_apps;
    /// What draws and prints pages off screen (PNG, PDF and print exports).
    PageServices pages;
    /// The screenshot service, made on first use (`screenshots::screenshot_service`).
    Locked<std::shared_ptr<screenshots::ScreenshotService>> screenshots;
    /// The last file events, shared with the watcher and indexer threads.
    std::shared_ptr<filesystem::SharedEventRing> event_ring = std::make_shared<filesystem::SharedEventRing>();
    /// Unix seconds as the history reads them; empty reads the system clock.
    std::function<std::int64_t()> clock;
    /// The last block comparison of a version with a document text.
    Locked<std::shared_ptr<const history::CachedComparison>> comparison_cache;
    /// The last workspace list quick open ranked, folded for its language; guarded by
    /// `quick_open_lock`, which is held while it is checked or read anew (never while
    /// it is ranked) and is taken before the workspace lock and the database's.
    std::shared_ptr<const files::QuickOpenList> quick_open;
    std::mutex quick_open_lock;
    /// The job lock guards this: the conversion jobs that windows started and have not
    /// released. A job's own locks are never held while it is taken.
    Locked<conversion::JobMap> conversion_jobs;
    /// Document id to the file's text waiting to replace it; taken before the
    /// document map and any document.
    Locked<std::map<std::string, std::shared_ptr<conflicts::DiskSnapshot>>> disk_snapshots;
    std::shared_ptr<EngineLifetime> lifetime = std::make_shared<EngineLifetime>();
    /// The folders the `directory` request is reading page by page.
    filesystem::FolderListings folder_listings;
    /// The watches lock guards this; declared last so the watcher stops first.
    Locked<filesystem::WatchTable> watches;

    ~Engine();
};

/// Whole Unix seconds of the engine's clock, 0 for a clock before 1970.
std::int64_t unix_now(const Engine& engine);

/// The engine's database, or the `Database` error a request answers when it did not open.
Result<database::Database*> engine_database(Engine& engine);

}
