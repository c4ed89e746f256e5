/*
 * Runs HTTP exchanges over one libcurl easy handle, with the proxy settled before anything is
 * sent. The builder makes the handle, applies limits and proxy, and gives it to a client that then
 * either fetches a reply's head or streams a whole reply. Streaming drives the handle through a
 * multi handle, so that a waker can interrupt the wait from another thread. Both ways learn of the
 * head from the blank line that ends it and turn failures into transport errors of the stored
 * proxy choice.
 */
#include "ai/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "ai/providers/providers.h"
#include "platform/system_proxy.h"

namespace kavelu::ai {

namespace {

void global_init()
{
    // libcurl's global set-up must come before the first easy handle and is not thread-safe
    // everywhere, so concurrent builders share this one call.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool environment_names_proxy(std::string_view scheme)
{
    // The variables libcurl itself reads for a target of this scheme.
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as absent.
        return value && *value;
    };
    if (set("ALL_PROXY") || set("all_proxy"))
        return true;
    if (scheme == "https")
        return set("HTTPS_PROXY") || set("https_proxy");
    // The upper-case HTTP_PROXY is left out because libcurl ignores it too: CGI servers fill it
    // from a request's Proxy header.
    return set("http_proxy");
}

// The connect limit, the total limit and the low-speed limit all end in this one code.
bool is_timeout(CURLcode code)
{
    return code == CURLE_OPERATION_TIMEDOUT;
}

}

struct AiHttpClient::State {
    CURL* handle = nullptr;
    // The target given to the builder. It is what `fetch_head` requests; `stream` puts the
    // request's own URL in its place.
    std::string url;
    ReplyHead head;
    bool head_done = false;
    std::chrono::steady_clock::time_point started;
    ~State()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
};

AiHttpClient::AiHttpClient(std::unique_ptr<State> state, ProxyChoice choice)
    : m_state(std::move(state))
    , m_choice(std::move(choice))
{
}
// Defaulted here, where State is complete, as the unique_ptr needs. A moved-from client holds no
// state, so neither `fetch_head` nor `stream` may be called on it.
AiHttpClient::AiHttpClient(AiHttpClient&&) noexcept = default;
AiHttpClient& AiHttpClient::operator=(AiHttpClient&&) noexcept = default;
AiHttpClient::~AiHttpClient() = default;

Result<AiHttpClient> build_ai_http_client(const records::Proxy& proxy, const records::SecretText* password,
                                          const net::Url& target, const ClientTimeouts& timeouts)
{
    global_init();
    ProxyChoice choice = TRY(choose_proxy(proxy, target));
    auto state = std::make_unique<AiHttpClient::State>();
    // State owns the handle from here on, so each early return below releases it.
    state->handle = curl_easy_init();
    if (!state->handle)
        return fail(localized_error("backend.aiConnect"));
    CURL* h = state->handle;
    state->url = target.text();
    bool ok = curl_easy_setopt(h, CURLOPT_URL, state->url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // Keeps libcurl from using signals for its timeouts, which would be unsound in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    // A 3xx reply reaches the caller as it is, with its own status.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps a proxy's answer to CONNECT away from the header callbacks, which could otherwise take
    // its closing blank line for the end of the target's head.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total_timeout.count()));
    if (timeouts.read_timeout) {
        // libcurl counts this limit in whole seconds, so it is rounded up: 1500 ms gives (1500 +
        // 999) / 1000 = 2. A limit of 0 ms becomes 1 second, since 0 would switch the check off.
        long seconds = static_cast<long>((timeouts.read_timeout->count() + 999) / 1000);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds < 1 ? 1L : seconds);
    }
    if (!ok)
        return fail(localized_error("backend.aiConnect"));

    switch (choice.kind) {
    case ProxyChoice::Kind::Direct:
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        // The asterisk matches every host, so no proxy is used whatever the environment says.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        break;
    case ProxyChoice::Kind::System:
        // libcurl reads the proxy variables itself; without them the desktop's settings.
        if (!environment_names_proxy(target.scheme)) {
            if (auto desktop = platform::desktop_proxy_for(state->url)) {
                if (curl_easy_setopt(h, CURLOPT_PROXY, desktop->c_str()) != CURLE_OK)
                    return fail(localized_error("backend.aiConnect"));
            }
        }
        break;
    case ProxyChoice::Kind::Custom: {
        // A local is enough here, as libcurl copies string options.
        std::string url = choice.url->text();
        if (curl_easy_setopt(h, CURLOPT_PROXY, url.c_str()) != CURLE_OK)
            return fail(invalid_subject("ui.proxy"));
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        // Without a username no credentials are set, even when a password was passed in.
        if (!proxy.username.empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy.username.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, password ? password->reveal().c_str() : "");
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
        break;
    }
    }
    return AiHttpClient(std::move(state), std::move(choice));
}

Result<ReplyHead> AiHttpClient::fetch_head()
{
    CURL* h = m_state->handle;
    // The unary plus turns the lambda into a plain function pointer; the variadic curl_easy_setopt
    // can't take a closure object.
    auto on_header = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* state = static_cast<State*>(user);
        std::string_view line(data, size * count);
        if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(state->handle, CURLINFO_RESPONSE_CODE, &status);
            // An interim 1xx head is followed by the real one.
            if (status >= 200 || status == 0) {
                state->head.status = status;
                state->head.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - state->started);
                state->head_done = true;
            }
        }
        return size * count;
    };
    auto on_body = +[](char*, size_t, size_t, void*) -> size_t {
        // The body is not wanted: stopping here closes the connection.
        return CURL_WRITEFUNC_ERROR;
    };
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, m_state.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, m_state.get());
    // State outlives a call, so a head left from an earlier one must not count as this one's.
    m_state->head_done = false;
    m_state->started = std::chrono::steady_clock::now();
    CURLcode code = curl_easy_perform(h);
    // Checked before the result code: stopping at the body makes libcurl report a write error
    // although the head arrived as wanted.
    if (m_state->head_done)
        return m_state->head;
    // When a proxy refuses the tunnel with 407, no head reaches the callback. The status is asked
    // for here and returned as a reply with zero elapsed time, not as a failure.
    long connect_code = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (connect_code == 407)
        return ReplyHead { 407, {} };
    if (is_timeout(code))
        return fail(classify_ai_transport_error(TransportFailure::Timeout, m_choice));
    return fail(classify_ai_transport_error(TransportFailure::Connect, m_choice));
}

