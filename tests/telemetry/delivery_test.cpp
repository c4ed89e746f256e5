/*
 * Sends telemetry through the curl transport to a Python HTTP server running as a helper process,
 * then compares the result of each send with what the server logged. The server object hands its
 * child a port file and a log file in a scratch folder: it learns the port from the first and
 * reads the second whenever a test asks for the requests. Two tests call the transport directly.
 * The third puts it under a TelemetryHarness, so the session's own loop does the sending and the
 * test steers it with ticks.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "telemetry/support/fakes.h"
#include "support/helper_process.h"
#include "support/scratch.h"
#include "telemetry/delivery.h"
#include "telemetry/event.h"

namespace kavelu::testing {
namespace {

using telemetry::CurlTransport;

// The test statistics server (Python's http.server) on 127.0.0.1, answering the n-th
// request with the n-th answer given.
class StatisticsServer {
public:
    explicit StatisticsServer(std::vector<std::string> answers)
        : m_folder(make_temporary_folder("kavelu-statistics"))
    {
        std::string script = KAVELU_SOURCE_DIR "/tests/telemetry/statistics_server.py";
        std::string port_file = (m_folder / "port").string();
        std::string log_file = (m_folder / "log").string();
        std::vector<std::string> arguments { "python3", script, port_file, log_file };
        arguments.insert(arguments.end(), answers.begin(), answers.end());
        m_pid = start_helper(arguments);
        // Polls up to 3000 times at 10 ms, so for about 30 seconds. If no port file appears, the
        // read below leaves m_port at 0 and the expectation reports it.
        for (int i = 0; i < 3000 && !std::filesystem::exists(port_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(port_file) >> m_port;
        EXPECT_NE(m_port, 0) << "the statistics server did not start";
    }
    ~StatisticsServer()
    {
        // The child goes first, because it has its log file in the folder removed next.
        stop_helper(m_pid);
        std::filesystem::remove_all(m_folder);
    }

    std::string url(std::string_view host = "127.0.0.1") const
    {
        return "http://" + std::string(host) + ":" + std::to_string(m_port) + "/p";
    }

    /// One record per request received: path, content type and body.
    std::vector<nlohmann::json> requests() const
    {
        // The log is read from its start at each call, so the result covers the requests since the
        // server began, in the order they were logged.
        std::vector<nlohmann::json> lines;
        std::ifstream log(m_folder / "log");
        for (std::string line; std::getline(log, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    /// Waits until the server has taken `count` requests in, however loaded the machine:
    /// the answers are handed out in the order requests arrive there, not the order they
    /// were sent.
    void wait_for_requests(std::size_t count) const
    {
        // Gives up after 6000 pauses of 10 ms, about a minute, without reporting anything; the
        // caller's own check of the count has to catch that.
        for (int i = 0; i < 6000 && requests().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    std::filesystem::path m_folder;
    pid_t m_pid { -1 };
    int m_port { 0 };
};

TEST(TelemetryDelivery, PostsTheJsonAndCountsOnlyTwoHundredsAsSuccess)
{
    StatisticsServer server({ "204", "200", "500", "302", "404" });
    CurlTransport transport;
    auto body = telemetry::telemetry_event_json(
        telemetry::new_telemetry_event("0f1e2d3c-4b5a-4697-8877-665544332211", telemetry::EventKind::Install,
                                       test_platform()));
    // Paired by position with the answers above; nullopt means success. A redirect is reported as
    // "status 302" like any other failure.
    const std::optional<std::string> results[] = { std::nullopt, std::nullopt, "status 500", "status 302",
                                                   "status 404" };
    for (const auto& expected : results)
        EXPECT_EQ(transport.send(server.url(), body), expected);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u) << "nothing is sent again";
    for (const auto& request : requests) {
        EXPECT_EQ(request["path"], "/p");
        EXPECT_EQ(request["type"], "application/json");
        EXPECT_EQ(request["body"], body);
    }
    // Text that is no URL gives an error at once, and the count staying at five shows that it
    // reached no server.
    EXPECT_EQ(transport.send("not a url", body).has_value(), true);
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST(TelemetryDelivery, LoopbackIsReachedPastTheEnvironmentsProxy)
{
    StatisticsServer server({});
    // A proxy that does not exist: a request through it would fail.
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    CurlTransport transport;
    auto direct = transport.send(server.url(), "{}");
    auto named = transport.send(server.url("localhost"), "{}");
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    EXPECT_EQ(direct, std::nullopt);
    EXPECT_EQ(named, std::nullopt);
    // Two logged requests show that both the address and the name "localhost" got to the server
    // itself.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(TelemetryDelivery, AServerThatNeverAnswersIsLeftAndTheNextBeatStillGoes)
{
    StatisticsServer server({ "hang" });
    auto folder = make_temporary_folder("kavelu-telemetry");
    {
        TelemetryHarness run(folder, std::make_shared<CurlTransport>(std::chrono::milliseconds(300)), server.url());
        run.start(true);
        run.tick();
        run.quiet();
        // The install request must be the one left hanging before the beat goes.
        server.wait_for_requests(1);
        // The clock moves on by the beat delay. This tick can start the beat because quiet() has
        // already seen the loop return from the unanswered install and go back to sleep.
        run.tick(std::chrono::seconds(1800));
        run.quiet();
        // The beat going out does not settle the install, which stays pending for a later start.
        EXPECT_TRUE(telemetry::read_telemetry_state(folder)->install_pending);
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(requests[0]["body"].get<std::string>())["k"], "install");
    EXPECT_EQ(nlohmann::json::parse(requests[1]["body"].get<std::string>())["k"], "beat");
    std::filesystem::remove_all(folder);
}

}
}
