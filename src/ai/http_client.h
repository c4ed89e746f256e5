#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ai/providers/adapter.h"
#include "ai/proxy.h"
#include "base/result.h"
#include "net/url.h"
#include "records/ai_records.h"
#include "records/secret_text.h"

namespace kavelu::ai {

/// The time limits of one client.
struct ClientTimeouts {
    /// The longest wait for more data once under way; none for no such limit.
    std::optional<std::chrono::milliseconds> read_timeout;
    std::chrono::milliseconds connect_timeout { 10000 };
    std::chrono::milliseconds total_timeout { 10000 };
};

/// The head of a reply.
struct ReplyHead {
    long status = 0;
    /// From the start of the exchange to the end of the head.
    std::chrono::milliseconds elapsed { 0 };
};

/// The way into a streaming exchange from other threads: `cancel` is seen at once,
/// while the exchange connects or waits for the next piece.
class StreamWaker {
public:
    void cancel();
    bool cancelled() const { return m_cancelled.load(); }

private:
    friend class AiHttpClient;
    /// Attaches the exchange's multi handle; false when already cancelled.
    bool attach(void* multi);
    void detach();

    mutable std::mutex m_mutex;
    void* m_multi = nullptr;
    std::atomic<bool> m_cancelled { false };
};

/// What a streaming exchange hands on, on the calling thread. Either may answer false
/// to stop the exchange there, which closes the connection.
class StreamReceiver {
public:
    virtual bool head(long status) = 0;
    virtual bool piece(std::string_view bytes) = 0;

protected:
    ~StreamReceiver() = default;
};

/// How a streaming exchange ended when nothing failed.
enum class StreamEnd { Finished, Stopped, Cancelled };

/// One libcurl handle for one request: no redirects, no retries, the assistant's own
/// proxy settings. Nothing it does is written anywhere: no verbose output, and the
/// proxy's credentials go to libcurl apart from the proxy's URL.
class AiHttpClient {
public:
    AiHttpClient(AiHttpClient&&) noexcept;
    AiHttpClient& operator=(AiHttpClient&&) noexcept;
    ~AiHttpClient();

    /// Sends a GET with no header of the program's own and stops once the head has
    /// arrived; the body is not read.
    Result<ReplyHead> fetch_head();
    /// Sends `request` and hands the reply's status, then its body piece by piece, to
    /// `receiver`, all on the calling thread. A failure to connect, a time limit or a
    /// broken reply is the transport error of the client's proxy choice.
    Result<StreamEnd> stream(const AiRequest& request, StreamReceiver& receiver, StreamWaker& waker);
    const ProxyChoice& choice() const { return m_choice; }

private:
    friend Result<AiHttpClient> build_ai_http_client(const records::Proxy&, const records::SecretText*, const net::Url&,
                                                     const ClientTimeouts&);
    struct State;
    explicit AiHttpClient(std::unique_ptr<State> state, ProxyChoice choice);
    std::unique_ptr<State> m_state;
    ProxyChoice m_choice;
};

Result<AiHttpClient> build_ai_http_client(const records::Proxy& proxy, const records::SecretText* password,
                                          const net::Url& target, const ClientTimeouts& timeouts);

}
