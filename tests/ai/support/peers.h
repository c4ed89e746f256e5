#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"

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

/// tinyproxy (HTTP CONNECT) on 127.0.0.1, optionally with a user "writer".
class Tinyproxy {
public:
    explicit Tinyproxy(bool with_auth)
        : folder(make_temporary_folder("kavelu-tinyproxy"))
        , port(free_port())
    {
        std::ofstream config(folder / "tinyproxy.conf");
        config << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nAllow 127.0.0.1\nLogLevel Critical\n";
        if (with_auth)
            config << "BasicAuth writer s3cret-pass\n";
        config.close();
        peer = std::make_unique<Peer>(
            std::vector<std::string> { "tinyproxy", "-d", "-c", (folder / "tinyproxy.conf").string() });
        ready = wait_for_port(port);
    }
    ~Tinyproxy()
    {
        peer.reset();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    std::uint16_t port;
    std::unique_ptr<Peer> peer;
    bool ready = false;
};

/// microsocks (SOCKS5) on 127.0.0.1, optionally with a user "writer".
class Microsocks {
public:
    explicit Microsocks(bool with_auth)
        : port(free_port())
    {
        std::vector<std::string> argv { "microsocks", "-i", "127.0.0.1", "-p", std::to_string(port) };
        if (with_auth)
            argv.insert(argv.end(), { "-u", "writer", "-P", "s0cks-pass" });
        peer = std::make_unique<Peer>(argv);
        ready = wait_for_port(port);
    }
    std::uint16_t port;
    std::unique_ptr<Peer> peer;
    bool ready = false;
};

}
