#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavelu::testing {

/// A free TCP port on 127.0.0.1 at the moment of asking.
std::uint16_t free_port();
/// Waits (bounded) until something accepts connections on 127.0.0.1:port.
bool wait_for_port(std::uint16_t port);

/// A program started for one test and stopped with it.
class Peer {
public:
    explicit Peer(std::vector<std::string> argv);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    bool running() const { return m_pid > 0; }

private:
    int m_pid = -1;
};

/// A plain HTTP server on one loopback address: answers every request with the
/// status given and keeps the heads it received.
class TargetServer {
public:
    TargetServer(const char* address, int status);
    ~TargetServer();
    std::uint16_t port() const { return m_port; }
    std::vector<std::string> requests();

private:
    void serve();
    int m_listener = -1;
    std::uint16_t m_port = 0;
    int m_status;
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

/// Accepts connections into its backlog and never answers.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    std::uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    std::uint16_t m_port = 0;
};

}