// The flag is set and the wake-up sent under the lock, so `detach` can't let the multi handle be
// destroyed in between. The flag is never cleared: a cancelled waker refuses each later exchange.
void StreamWaker::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

bool StreamWaker::attach(void* multi)
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return false;
    m_multi = multi;
    return true;
}

void StreamWaker::detach()
{
    std::lock_guard lock(m_mutex);
    m_multi = nullptr;
}

namespace {

// What the callbacks of one `stream` call share. `stopped` tells a receiver's refusal from a
// broken transfer; `head_seen` later picks the kind of failure.
struct Exchange {
    CURL* handle = nullptr;
    StreamReceiver* receiver = nullptr;
    bool head_seen = false;
    bool stopped = false;
};

// Owns the multi handle and the header list, but only borrows the easy handle. The easy handle
// leaves the multi handle before that is cleaned up, and the list goes last because the transfer
// refers to it.
struct MultiHandle {
    CURLM* multi = curl_multi_init();
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    ~MultiHandle()
    {
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (multi)
            curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }
};

}

Result<StreamEnd> AiHttpClient::stream(const AiRequest& request, StreamReceiver& receiver, StreamWaker& waker)
{
    CURL* h = m_state->handle;
    Exchange exchange { h, &receiver };
    auto on_header = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* exchange = static_cast<Exchange*>(user);
        std::string_view line(data, size * count);
        if (line != "\r\n" && line != "\n")
            return size * count;
        long status = 0;
        curl_easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 && status != 0)
            return size * count; // an interim head; the real one follows
        exchange->head_seen = true;
        if (!exchange->receiver->head(status)) {
            exchange->stopped = true;
            // A count other than the line's length makes libcurl abort the transfer.
            return 0;
        }
        return size * count;
    };
    auto on_body = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* exchange = static_cast<Exchange*>(user);
        if (!exchange->receiver->piece(std::string_view(data, size * count))) {
            exchange->stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return size * count;
    };

    std::string url = request.url.text();
    MultiHandle multi;
    if (!multi.multi)
        return fail(localized_error("backend.aiConnect"));
    for (const auto& header : request.headers)
        multi.headers = curl_slist_append(multi.headers, (header.name + ": " + header.value).c_str());
    // No "Expect: 100-continue" round trip before the body.
    multi.headers = curl_slist_append(multi.headers, "Expect:");
    bool ok = multi.headers && curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTPHEADER, multi.headers) == CURLE_OK;
    if (request.method == "POST") {
        ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) == CURLE_OK;
        // libcurl keeps this pointer without copying, so `request.body` must stay unchanged until
        // the exchange ends. The explicit size lets it hold zero bytes.
        ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK;
    } else {
        ok = ok && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    if (!ok)
        return fail(classify_ai_transport_error(TransportFailure::Connect, m_choice));
    if (curl_multi_add_handle(multi.multi, h) != CURLM_OK)
        return fail(localized_error("backend.aiConnect"));
    // Set only after the handle was added, so the destructor never removes one that was not.
    multi.easy = h;
    // A cancel that came earlier ends the exchange here, before curl_multi_perform has sent
    // anything.
    if (!waker.attach(multi.multi))
        return StreamEnd::Cancelled;
    // Declared after `multi` and so destroyed before it: the waker forgets the multi handle while
    // it still exists.
    struct Detach {
        StreamWaker& waker;
        ~Detach() { waker.detach(); }
    } detach { waker };

    int running = 1;
    while (running) {
        if (curl_multi_perform(multi.multi, &running) != CURLM_OK)
            return fail(classify_ai_transport_error(TransportFailure::Other, m_choice));
        // Asked before `running`, so a cancel wins even over a transfer that has just completed.
        if (waker.cancelled())
            return StreamEnd::Cancelled;
        if (!running)
            break;
        // Sleeps until there is activity, a wake-up or one second has passed. A wake-up sent just
        // before the call is not lost; it makes the poll return at once.
        if (curl_multi_poll(multi.multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
            return fail(classify_ai_transport_error(TransportFailure::Other, m_choice));
        if (waker.cancelled())
            return StreamEnd::Cancelled;
    }
    CURLcode code = CURLE_OK;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.multi, &left)) {
        if (message->msg == CURLMSG_DONE)
            code = message->data.result;
    }
    // Must precede the look at `code`, since a receiver's stop shows up there as an error.
    if (exchange.stopped)
        return StreamEnd::Stopped;
    if (code == CURLE_OK)
        return StreamEnd::Finished;
    if (is_timeout(code))
        return fail(classify_ai_transport_error(TransportFailure::Timeout, m_choice));
    // Once a head was seen the connection had worked, so a later break is Other and not Connect.
    return fail(classify_ai_transport_error(exchange.head_seen ? TransportFailure::Other : TransportFailure::Connect, m_choice));
}

}
