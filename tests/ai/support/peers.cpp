/*
 * Supplies the network partners of the proxy and run tests: helper processes, a small HTTP server
 * that records what it receives, and a listener that never replies. The servers bind to a port of
 * the system's choosing and report it, so tests need no fixed ports. TargetServer works on its own
 * thread and shares its request list with the test under a mutex.
 */
#include "ai/support/peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "support/helper_process.h"

namespace kavelu::testing {

namespace {

// Binding to port 0 lets the system choose, and getsockname then tells which port it was. Returns
// -1 on failure and leaves the port as it was.
int listen_on(const char* address, std::uint16_t& port, int backlog)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    port = ntohs(addr.sin_port);
    return fd;
}

}

// The port is released before it is returned, so another program may take it before the caller
// does.
std::uint16_t free_port()
{
    std::uint16_t port = 0;
    int fd = listen_on("127.0.0.1", port, 1);
    ::close(fd);
    return port;
}

bool wait_for_port(std::uint16_t port)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Uses a new socket for each try, with 20 ms between tries. The successful one reaches the
        // peer as a connection that closes without sending anything.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (connected)
            return true;
        ::poll(nullptr, 0, 20);
    }
    return false;
}

Peer::Peer(std::vector<std::string> argv)
    : m_pid(start_helper(std::move(argv)))
{
}

Peer::~Peer()
{
    stop_helper(m_pid);
}

TargetServer::TargetServer(const char* address, int status)
    : m_status(status)
{
    // Listens before the thread starts, so the port is known and clients can queue as soon as the
    // constructor returns.
    m_listener = listen_on(address, m_port, 16);
    m_thread = std::thread([this] { serve(); });
}

TargetServer::~TargetServer()
{
    // The flag comes first, then the shutdown that wakes the waiting thread. The descriptor is
    // closed only after the join, because the thread uses it until then.
    m_stop = true;
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
}

std::vector<std::string> TargetServer::requests()
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void TargetServer::serve()
{
    while (!m_stop) {
        pollfd wait { m_listener, POLLIN, 0 };
        // Wakes at least every 100 ms while idle to look at the stop flag.
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::string head;
        char buffer[4096];
        // Reads up to the blank line that ends the head. A client that closes or stays silent for
        // five seconds ends the loop as well, and what came so far is still recorded.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd readable { client, POLLIN, 0 };
            if (::poll(&readable, 1, 5000) <= 0)
                break;
            ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        {
            std::lock_guard lock(m_mutex);
            // Stored before the reply goes out, so a test that has its answer will find the
            // request in requests().
            m_requests.push_back(head);
        }
        std::string reply = "HTTP/1.1 " + std::to_string(m_status) + " Status\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
        (void)::write(client, reply.data(), reply.size());
        ::close(client);
    }
}

SilentServer::SilentServer()
{
    // Nothing ever accepts here; connections complete in the backlog and then stay unanswered.
    m_listener = listen_on("127.0.0.1", m_port, 16);
}

SilentServer::~SilentServer()
{
    ::close(m_listener);
}

}
