/*
 * Probes the AI client's proxy path against real tinyproxy and microsocks processes, with small
 * local servers as targets. A test starts the proxy it needs, builds a Proxy record with custom(),
 * runs probe_ai_proxy, and compares the outcome text as well as the request heads or count at the
 * target. The target is addressed in a form that does not count as loopback, since plain loopback
 * hosts bypass the proxy and would prove nothing. The last test drives the same probe through the
 * engine's requests, so stored settings and the stored password are covered too.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "ai/settings_requests.h"
#include "ai/support/peers.h"
#include "engine.h"
#include "platform/credential_store.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"
#include "support.h"
#include "support/scratch.h"

using namespace kavelu::ai;
using kavelu::records::Proxy;
using kavelu::records::ProxyMode;
using kavelu::records::ProxyScheme;
using kavelu::records::SecretText;
using kavelu::testing::Microsocks;
using kavelu::testing::outcome;
using kavelu::testing::Tinyproxy;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The first limit is left unset and the other two are 1.5 s. They are what ends the probes against
// the silent proxy, so raising them slows that test, while lowering them too far turns slow but
// working exchanges into timeouts.
const ClientTimeouts Short { std::nullopt, std::chrono::milliseconds(1500), std::chrono::milliseconds(1500) };

// The proxy's own view of a target: reached only through the IPv4-mapped form,
// which is not a loopback host, so the proxy must carry it.
std::string mapped_target(std::uint16_t port)
{
    return "http://[::ffff:127.0.0.1]:" + std::to_string(port) + "/v1";
}

// An empty user name stands for a proxy without credentials. The password is no part of this
// record and goes to probe_ai_proxy separately.
Proxy custom(ProxyScheme scheme, std::uint16_t port, std::string username = "")
{
    return { ProxyMode::Custom, scheme, "127.0.0.1", port, std::move(username) };
}

std::optional<SecretText> secret(const char* text)
{
    return SecretText(text);
}

// A forwarding HTTP proxy adds a Via header, so its presence tells a carried request from a direct
// one. The leading line break ties the match to the start of a header line, and both spellings are
// tried because header names ignore case.
bool passed_proxy(const std::string& head)
{
    return head.find("\r\nVia: ") != std::string::npos || head.find("\r\nvia: ") != std::string::npos;
}

}

TEST(AiProxyPeers, HttpProxyCarriesRemoteTargetsAndNeverLoopbackOnes)
{
    Tinyproxy proxy(false);
    ASSERT_TRUE(proxy.ready);
    // The statuses 404 and 401 are error replies on purpose: both probes below must still be "ok",
    // because the probe asks whether a server answers, not whether it likes the request.
    kavelu::testing::TargetServer mapped("127.0.0.1", 404);
    kavelu::testing::TargetServer local("127.0.0.2", 401);

    auto through = probe_ai_proxy(custom(ProxyScheme::Http, proxy.port), *kavelu::net::parse_url(mapped_target(mapped.port())),
                                  std::nullopt, Short);
    ASSERT_EQ(outcome(through), "ok");
    // Must hold before the element is read: with no recorded request, the index below would be out
    // of range.
    ASSERT_EQ(mapped.requests().size(), 1u);
    EXPECT_TRUE(passed_proxy(mapped.requests()[0])) << mapped.requests()[0];
    // No header of the program's own: in particular no key.
    EXPECT_EQ(mapped.requests()[0].find("Authorization"), std::string::npos);

    auto direct = probe_ai_proxy(custom(ProxyScheme::Http, proxy.port),
                                 *kavelu::net::parse_url("http://127.0.0.2:" + std::to_string(local.port()) + "/v1"),
                                 std::nullopt, Short);
    ASSERT_EQ(outcome(direct), "ok");
    ASSERT_EQ(local.requests().size(), 1u);
    EXPECT_FALSE(passed_proxy(local.requests()[0])) << local.requests()[0];

    // A refused loopback connection is never blamed on the proxy.
    auto refused = probe_ai_proxy(custom(ProxyScheme::Http, proxy.port),
                                  *kavelu::net::parse_url("http://localhost:" + std::to_string(kavelu::testing::free_port())),
                                  std::nullopt, Short);
    // free_port() closes its port again before returning it, so nothing listens there. The key
    // must differ from backend.aiProxyConnect, which the other tests expect when the proxy is at
    // fault.
    EXPECT_EQ(outcome(refused), "backend.aiConnect");
}

TEST(AiProxyPeers, BasicAuthenticationWithAndWithoutThePassword)
{
    // The proxy now demands the user "writer" with the password that Tinyproxy writes into its
    // configuration; the first case below must match that text exactly.
    Tinyproxy proxy(true);
    ASSERT_TRUE(proxy.ready);
    kavelu::testing::TargetServer target("127.0.0.1", 200);
    auto url = *kavelu::net::parse_url(mapped_target(target.port()));
    // The second case shows that a password without a user name ends just like no credentials at
    // all: the proxy turns the client away.
    struct Case {
        const char* name;
        std::string username;
        std::optional<SecretText> password;
        const char* result;
    } cases[] = {
        { "right password", "writer", secret("s3cret-pass"), "ok" },
        { "no user name, password ignored", "", secret("s3cret-pass"), "backend.aiProxyConnect" },
        { "no credentials", "", std::nullopt, "backend.aiProxyConnect" },
    };
    for (auto& c : cases)
        EXPECT_EQ(outcome(probe_ai_proxy(custom(ProxyScheme::Http, proxy.port, c.username), url, c.password, Short)), c.result)
            << c.name;
    // Three probes but one request: the two that the proxy turned away must not have reached the
    // target by another way, such as a direct connection after the refusal.
    EXPECT_EQ(target.requests().size(), 1u);
}

TEST(AiProxyPeers, Socks5WithAndWithoutCredentials)
{
    // One server without and one with a login, so that a credential failure cannot be mistaken for
    // a broken SOCKS exchange.
    Microsocks open_proxy(false);
    Microsocks closed_proxy(true);
    ASSERT_TRUE(open_proxy.ready && closed_proxy.ready);
    kavelu::testing::TargetServer target("127.0.0.1", 404);
    auto url = *kavelu::net::parse_url(mapped_target(target.port()));
    EXPECT_EQ(outcome(probe_ai_proxy(custom(ProxyScheme::Socks5, open_proxy.port), url, std::nullopt, Short)), "ok");
    EXPECT_EQ(outcome(probe_ai_proxy(custom(ProxyScheme::Socks5, closed_proxy.port, "writer"), url, secret("s0cks-pass"), Short)),
              "ok");
    EXPECT_EQ(outcome(probe_ai_proxy(custom(ProxyScheme::Socks5, closed_proxy.port, "writer"), url, secret("bad"), Short)),
              "backend.aiProxyConnect");
    EXPECT_EQ(outcome(probe_ai_proxy(custom(ProxyScheme::Socks5, closed_proxy.port), url, std::nullopt, Short)),
              "backend.aiProxyConnect");
    // SOCKS relays bytes and adds no header, so passed_proxy() cannot help here. The count does
    // instead: the open proxy and the right login give two, the wrong and the absent login add
    // none.
    EXPECT_EQ(target.requests().size(), 2u);
}

TEST(AiProxyPeers, PortZeroSilentProxyAndDeadProxy)
{
    // The system completes connections into the backlog although nobody accepts them. The client
    // therefore connects and then waits for a reply that never comes, which must read as a timeout
    // and not as a failed connection.
    kavelu::testing::SilentServer silent;
    // Nothing has to listen on this target port, since each case below fails at the proxy already.
    auto url = *kavelu::net::parse_url("http://[::ffff:127.0.0.1]:9/");
    // Port 0 is reported as an invalid setting that names the proxy, not as a connection failure.
    EXPECT_EQ(outcome(probe_ai_proxy(custom(ProxyScheme::Http, 0), url, std::nullopt, Short)), "backend.invalid subject=ui.proxy");
    EXPECT_EQ(outcome(probe_ai_proxy(custom(ProxyScheme::Http, silent.port()), url, std::nullopt, Short)), "backend.aiTimeout");
    EXPECT_EQ(outcome(probe_ai_proxy(custom(ProxyScheme::Socks5, silent.port()), url, std::nullopt, Short)), "backend.aiTimeout");
    EXPECT_EQ(outcome(probe_ai_proxy(custom(ProxyScheme::Http, kavelu::testing::free_port()), url, std::nullopt, Short)),
              "backend.aiProxyConnect");
}

TEST(AiProxyPeers, TheTestRequestUsesTheStoredSettingsAndPassword)
{
    auto folder = kavelu::testing::make_temporary_folder("kavelu-ai-proxy-test");
    auto engine = *kavelu::startup::create_engine(folder / "data", nullptr);
    // Replaced before the first request, so that the password stored below goes to memory.
    engine->credential_store = std::make_shared<kavelu::platform::MemoryCredentialStore>();
    Tinyproxy proxy(true);
    ASSERT_TRUE(proxy.ready);
    kavelu::testing::TargetServer target("127.0.0.1", 401);
    auto ask = [&](json request) { return kavelu::requests::answer_request(*engine, "main", std::move(request)); };
    // The blanks around the host are deliberate. The probe further down succeeds with this same
    // value, so they must be dropped on the way from the request to the connection.
    json config = { { "provider", "custom" },
                    { "customBaseUrl", mapped_target(target.port()) },
                    { "proxy", { { "mode", "custom" }, { "host", " 127.0.0.1 " }, { "port", proxy.port }, { "username", "" } } } };
    ASSERT_FALSE(ask({ { "type", "configureAi" }, { "config", config }, { "key", nullptr } }).contains("error"));
    // The password alone is not sent without a user name: the proxy asks for them.
    ask({ { "type", "aiProxyPassword" }, { "password", "s3cret-pass" } });
    EXPECT_EQ(ask({ { "type", "aiTestProxy" } })["error"]["message"]["key"], "backend.aiProxyConnect");

    // Only the user name changes and the password is not sent again: the probe passes only if
    // configureAi leaves the stored password in place.
    config["proxy"]["username"] = "writer";
    ASSERT_FALSE(ask({ { "type", "configureAi" }, { "config", config }, { "key", nullptr } }).contains("error"));
    json passed = ask({ { "type", "aiTestProxy" } });
    EXPECT_EQ(passed["ok"], true) << passed.dump();
    EXPECT_TRUE(passed["millis"].is_number_unsigned());
    // One request in total, although the test request ran twice: the first attempt stopped at the
    // proxy.
    ASSERT_EQ(target.requests().size(), 1u);
    EXPECT_TRUE(passed_proxy(target.requests()[0]));
    fs::remove_all(folder);
}
