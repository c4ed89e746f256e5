/*
 * Runs assistant requests on detached threads and lets windows follow them by polling. A start
 * checks settings, document and input, builds the user message, loads the key and puts an entry in
 * the engine's table before launching the thread. Thread and requests share that entry through
 * shared pointers, so a release can drop it from the table while the run still writes to it.
 * Cancelling only sends a signal; the run's thread records the final state. Locks are taken in the
 * order settings, table, task.
 */
#include "ai/tasks.h"

#include <nlohmann/json.hpp>

#include <thread>

#include "ai/credentials.h"
#include "ai/payloads.h"
#include "ai/settings_requests.h"
#include "ai/text_rules.h"
#include "base/error_json.h"
#include "base/payload.h"
#include "documents/open_documents.h"
#include "engine.h"

namespace kavelu::ai {

namespace {

constexpr std::size_t MaxInputText = 1u << 20;
constexpr std::size_t MaxInstruction = 32 * 1024;
constexpr std::size_t MaxPrompt = 2u << 20;

// `std::thread` throws when no thread can be started, which becomes false here. Nobody joins the
// thread, so `body` must own what it uses and let no exception out, as that would end the program.
bool start_detached_run(std::function<void()> body)
{
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (...) {
        return false;
    }
}

// The caller holds `table.lock` for the walk. The task lock is needed too because the run's own
// thread changes `state`; `window` is set before an entry enters the table and needs none.
bool window_has_running_ai_task(AiTaskTable& table, const std::string& window)
{
    for (const auto& [id, task] : table.tasks) {
        if (task->window != window)
            continue;
        std::lock_guard lock(task->run.mutex);
        if (task->state == AiTaskState::Running)
            return true;
    }
    return false;
}

/// Step 12 of a start, under the table lock.
Result<void> check_room(AiTaskTable& table, const std::string& window)
{
    // Finished tasks keep their place until released: with 20 ended tasks in the table the next
    // start is refused, though nothing runs.
    if (table.tasks.size() >= AiTaskTable::Limit || window_has_running_ai_task(table, window))
        return fail(localized_error("backend.taskBusy"));
    return {};
}

/// Everything a run's thread holds; dropped (credentials wiped) when it ends or
/// when its thread never starts.
struct AiRunOrder {
    records::AiConfig settings;
    AiSecrets secrets;
    std::string user;
    std::shared_ptr<StreamWaker> waker;
    // Keeps the entry alive for the thread even after a release has taken it out of the table.
    std::shared_ptr<AiTaskEntry> task;
};

void run_ai_thread(const std::shared_ptr<AiRunOrder>& order)
{
    // Set to a failure beforehand, so an exception leaves an error to record.
    Result<RunEnd> end = fail(localized_error("backend.aiConnect"));
    try {
        end = run_ai_task(order->settings, order->secrets, order->user, *order->waker, order->task->run);
    } catch (...) {
        // An allocation failure deep in a run ends it like any other failure.
    }
    AiTaskEntry& task = *order->task;
    {
        // State and error change under one hold of the lock, so a poll never finds "failed"
        // without its error.
        std::lock_guard lock(task.run.mutex);
        if (!end) {
            task.state = AiTaskState::Failed;
            task.error = std::move(end).error();
        } else {
            task.state = *end == RunEnd::Done ? AiTaskState::Done : AiTaskState::Cancelled;
        }
    }
}

}

std::string_view task_state_name(AiTaskState state)
{
    switch (state) {
    case AiTaskState::Running:
        return "running";
    case AiTaskState::Done:
        return "done";
    case AiTaskState::Cancelled:
        return "cancelled";
    case AiTaskState::Failed:
        return "failed";
    }
    return "failed";
}

AiTaskTable& ai_task_table(Engine& engine)
{
    // The pointer handed back is a temporary copy; the reference stays good because the engine's
    // own slot still owns the table.
    return *engine.ai_tasks.with([](std::shared_ptr<AiTaskTable>& table) {
        if (!table) {
            table = std::make_shared<AiTaskTable>();
            table->start_thread = start_detached_run;
        }
        return table;
    });
}

// With text "abc", "Fix: {selected_text}!" becomes "Fix: abc!", while a plain "Fix" is followed by
// a "---" line and then the text. Only the instruction is searched, so a placeholder inside the
// text stays as it is.
Result<std::string> build_ai_prompt(std::string_view instruction, std::string_view text)
{
    constexpr std::string_view Placeholder = "{selected_text}";
    if (instruction.find(Placeholder) == std::string_view::npos) {
        std::string message;
        message.reserve(instruction.size() + 5 + text.size());
        message.append(instruction).append("\n\n---\n").append(text);
        return message;
    }
    std::string message;
    std::size_t at = 0;
    while (true) {
        std::size_t found = instruction.find(Placeholder, at);
        if (found == std::string_view::npos)
            break;
        message.append(instruction.substr(at, found - at));
        // Checked before each insertion, not just at the end: a 32 KiB instruction has room for
        // 2184 placeholders, which with 1 MiB of text would otherwise build a message of over 2
        // GiB.
        if (message.size() + text.size() > MaxPrompt)
            return fail(localized_error("backend.aiInput"));
        message.append(text);
        at = found + Placeholder.size();
    }
    message.append(instruction.substr(at));
    if (message.size() > MaxPrompt)
        return fail(localized_error("backend.aiInput"));
    return message;
}

// Only a model listed as disabled is refused; an unknown provider or model passes. The suggestion
// is the named replacement if the same provider lists it, else the first recommended model with
// status `Ok`, else an empty string.
Result<void> check_model_not_disabled(const Catalog& catalog, std::string_view provider, std::string_view model)
{
    auto entry = catalog.providers.find(std::string(provider));
    if (entry == catalog.providers.end())
        return {};
    const auto& models = entry->second.models;
    const Model* disabled = nullptr;
    for (const auto& listed : models) {
        if (listed.id == model && listed.status == ModelStatus::Disabled) {
            disabled = &listed;
            break;
        }
    }
    if (!disabled)
        return {};
    const Model* suggested = nullptr;
    if (disabled->replacement) {
        for (const auto& listed : models) {
            if (listed.id == *disabled->replacement) {
                suggested = &listed;
                break;
            }
        }
    }
    if (!suggested) {
        for (const auto& listed : models) {
            if (listed.recommended && listed.status == ModelStatus::Ok) {
                suggested = &listed;
                break;
            }
        }
    }
    return fail(Error::localized(LocalizedMessage("backend.aiModelDisabled")
                                     .message_with_str("model", disabled->name)
                                     .message_with_str("replacement", suggested ? std::string_view(suggested->name) : "")));
}

// Another window's task gets the same answer as a missing one. The table lock is taken here and
// released on return, so callers must not hold it; the shared pointer keeps the entry usable
// afterwards.
Result<std::shared_ptr<AiTaskEntry>> find_ai_task(AiTaskTable& table, const std::string& window, const std::string& id)
{
    std::lock_guard lock(table.lock);
    auto found = table.tasks.find(id);
    if (found == table.tasks.end() || found->second->window != window)
        return fail(localized_error("backend.taskMissing"));
    return found->second;
}

void notify_task_signal(const AiTaskEntry& task)
{
    if (auto waker = task.cancel.lock())
        waker->cancel();
}

namespace {

// The stored settings a run starts from, checked; read under the settings lock so
// that no run starts from settings that are half changed.
Result<SavedAiSettings> settings_for_run(Engine& engine, const records::AiInput& input)
{
    std::lock_guard settings_lock(engine.ai_settings_lock);
    SavedAiSettings saved = TRY(load_ai_settings(engine));
    if (!saved.config.enabled)
        return fail(localized_error("backend.aiDisabled"));
    // The request's model replaces the stored one in this copy only. It goes in before the checks
    // below so that they judge the model that will really run.
    if (input.model) {
        TRY(check_model_choice(*input.model));
        saved.config.provider = input.model->provider;
        saved.config.model = input.model->model;
    }
    TRY(check_ai_service_settings(saved.config));
    TRY(check_model_not_disabled(load_ai_catalog(engine), saved.config.provider, saved.config.model));
    return saved;
}

}

Result<std::string> start_ai_task(Engine& engine, const std::string& window, const records::AiInput& input)
{
    SavedAiSettings saved = TRY(settings_for_run(engine, input));
    TRY(engine.session.with([&](session::SessionState& state) { return session::owner_elsewhere(state, input.id, window); }));
    auto document = TRY(filesystem::find_document(engine, input.id));
    {
        std::lock_guard document_lock(document->lock);
        if (document->document.revision != input.revision)
            return fail(Error::revision());
    }
    // Drops this start's hold on the document before the wait for the secret store. The guard
    // above must be gone by now, since its mutex belongs to the document.
    document.reset();
    // Sizes count bytes: 1048576 bytes of text pass, one more fails. The instruction is trimmed
    // only for the emptiness test and is passed on untrimmed.
    if (input.text.empty() || input.text.size() > MaxInputText || trim_white_space(input.instruction).empty()
        || input.instruction.size() > MaxInstruction)
        return fail(localized_error("backend.aiInput"));
    std::string user = TRY(build_ai_prompt(input.instruction, input.text));

    AiTaskTable& table = ai_task_table(engine);
    {
        // An early refusal that spares the secret store a pointless request; the binding check
        // comes later.
        std::lock_guard lock(table.lock);
        TRY(check_room(table, window));
    }
    // The secret store may take its time (a keyring that asks to be unlocked): no
    // lock is held meanwhile, so neither the other assistant requests nor any
    // window's polling wait for it.
    if (!engine.credential_store)
        return fail(credential_error("Couldn't access platform secure storage: no secure storage in this session"));
    AiSecrets secrets = TRY(load_ai_key(*engine.credential_store, saved));

    // Switching the assistant off cancels the table's runs under the settings lock;
    // the switch is read again under that lock, held until the run is in the table,
    // so a run never starts after it.
    std::lock_guard settings_lock(engine.ai_settings_lock);
    if (!TRY(load_ai_settings(engine)).config.enabled)
        return fail(localized_error("backend.aiDisabled"));
    std::lock_guard lock(table.lock);
    // Checked again because the table was unlocked while the key was loaded: two starts of one
    // window could both have passed the first check.
    TRY(check_room(table, window));
    std::string id = new_credential_id();
    while (table.tasks.contains(id))
        id = new_credential_id();
    TaskSignal signal;
    auto task = std::make_shared<AiTaskEntry>();
    task->window = window;
    task->cancel = signal.sender();
    // `std::function` takes only copyable callables, so the order travels behind a shared pointer
    // and copies of the callable share one set of secrets.
    auto order = std::make_shared<AiRunOrder>(
        AiRunOrder { saved.config, std::move(secrets), std::move(user), signal.receiver(), task });
    table.tasks.emplace(id, task);
    bool started = table.start_thread([order = std::move(order)]() mutable {
        run_ai_thread(order);
        order.reset();
    });
    if (!started) {
        // An entry begins as `Running`, so one left behind without a thread would block this
        // window's later starts until released.
        table.tasks.erase(id);
        return fail(Error::invalid("failed to spawn thread"));
    }
    return id;
}

Result<nlohmann::json> poll_ai_task(Engine& engine, const std::string& window, const std::string& id, std::uint64_t offset)
{
    auto task = TRY(find_ai_task(ai_task_table(engine), window, id));
    std::lock_guard lock(task->run.mutex);
    const std::string& answer = task->run.text;
    // Offsets count bytes and may not fall inside a UTF-8 character, or the delta would be invalid
    // text. For the answer "é!" (C3 A9 21) 0, 2 and 3 are accepted; 1 lands on the continuation
    // byte A9 and 4 lies past the end.
    bool on_boundary = offset == 0 || offset == answer.size()
                       || (offset < answer.size() && (static_cast<unsigned char>(answer[offset]) & 0xC0) != 0x80);
    if (!on_boundary)
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.editRange")));
    // The caller sends the returned `offset` with its next poll to get only what was added since.
    return nlohmann::json {
        { "state", task_state_name(task->state) },
        { "delta", answer.substr(offset) },
        { "offset", answer.size() },
        { "error", task->error ? error_to_json(*task->error) : nlohmann::json(nullptr) },
    };
}

// The state stays `Running` until the thread records its end, so the window cannot start another
// run at once unless it releases the task.
Result<void> cancel_ai_task(Engine& engine, const std::string& window, const std::string& id)
{
    auto task = TRY(find_ai_task(ai_task_table(engine), window, id));
    notify_task_signal(*task);
    return {};
}

Result<void> release_ai_task(Engine& engine, const std::string& window, const std::string& id)
{
    AiTaskTable& table = ai_task_table(engine);
    auto task = TRY(find_ai_task(table, window, id));
    notify_task_signal(*task);
    // Locked only now because `find_ai_task` takes the same lock. If another request has removed
    // the entry in between, the erase does nothing.
    std::lock_guard lock(table.lock);
    table.tasks.erase(id);
    return {};
}

void release_window_ai_tasks(Engine& engine, const std::string& window)
{
    AiTaskTable& table = ai_task_table(engine);
    std::lock_guard lock(table.lock);
    std::erase_if(table.tasks, [&](const auto& entry) {
        if (entry.second->window != window)
            return false;
        notify_task_signal(*entry.second);
        return true;
    });
}

// When the caller holds the settings lock, no run slips in behind this pass: `start_ai_task` adds
// its entry under that lock, after reading the switch again.
void cancel_all_ai_tasks(Engine& engine)
{
    AiTaskTable& table = ai_task_table(engine);
    std::lock_guard lock(table.lock);
    for (const auto& [id, task] : table.tasks)
        notify_task_signal(*task);
}

// Like the handlers below, unpacks its payload and passes any failure on; the answer here is the
// new task's identifier as a JSON string.
Result<nlohmann::json> run_start_ai(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<StartAiRequest>(request));
    return nlohmann::json(TRY(start_ai_task(engine, window, payload.input)));
}

Result<nlohmann::json> run_ai_update(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<AiUpdateRequest>(request));
    return poll_ai_task(engine, window, payload.id, payload.offset);
}

Result<nlohmann::json> run_cancel_ai(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<CancelAiRequest>(request));
    TRY(cancel_ai_task(engine, window, payload.id));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_release_ai(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<ReleaseAiRequest>(request));
    TRY(release_ai_task(engine, window, payload.id));
    return nlohmann::json(nullptr);
}

}
