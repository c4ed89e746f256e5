#include "platform/linux/secret_store.h"

#include <libsecret/secret.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kavelu::platform {

namespace {

constexpr const char* ServiceName = "ai.kavelu.credentials";
// The key under which a service object knows the operation it serves.
constexpr const char* CallKey = "kavelu-secret-call";
// How long a cancelled operation may take to wind down (a dismissed prompt still
// reports back) before it is left behind unfinished.
constexpr auto WindDown = std::chrono::seconds(2);

constexpr std::string_view UnreachablePrefix = "Couldn't access platform secure storage: ";
constexpr std::string_view FailurePrefix = "Platform secure storage failure: ";

const SecretSchema* credential_schema()
{
    static const SecretSchema schema = {
        ServiceName,
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

GHashTable* credential_attributes(const std::string& account)
{
    return secret_attributes_build(credential_schema(), "service", ServiceName, "account", account.c_str(), nullptr);
}

std::string wait_text(std::chrono::milliseconds wait)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    if (seconds * 1000 == wait.count())
        return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    return std::to_string(wait.count()) + " ms";
}

/// Whether the error says that no Secret Service is there to ask: no program owns its
/// name on the bus and none can be started for it, or the session has no bus at all.
bool nobody_serves(const GError* error)
{
    if (error->domain == G_DBUS_ERROR)
        return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER
               || error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_FILE_NOT_FOUND;
    return error->domain == G_IO_ERROR
           && (error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CONNECTION_REFUSED || error->code == G_IO_ERROR_NOT_SUPPORTED);
}

/// What one operation waits for. It lives on the heap, apart from the caller's stack:
/// an operation the service never lets wind down is left behind together with it.
struct CallState {
    GMainContext* context = nullptr;
    GCancellable* cancellable = nullptr;
    GSource* timer = nullptr;
    GAsyncResult* result = nullptr;
    SecretWaits waits;
    /// The service showed a prompt, which has the longer wait.
    bool prompted = false;
    /// The time ran out and the operation was cancelled.
    bool timed_out = false;
    /// The cancelled operation did not wind down either; nothing waits for it now.
    bool abandoned = false;
};

// The operations the service never let wind down. Their state stays reachable for
// the life of the process: a late reply must never land in freed memory, and a leak
// checker sees these as kept on purpose.
void keep_left_behind(CallState* state)
{
    static std::mutex mutex;
    static std::vector<CallState*> kept;
    std::lock_guard lock(mutex);
    kept.push_back(state);
}

gboolean on_time_up(gpointer data);

// The operation's one timer: set anew it replaces the earlier one.
void arm_timer(CallState& state, std::chrono::milliseconds wait)
{
    if (state.timer) {
        g_source_destroy(state.timer);
        g_source_unref(state.timer);
    }
    state.timer = g_timeout_source_new(static_cast<guint>(wait.count()));
    g_source_set_callback(state.timer, on_time_up, &state, nullptr);
    g_source_attach(state.timer, state.context);
}

gboolean on_time_up(gpointer data)
{
    auto& state = *static_cast<CallState*>(data);
    if (state.timed_out) {
        state.abandoned = true;
        return G_SOURCE_CONTINUE;
    }
    state.timed_out = true;
    g_cancellable_cancel(state.cancellable);
    arm_timer(state, WindDown);
    return G_SOURCE_CONTINUE;
}

void on_call_done(GObject*, GAsyncResult* result, gpointer data)
{
    static_cast<CallState*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

// A Secret Service proxy that tells its operation when the service shows a prompt:
// only then is the writer given the longer wait to answer it.
struct PromptAwareService {
    SecretService parent_instance;
};
struct PromptAwareServiceClass {
    SecretServiceClass parent_class;
};

G_DEFINE_TYPE(PromptAwareService, prompt_aware_service, SECRET_TYPE_SERVICE)

void prompt_in_its_own_time(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                            GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data)
{
    if (auto* state = static_cast<CallState*>(g_object_get_data(G_OBJECT(self), CallKey)); state && !state->timed_out) {
        state->prompted = true;
        arm_timer(*state, state->waits.prompt);
    }
    SECRET_SERVICE_CLASS(prompt_aware_service_parent_class)
        ->prompt_async(self, prompt, return_type, cancellable, callback, user_data);
}

void prompt_aware_service_init(PromptAwareService*) { }

void prompt_aware_service_class_init(PromptAwareServiceClass* klass)
{
    SECRET_SERVICE_CLASS(klass)->prompt_async = prompt_in_its_own_time;
}

/// One operation on the Secret Service: its calls run on a main context of its own,
/// driven on the calling thread, with one cancellable and one time limit for them all.
/// The service is opened afresh for each operation, so no state of an earlier one
/// (a call left behind, a prompt) reaches the next.
class SecretCall {
public:
    explicit SecretCall(const SecretWaits& waits)
        : m_state(new CallState)
    {
        m_state->waits = waits;
        m_state->context = g_main_context_new();
        m_state->cancellable = g_cancellable_new();
        g_main_context_push_thread_default(m_state->context);
        arm_timer(*m_state, waits.call);
    }

    SecretCall(const SecretCall&) = delete;
    SecretCall& operator=(const SecretCall&) = delete;

    ~SecretCall()
    {
        if (m_state->abandoned) {
            // What still waits on the state and its context keeps them; nothing runs
            // that context again, so nothing of it touches this thread later.
            g_main_context_pop_thread_default(m_state->context);
            keep_left_behind(m_state);
            return;
        }
        if (m_service)
            g_object_unref(m_service);
        g_source_destroy(m_state->timer);
        g_source_unref(m_state->timer);
        // What the finished calls left queued (their signal subscriptions' ends) is
        // run, so that it is freed.
        while (g_main_context_iteration(m_state->context, FALSE)) { }
        g_main_context_pop_thread_default(m_state->context);
        g_object_unref(m_state->cancellable);
        g_main_context_unref(m_state->context);
        delete m_state;
    }

    SecretService* service() const { return m_service; }
    GCancellable* cancellable() const { return m_state->cancellable; }
    /// Cancelled for lack of time: what the cut-off call answered proves nothing.
    bool timed_out() const { return m_state->timed_out; }

    /// Starts one call with the completion callback and its data, and runs the
    /// operation's context until it completes; none when the call was left behind.
    template<typename Start>
    GAsyncResult* await(Start&& start)
    {
        m_state->result = nullptr;
        start(on_call_done, static_cast<gpointer>(m_state));
        while (!m_state->result && !m_state->abandoned)
            g_main_context_iteration(m_state->context, TRUE);
        return std::exchange(m_state->result, nullptr);
    }

    std::expected<void, CredentialFailure> open()
    {
        GAsyncResult* result = await([&](GAsyncReadyCallback done, gpointer data) {
            secret_service_open(prompt_aware_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable(), done, data);
        });
        if (!result)
            return std::unexpected(failure(nullptr));
        GError* error = nullptr;
        m_service = secret_service_open_finish(result, &error);
        g_object_unref(result);
        if (!m_service)
            return std::unexpected(failure(error));
        g_object_set_data(G_OBJECT(m_service), CallKey, m_state);
        return {};
    }

    /// The writer's one-line description of a failed call; takes the error. A call
    /// left behind (no error at all) or cut off by the time limit reads as a keyring
    /// that did not answer, whatever the cancelled call reported.
    CredentialFailure failure(GError* error) const
    {
        if (!error || m_state->timed_out) {
            if (error)
                g_error_free(error);
            const auto& waits = m_state->waits;
            std::string reason = m_state->prompted ? "the keyring's prompt was not answered within " + wait_text(waits.prompt)
                                                   : "the keyring did not answer within " + wait_text(waits.call);
            return { false, std::string(UnreachablePrefix) + reason };
        }
        std::string reason = error->message ? error->message : "unknown failure";
        bool unreachable = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
        bool absent = nobody_serves(error);
        g_error_free(error);
        return { false, std::string(unreachable ? UnreachablePrefix : FailurePrefix) + reason, absent };
    }

private:
    CallState* m_state;
    SecretService* m_service = nullptr;
};

// The default keyring's path. The item is stored under the path rather than the
// "default" alias: given the alias of a keyring that does not exist, libsecret would
// create one behind a prompt, and a desktop without a prompter never shows it.
std::expected<std::string, CredentialFailure> default_collection_path(SecretCall& call)
{
    GAsyncResult* result = call.await([&](GAsyncReadyCallback done, gpointer data) {
        secret_collection_for_alias(call.service(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, call.cancellable(), done, data);
    });
    if (!result)
        return std::unexpected(call.failure(nullptr));
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_finish(result, &error);
    g_object_unref(result);
    if (error)
        return std::unexpected(call.failure(error));
    if (!collection)
        return std::unexpected(CredentialFailure {
            false, std::string(FailurePrefix) + "the keyring has no default collection; set one up in the desktop's password manager" });
    std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
    g_object_unref(collection);
    return path;
}

}

SecretServiceStore::SecretServiceStore(SecretWaits waits)
    : m_waits(waits)
{
}

std::expected<std::string, CredentialFailure> SecretServiceStore::read(std::string_view id)
{
    std::string account(id);
    SecretCall call(m_waits);
    if (auto opened = call.open(); !opened)
        return std::unexpected(std::move(opened.error()));
    GHashTable* attributes = credential_attributes(account);
    GAsyncResult* result = call.await([&](GAsyncReadyCallback done, gpointer data) {
        secret_service_lookup(call.service(), credential_schema(), attributes, call.cancellable(), done, data);
    });
    g_hash_table_unref(attributes);
    if (!result)
        return std::unexpected(call.failure(nullptr));
    GError* error = nullptr;
    SecretValue* value = secret_service_lookup_finish(call.service(), result, &error);
    g_object_unref(result);
    if (error || (!value && call.timed_out()))
        return std::unexpected(call.failure(error));
    if (!value)
        return std::unexpected(CredentialFailure { true, std::string(MissingCredentialStatus) });
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes, length);
    // The value's own memory is non-pageable and wiped by libsecret when released.
    secret_value_unref(value);
    return secret;
}

std::expected<void, CredentialFailure> SecretServiceStore::write(std::string_view id, std::string_view secret)
{
    std::string account(id);
    std::string label = account + "." + ServiceName;
    SecretCall call(m_waits);
    if (auto opened = call.open(); !opened)
        return std::unexpected(std::move(opened.error()));
    auto collection = default_collection_path(call);
    if (!collection)
        return std::unexpected(std::move(collection.error()));
    GHashTable* attributes = credential_attributes(account);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GAsyncResult* result = call.await([&](GAsyncReadyCallback done, gpointer data) {
        secret_service_store(call.service(), credential_schema(), attributes, collection->c_str(), label.c_str(), value,
                             call.cancellable(), done, data);
    });
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!result)
        return std::unexpected(call.failure(nullptr));
    GError* error = nullptr;
    gboolean stored = secret_service_store_finish(call.service(), result, &error);
    g_object_unref(result);
    if (!stored || error)
        return std::unexpected(call.failure(error));
    return {};
}

std::expected<void, CredentialFailure> SecretServiceStore::remove(std::string_view id)
{
    std::string account(id);
    SecretCall call(m_waits);
    if (auto opened = call.open(); !opened)
        return std::unexpected(std::move(opened.error()));
    GHashTable* attributes = credential_attributes(account);
    GAsyncResult* result = call.await([&](GAsyncReadyCallback done, gpointer data) {
        secret_service_clear(call.service(), credential_schema(), attributes, call.cancellable(), done, data);
    });
    g_hash_table_unref(attributes);
    if (!result)
        return std::unexpected(call.failure(nullptr));
    GError* error = nullptr;
    secret_service_clear_finish(call.service(), result, &error);
    g_object_unref(result);
    if (error || call.timed_out())
        return std::unexpected(call.failure(error));
    return {};
}

}
