/*
 * Answers the requests that read, change and test the assistant's stored settings. A change is
 * checked first, then loads the record, alters a copy and saves it under
 * `engine.ai_settings_lock`, so that two changes cannot overwrite each other's work. Calls to the
 * credential store stay outside that lock: a typed secret gets its new entry before it is taken,
 * and entries no longer named are deleted after it is released. The `forget` list carries those
 * ids from the locked part to the deletion, whether or not the save succeeded.
 */
#include "ai/settings_requests.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "ai/catalog.h"
#include "ai/credentials.h"
#include "ai/payloads.h"
#include "ai/providers/providers.h"
#include "ai/proxy.h"
#include "ai/tasks.h"
#include "ai/text_rules.h"
#include "ai/waited_thread.h"
#include "base/payload.h"
#include "database/workspace_rows.h"
#include "engine.h"

namespace kavelu::ai {

namespace {

// Bounds typed secrets and also the prompts of actions, in bytes.
constexpr std::size_t MaxTypedSecretBytes = 8192;

constexpr std::array<std::string_view, 8> BuiltinActionIds {
    "ask", "explain", "rewrite", "proofread", "polish", "shorten", "summarize", "translate",
};

// The pointer is borrowed; the engine keeps ownership.
Result<platform::CredentialStore*> credential_store(Engine& engine)
{
    if (!engine.credential_store)
        return fail(credential_error("Couldn't access platform secure storage: no secure storage in this session"));
    return engine.credential_store.get();
}

// Only the position of the fault: the row's own text stays out of the log.
void report_unreadable_settings(const Error& error)
{
    std::string line = "AI settings: the stored row does not read";
    const auto& text = error.text();
    if (auto at = text.rfind(" at line "); at != std::string::npos)
        line += text.substr(at);
    line += "; the defaults are used until the settings are next changed\n";
    std::fputs(line.c_str(), stderr);
}

// An empty secret passes, because it is how a request asks for the stored one to be removed.
bool valid_typed_secret(const records::SecretText& secret)
{
    return secret.reveal().size() <= MaxTypedSecretBytes && !has_control_character(secret.reveal());
}

bool is_builtin_action(std::string_view id)
{
    return std::find(BuiltinActionIds.begin(), BuiltinActionIds.end(), id) != BuiltinActionIds.end();
}

// One to 32 characters from a-z, 0-9 and the hyphen: "my-action-2" passes, "My action" does not.
bool is_token(std::string_view text)
{
    if (text.empty() || text.size() > 32)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

Error required_subject(std::string_view subject)
{
    return Error::localized(LocalizedMessage("backend.required").message_with_label("subject", subject));
}

// Checks one action by whether its id is built in. A built-in one may leave out name and prompt
// and must not set an output; any other must give all three. The order of the checks decides which
// error is answered: a missing name is reported before a missing prompt, and both before a missing
// output or a bad length.
Result<void> check_action(const records::Action& action)
{
    auto invalid = [] { return fail(invalid_subject("ui.aiFeaturesPage")); };
    bool builtin_id = is_builtin_action(action.id);
    if (!is_token(action.id))
        return invalid();
    // A built-in id is reserved: it is refused without the `builtin` flag, and the next check
    // refuses the flag on any other id.
    if (builtin_id && (!action.builtin || action.output))
        return invalid();
    if (!builtin_id && action.builtin)
        return invalid();
    if (!builtin_id && !action.name)
        return fail(required_subject("ui.aiActionName"));
    // Applies to built-in actions too: leaving the name out is allowed there, but a blank one is
    // not.
    if (action.name && trim_white_space(*action.name).empty())
        return fail(required_subject("ui.aiActionName"));
    if (!builtin_id && !action.prompt)
        return fail(required_subject("ui.aiPrompt"));
    if (action.prompt && trim_white_space(*action.prompt).empty())
        return fail(required_subject("ui.aiPrompt"));
    if (!builtin_id && !action.output)
        return invalid();
    // The name's limit counts scalars, while the prompt's limit below counts bytes, so 64 two-byte
    // letters still fit in a name.
    if (action.name && (count_scalars(*action.name) > 64 || has_control_character(*action.name)))
        return invalid();
    if (action.icon && !is_token(*action.icon))
        return invalid();
    if (action.prompt) {
        // Tabs and line breaks are allowed in a prompt, so the control character check runs on a
        // copy without them. The size is still measured on the whole prompt.
        std::string without_breaks = *action.prompt;
        std::erase_if(without_breaks, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
        if (action.prompt->size() > MaxTypedSecretBytes || has_control_character(without_breaks))
            return invalid();
    }
    if (action.model)
        TRY(check_model_choice(*action.model));
    return {};
}

records::AiConfig normalize_config(records::AiConfig config)
{
    // Surrounding blanks go first, then every trailing slash, so " host/v1// " becomes "host/v1".
    // Saved addresses are compared as strings in `configure_ai`, and this keeps a mere extra slash
    // from counting as a new address.
    std::string_view base = trim_white_space(config.custom_base_url);
    while (base.ends_with('/'))
        base.remove_suffix(1);
    // `base` is a view into the very string being replaced, so a separate string is built before
    // the assignment.
    config.custom_base_url = std::string(base);
    config.model = std::string(trim_white_space(config.model));
    config.proxy.host = std::string(trim_white_space(config.proxy.host));
    config.bar_limit = std::clamp<std::uint8_t>(config.bar_limit, 4, 8);
    return config;
}

}

Result<SavedAiSettings> load_ai_settings(Engine& engine)
{
    return load_ai_settings(*TRY(engine_database(engine)));
}

Result<SavedAiSettings> load_ai_settings(database::Database& database)
{
    auto text = database::load_ai_settings_text(database);
    if (!text) {
        // Only `Invalid` means that the row does not read and gives the defaults. Other errors go
        // back to the caller; taking them for defaults would let the next change write an almost
        // empty record over a good row.
        if (text.error().kind() != ErrorKind::Invalid)
            return fail(std::move(text.error()));
        report_unreadable_settings(text.error());
        return SavedAiSettings {};
    }
    // No row yet: the defaults are returned without a line in the log.
    if (!*text)
        return SavedAiSettings {};
    auto read = read_saved_ai_settings(**text);
    if (!read) {
        report_unreadable_settings(read.error());
        return SavedAiSettings {};
    }
    return normalize_ai_settings(std::move(*read));
}

Result<void> store_ai_settings(Engine& engine, const SavedAiSettings& settings)
{
    auto* database = TRY(engine_database(engine));
    return database::store_ai_settings_text(*database, write_saved_ai_settings(settings));
}

nlohmann::json ai_settings_reply(const SavedAiSettings& settings)
{
    const auto& c = settings.config;
    // A provider without a key is absent from this object, not set to false.
    nlohmann::json has_key = nlohmann::json::object();
    for (const auto& [provider, id] : settings.credentials)
        has_key[provider] = true;
    nlohmann::json actions = nlohmann::json::array();
    for (const auto& action : settings.actions) {
        // Each action goes through the record writer, then as text into an nlohmann value. One
        // that has no written form is left out of the reply.
        auto written = records::write_value(action);
        if (written)
            actions.push_back(nlohmann::json::parse(written->dump()));
    }
    return {
        { "enabled", c.enabled },
        { "provider", c.provider },
        { "model", c.model },
        { "customBaseUrl", c.custom_base_url },
        { "showAuthorship", c.show_authorship },
        { "proxy",
          { { "mode", records::enum_name(c.proxy.mode) },
            { "scheme", records::enum_name(c.proxy.scheme) },
            { "host", c.proxy.host },
            { "port", c.proxy.port },
            { "username", c.proxy.username } } },
        { "barLimit", c.bar_limit },
        { "hasKey", std::move(has_key) },
        { "hasProxyPassword", settings.proxy_credential.has_value() },
        { "actions", std::move(actions) },
    };
}

// Must be called with the settings lock held, on a `loaded` read under that same hold; otherwise a
// change made in between is overwritten and its credentials are missed.
Result<nlohmann::json> save_ai_settings(Engine& engine, const SavedAiSettings& loaded, const SavedAiSettings& changed,
                                        std::vector<std::string>& forget)
{
    // The lists are compared by id, so an id that moves to another provider or is still named by
    // one is kept. If `loaded` names a and b and `changed` names a and c, a successful store
    // forgets b and a failed one forgets c.
    auto before = referenced_credentials(loaded);
    auto after = referenced_credentials(changed);
    auto only_in = [&](const std::vector<std::string>& these, const std::vector<std::string>& others) {
        for (const auto& id : these) {
            if (std::find(others.begin(), others.end(), id) == others.end())
                forget.push_back(id);
        }
    };
    auto stored = store_ai_settings(engine, changed);
    if (!stored) {
        only_in(after, before);
        return fail(std::move(stored.error()));
    }
    only_in(before, after);
    return ai_settings_reply(changed);
}

void forget_credentials(Engine& engine, const std::vector<std::string>& ids)
{
    // A failed delete leaves an entry nothing names; nothing reads it again.
    if (auto* store = engine.credential_store.get()) {
        for (const auto& id : ids)
            (void)delete_credential(*store, id);
    }
}

namespace {

// A typed secret's new entry, made before the settings lock is taken: the store may
// wait on the desktop (a keyring that asks to be unlocked), and no other request
// waits for it meanwhile. None for an empty secret.
Result<std::optional<std::string>> store_typed_secret(Engine& engine, const records::SecretText& secret)
{
    auto* store = TRY(credential_store(engine));
    return store_new_credential(*store, secret);
}

// The entry a request made and did not get named by a stored record goes again.
void forget_unnamed(std::vector<std::string>& forget, const std::optional<std::string>& made, bool named)
{
    // When the store fails, `save_ai_settings` has already listed the new id; when loading fails
    // before it, nothing has. The search covers both cases without listing the id twice.
    if (made && !named && std::find(forget.begin(), forget.end(), *made) == forget.end())
        forget.push_back(*made);
}

}

Result<nlohmann::json> configure_ai(Engine& engine, records::AiConfig received, std::optional<records::SecretText> key)
{
    // Normalized before the checks, so that what is checked is exactly what gets stored.
    records::AiConfig config = normalize_config(std::move(received));
    // An empty model takes the catalogue's default for the chosen provider. If there is none it
    // stays empty, and the check below decides.
    if (config.model.empty()) {
        if (auto model = default_catalog_model(engine, config.provider))
            config.model = *model;
    }
    // Both checks come before the credential store is touched, so a refused request creates no
    // entry.
    TRY(check_ai_connection_settings(config));
    if (key && !valid_typed_secret(*key))
        return fail(invalid_subject("ui.apiKey"));
    // A key the store refused leaves the provider's stored key as it was, but the
    // rest of the settings are still stored; the refusal is the answer.
    std::optional<Result<std::optional<std::string>>> typed;
    // `typed` now tells four cases apart: unset when no key was sent, an error when the store
    // refused it, an empty optional for an empty key, and otherwise the new entry's id.
    if (key)
        typed = store_typed_secret(engine, *key);
    std::optional<std::string> made = typed && *typed ? **typed : std::nullopt;
    std::vector<std::string> forget;
    // The lambda confines the early returns of `TRY` and the lock to this block, so the cleanup
    // after it runs on failure too and without the lock.
    auto reply = [&]() -> Result<nlohmann::json> {
        std::lock_guard lock(engine.ai_settings_lock);
        SavedAiSettings loaded = TRY(load_ai_settings(engine));
        SavedAiSettings changed = loaded;
        // Only the configuration is replaced; credentials, proxy password and actions carry over
        // from the loaded record.
        changed.config = config;
        // A key typed for one custom address is not sent to another.
        if (changed.config.custom_base_url != loaded.config.custom_base_url)
            changed.credentials.erase("custom");
        // Must follow the erase above, so that a key typed together with a new custom address is
        // kept. An empty key removes the provider's entry, and a refused one skips this block.
        if (typed && *typed) {
            if (made)
                changed.credentials[config.provider] = *made;
            else
                changed.credentials.erase(config.provider);
        }
        // A failed save returns here, so runs are cancelled only once the switched-off state is
        // stored.
        auto saved = TRY(save_ai_settings(engine, loaded, changed, forget));
        // Switching the assistant off stops every window's runs, still under the
        // settings lock; the tasks stay until their windows release them.
        if (!changed.config.enabled)
            cancel_all_ai_tasks(engine);
        return saved;
    }();
    forget_unnamed(forget, made, reply.has_value());
    forget_credentials(engine, forget);
    // Comes before `reply`: if the key was refused and the save failed as well, the refusal is the
    // answer.
    if (typed && !*typed)
        return fail(std::move(typed->error()));
    return reply;
}

Result<nlohmann::json> set_ai_proxy_password(Engine& engine, records::SecretText password)
{
    if (!valid_typed_secret(password))
        return fail(invalid_subject("ui.proxyPassword"));
    // Unlike in `configure_ai`, a refusal by the store ends the request here, as there is nothing
    // else to save.
    auto made = TRY(store_typed_secret(engine, password));
    std::vector<std::string> forget;
    auto reply = [&]() -> Result<nlohmann::json> {
        std::lock_guard lock(engine.ai_settings_lock);
        SavedAiSettings loaded = TRY(load_ai_settings(engine));
        SavedAiSettings changed = loaded;
        // An empty password made no entry, so this clears the stored id, and the save then lists
        // the old one to be forgotten.
        changed.proxy_credential = made;
        return save_ai_settings(engine, loaded, changed, forget);
    }();
    forget_unnamed(forget, made, reply.has_value());
    forget_credentials(engine, forget);
    return reply;
}

Result<void> check_ai_actions(const std::vector<records::Action>& actions)
{
    // Built-in and other actions count together; an empty list is accepted.
    if (actions.size() > 64)
        return fail(invalid_subject("ui.aiFeaturesPage"));
    // Holds views into the actions' ids, so `actions` must not change while it is in use.
    std::set<std::string_view> seen;
    for (const auto& action : actions) {
        if (!is_token(action.id))
            return fail(invalid_subject("ui.aiFeaturesPage"));
        // `second` is false when the id was already there, which refuses a list with two actions
        // of one id.
        if (!seen.insert(action.id).second)
            return fail(invalid_subject("ui.aiFeaturesPage"));
        TRY(check_action(action));
    }
    return {};
}

Result<nlohmann::json> configure_ai_actions(Engine& engine, std::vector<records::Action> actions)
{
    TRY(check_ai_actions(actions));
    // Stays empty in practice: only the actions change, so both records name the same credentials.
    // It is here because the shared save needs it.
    std::vector<std::string> forget;
    auto reply = [&]() -> Result<nlohmann::json> {
        std::lock_guard lock(engine.ai_settings_lock);
        SavedAiSettings loaded = TRY(load_ai_settings(engine));
        SavedAiSettings changed = loaded;
        // Replaces the whole list, so an action missing from the request is removed.
        changed.actions = std::move(actions);
        return save_ai_settings(engine, loaded, changed, forget);
    }();
    forget_credentials(engine, forget);
    return reply;
}

Result<ProxyTest> probe_ai_proxy(const records::Proxy& proxy, const net::Url& target,
                                 std::optional<records::SecretText> password, const ClientTimeouts& timeouts)
{
    auto client = TRY(build_ai_http_client(proxy, password ? &*password : nullptr, target, timeouts));
    // The client keeps its own copy; ours goes now.
    password.reset();
    // Any status but 407 (proxy authentication required) counts as success: a 401 or 404 from the
    // target still shows that the proxy let the request through.
    auto head = TRY(client.fetch_head());
    if (head.status == 407)
        return fail(localized_error("backend.aiProxyConnect"));
    return ProxyTest { static_cast<std::uint64_t>(head.elapsed.count()) };
}

Result<ProxyTest> test_ai_proxy(Engine& engine)
{
    // Works on one loaded copy without the settings lock, so a slow probe does not hold up a
    // change.
    SavedAiSettings settings = TRY(load_ai_settings(engine));
    const records::AiConfig config = settings.config;
    TRY(check_proxy_setting(config.proxy));
    const auto* row = provider_entry(config.provider);
    if (!row)
        return fail(invalid_subject("ui.aiSettings"));
    // An endpoint on this computer is always reached directly; the catalogue's
    // address, reached through the proxy, is probed in its place.
    auto target = resolve_ai_endpoint(config);
    // An endpoint that does not resolve takes the catalogue's address too, so the proxy can be
    // tested before the provider is fully set up.
    if (!target || is_loopback_url(*target))
        target = *net::parse_url(CatalogUrl);
    std::optional<records::SecretText> password;
    // The credential store is opened only when a custom proxy has a username and a stored
    // password; in other cases the test works without secure storage.
    if (config.proxy.mode == records::ProxyMode::Custom && !config.proxy.username.empty() && settings.proxy_credential) {
        auto* store = TRY(credential_store(engine));
        password = TRY(read_secret_text(*store, *settings.proxy_credential));
    }
    net::Url url = *target;
    // The lambda refers to this function's locals, so the call must not return before the thread
    // has finished with them.
    return on_waited_thread<ProxyTest>([&] { return probe_ai_proxy(config.proxy, url, std::move(password), ClientTimeouts {}); });
}

nlohmann::json write_proxy_test(const ProxyTest& test)
{
    // `ok` is fixed because a failed test is answered with its error and does not get here.
    return { { "ok", true }, { "millis", test.millis } };
}

Result<nlohmann::json> run_ai_settings(const RequestPayload&, Engine& engine, const std::string&)
{
    return ai_settings_reply(TRY(load_ai_settings(engine)));
}

Result<nlohmann::json> run_configure_ai(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto read = TRY(payload_of<ConfigureAiRequest>(request));
    return configure_ai(engine, std::move(read.config), std::move(read.key));
}

Result<nlohmann::json> run_ai_proxy_password(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto read = TRY(payload_of<AiProxyPasswordRequest>(request));
    return set_ai_proxy_password(engine, std::move(read.password));
}

Result<nlohmann::json> run_configure_ai_actions(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto read = TRY(payload_of<ConfigureAiActionsRequest>(request));
    return configure_ai_actions(engine, std::move(read.actions));
}

Result<nlohmann::json> run_ai_test_proxy(const RequestPayload&, Engine& engine, const std::string&)
{
    return write_proxy_test(TRY(test_ai_proxy(engine)));
}

}
