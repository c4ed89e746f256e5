/*
 * Keeps the stored AI model catalogue up to date by downloading it, about once a day or on demand.
 * A refresh runs in a fixed order: stamp the attempt, read the proxy settings and password,
 * download, check, compare versions, store. The ordinary request starts that work on a detached
 * thread when it is due and answers at once with the copy in force, while the forced request waits
 * for the outcome. RefreshParts carries shared ownership of the database and credential store, so
 * the detached work does not depend on the engine's lifetime.
 */
#include "ai/catalog_refresh.h"

#include <nlohmann/json.hpp>

#include <thread>

#include "ai/credentials.h"
#include "ai/http_client.h"
#include "ai/providers/providers.h"
#include "ai/settings_requests.h"
#include "ai/waited_thread.h"
#include "base/utf8.h"
#include "database/workspace_rows.h"
#include "engine.h"

namespace kavelu::ai {

namespace {

constexpr std::int64_t RefreshInterval = 86400;
constexpr std::size_t MaxCatalogBytes = 1u << 20;

Error download_failure() { return Error::invalid("AI model catalogue"); }

/// Keeps a 200 reply's body up to the limit; anything else stops the exchange.
class CatalogReceiver final : public StreamReceiver {
public:
    bool head(long status) override
    {
        m_status = status;
        return status == 200;
    }
    bool piece(std::string_view bytes) override
    {
        // The piece is added before the size is tested, so the body can pass the limit by part of
        // one piece before the exchange stops. A body of exactly 1048576 bytes is still accepted.
        m_body.append(bytes);
        m_too_long = m_body.size() > MaxCatalogBytes;
        return !m_too_long;
    }

    long m_status = 0;
    bool m_too_long = false;
    std::string m_body;
};

}

net::Url catalog_url()
{
    if (auto hooked = hooked_test_url("KAVELU_AI_CATALOG_URL"))
        return *hooked;
    // Dereferenced without a test because CatalogUrl is a compile-time constant; a change to it
    // must remain an address that parse_url accepts.
    return *net::parse_url(CatalogUrl);
}

bool catalog_refresh_due(Engine& engine)
{
    return catalog_refresh_due(RefreshParts::of(engine));
}

bool catalog_refresh_due(const RefreshParts& parts)
{
    if (!parts.database)
        return false;
    auto row = database::load_ai_catalog_row(*parts.database);
    if (!row)
        return false;
    std::int64_t now = parts.now();
    // The first test keeps a stamp from the future, as after the clock was set back, from counting
    // as due. With a stamp of 1000 the refresh is due from 87400 on, not at 87399.
    return row->checked <= now && now - row->checked >= RefreshInterval;
}

RefreshParts RefreshParts::of(Engine& engine)
{
    // Copies the shared pointers and the clock function, so the result stays usable after the
    // engine is gone.
    return { engine.database, engine.credential_store, engine.clock };
}

std::int64_t RefreshParts::now() const
{
    // An empty clock function means the system clock; a supplied one replaces it entirely.
    // Negative times become 0 either way.
    std::int64_t seconds = clock ? clock()
                                 : std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
    return seconds < 0 ? 0 : seconds;
}

Result<std::string> fetch_ai_catalog(const records::Proxy& proxy, const records::SecretText* password,
                                     const net::Url& url)
{
    ClientTimeouts timeouts { std::nullopt, std::chrono::seconds(10), std::chrono::seconds(20) };
    auto client = build_ai_http_client(proxy, password, url, timeouts);
    if (!client)
        return fail(std::move(client).error());
    AiRequest request { "GET", url, { { "Accept", "application/json" } }, {} };
    CatalogReceiver receiver;
    StreamWaker waker;
    auto end = client->stream(request, receiver, waker);
    // The exchange must finish normally, and the status and size are tested as well. UTF-8 is
    // checked on the whole body, since a character may be split between two pieces.
    if (!end || *end != StreamEnd::Finished || receiver.m_status != 200 || receiver.m_too_long
        || !text::is_valid_utf8(receiver.m_body))
        return fail(download_failure());
    return std::move(receiver.m_body);
}

Result<Catalog> refresh_ai_catalog(Engine& engine, bool force)
{
    return refresh_ai_catalog(RefreshParts::of(engine), force);
}

Result<Catalog> refresh_ai_catalog(const RefreshParts& parts, bool force)
{
    // Loaded first because most of the early returns below answer with this copy. Without a
    // database it is the built-in one.
    Catalog current = load_ai_catalog(parts.database.get());
    if (!force && !catalog_refresh_due(parts))
        return current;
    // Reached without a database only when forced: an unforced call has already returned, as
    // nothing is due then.
    if (!parts.database)
        return fail(Error::database("the database is not open"));
    database::Database& database = *parts.database;
    // Stamped before the download: a failed one waits a day like a good one.
    TRY(database::store_ai_catalog_checked(database, parts.now()));
    // Unreadable settings are passed on as an error, whereas the failures after this point fall
    // back to the current copy.
    SavedAiSettings settings = TRY(load_ai_settings(database));
    std::optional<records::SecretText> password;
    const records::Proxy proxy = settings.config.proxy;
    // A password is needed only for a custom proxy with a user name and a saved credential id. If
    // it cannot be read, the download is not attempted and the attempt still counts for the day.
    if (proxy.mode == records::ProxyMode::Custom && !proxy.username.empty() && settings.proxy_credential) {
        if (!parts.credential_store)
            return current;
        auto read = read_secret_text(*parts.credential_store, *settings.proxy_credential);
        if (!read)
            return current;
        password = std::move(*read);
    }
    net::Url url = catalog_url();
    // The lambda refers to locals of this function, so the thread must end before the call
    // returns.
    auto body = on_waited_thread<std::string>(
        [&] { return fetch_ai_catalog(proxy, password ? &*password : nullptr, url); });
    // The password is dropped as soon as the download is over, before the body is parsed.
    password.reset();
    if (!body)
        return current;
    auto downloaded = parse_ai_catalog(*body);
    // An equal version is discarded too: a download of version 5 changes nothing when 5 is in
    // force.
    if (!downloaded || downloaded->version <= current.version)
        return current;
    // The downloaded text itself is stored, and load_ai_catalog checks it again on each load. If
    // storing fails, the old copy is the answer, so the reply matches what the next load gives.
    if (!database::store_ai_catalog(database, *body))
        return current;
    return std::move(*downloaded);
}

Result<nlohmann::json> run_ai_catalog(const RequestPayload&, Engine& engine, const std::string&)
{
    RefreshParts parts = RefreshParts::of(engine);
    // The reply below does not wait for the thread, so a newer catalogue normally shows up in a
    // later request.
    if (catalog_refresh_due(parts)) {
        // The refresh may outlive the request and the engine: it holds its own parts.
        try {
            // The parts are captured by value, and the result is dropped because nobody waits for
            // it.
            std::thread([parts] { (void)refresh_ai_catalog(parts, false); }).detach();
        } catch (...) {
            // No thread for the background refresh: the next request tries again.
        }
    }
    return write_ai_catalog(load_ai_catalog(engine));
}

Result<nlohmann::json> run_ai_catalog_refresh(const RequestPayload&, Engine& engine, const std::string&)
{
    // Forcing skips the once-a-day test but still stamps the attempt, which puts off the next
    // background refresh by a day.
    return write_ai_catalog(TRY(refresh_ai_catalog(engine, true)));
}

}
