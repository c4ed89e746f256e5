#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "ai/catalog.h"
#include "ai/http_client.h"
#include "ai/run.h"
#include "base/payload_fwd.h"
#include "base/result.h"
#include "records/ai_records.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::ai {

enum class AiTaskState : std::uint8_t { Running = 0, Done = 1, Cancelled = 2, Failed = 3 };
std::string_view task_state_name(AiTaskState state);

/// A run's cancel signal. The run holds the receiving half (the waker its exchange
/// listens to); the task keeps only a weak sending half, so a send after the run has
/// let go does nothing.
class TaskSignal {
public:
    TaskSignal() : m_receiver(std::make_shared<StreamWaker>()) {}
    std::shared_ptr<StreamWaker> receiver() const { return m_receiver; }
    std::weak_ptr<StreamWaker> sender() const { return m_receiver; }

private:
    std::shared_ptr<StreamWaker> m_receiver;
};

/// One run in the table, shared by the table, the run's thread and any request
/// looking at it. `run.mutex` (the task lock) guards the answer, `state` and `error`.
struct AiTaskEntry {
    std::string window;
    std::weak_ptr<StreamWaker> cancel;
    RunAnswer run;
    AiTaskState state = AiTaskState::Running;
    std::optional<Error> error;
};

/// Starts `body` on a thread of its own that nobody waits for; false when no thread
/// could be started.
using ThreadStarter = std::function<bool(std::function<void()> body)>;

/// The engine's tasks: at most `Limit`, whatever their state, by identifier.
struct AiTaskTable {
    static constexpr std::size_t Limit = 20;
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<AiTaskEntry>> tasks;
    /// How run threads start; tests put a failing one in.
    ThreadStarter start_thread;
};

/// The engine's table, made on first use.
AiTaskTable& ai_task_table(Engine& engine);

/// The user message of a run, or "backend.aiInput".
Result<std::string> build_ai_prompt(std::string_view instruction, std::string_view text);
/// Nothing, or "backend.aiModelDisabled" with a suggestion.
Result<void> check_model_not_disabled(const Catalog& catalog, std::string_view provider, std::string_view model);

/// The task of this window with this identifier, or "backend.taskMissing".
Result<std::shared_ptr<AiTaskEntry>> find_ai_task(AiTaskTable& table, const std::string& window, const std::string& id);
void notify_task_signal(const AiTaskEntry& task);

Result<std::string> start_ai_task(Engine& engine, const std::string& window, const records::AiInput& input);
Result<nlohmann::json> poll_ai_task(Engine& engine, const std::string& window, const std::string& id, std::uint64_t offset);
Result<void> cancel_ai_task(Engine& engine, const std::string& window, const std::string& id);
Result<void> release_ai_task(Engine& engine, const std::string& window, const std::string& id);
void release_window_ai_tasks(Engine& engine, const std::string& window);
/// Sends the cancel signal of every task of every window; the tasks stay.
void cancel_all_ai_tasks(Engine& engine);

/// Handlers of the request kinds.
Result<nlohmann::json> run_start_ai(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_ai_update(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_cancel_ai(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_release_ai(const RequestPayload& request, Engine& engine, const std::string& window);

}
