#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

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
