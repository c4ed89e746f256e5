// A run reading 8 MiB of chat-completion events from a loopback server, against
// `curl -sN` receiving the same stream into /dev/null, in the same run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "ai/run.h"
#include "peer_timing.h"

using namespace kavelu;

namespace {

/// Answers every connection with the same head and body, then closes it.
class StreamServer {
public:
    // Binds and listens before the thread starts, so once the constructor returns, port() holds
    // the real port and a client can connect at once.
    explicit StreamServer(std::string reply) : m_reply(std::move(reply))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        // The port stays zero from the empty initialiser, which lets the kernel pick a free one;
        // getsockname then reads the choice back.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listener, 8) != 0) {
            std::fprintf(stderr, "ai_stream: cannot listen\n");
            std::exit(1);
        }
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~StreamServer()
    {
        // The flag is set before shutdown wakes the blocked accept, so the serving thread finds a
        // reason to leave either way. The join must finish before the members go, because serve()
        // reads them.
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    std::uint16_t port() const { return m_port; }

private:
    void serve()
    {
        while (!m_stop) {
            int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            // The request's head and body arrive before the reply is read.
            std::string request;
            char buffer[65536];
            // The blank line ending the head may be split across two reads, so the search covers
            // everything collected so far.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            std::size_t sent = 0;
            while (sent < m_reply.size()) {
                // A send may take only part of the reply, hence the running offset. MSG_NOSIGNAL
                // turns a client that hung up into an error return instead of a SIGPIPE that would
                // end the benchmark.
                ssize_t put = ::send(client, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
                if (put <= 0)
                    break;
                sent += static_cast<std::size_t>(put);
            }
            ::close(client);
        }
    }

    std::string m_reply;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    // Written by the destructor's thread and read by the serving thread, so it has to be atomic.
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

}

int main()
{
    // Mostly empty deltas, so that the answer stays within its own limit.
    const std::string empty = "data: {\"choices\":[{\"index\":0,\"delta\":{}}]}\n\n";
    const std::string word = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"word \"}}]}\n\n";
    const std::string done = "data: [DONE]\n\n";
    std::string body;
    // Sixteen events hold one word: 61 + 15 × 44 = 721 bytes for five characters of answer, so 8
    // MiB carries only about 58 KB of text. The bound leaves room for the longer event and the end
    // mark, so the body never passes 8 MiB.
    for (std::size_t i = 0; body.size() + word.size() + done.size() <= (8u << 20); ++i)
        body += i % 16 == 0 ? word : empty;
    body += done;
    // No Content-Length is given; the close after each reply marks the end of the body.
    StreamServer server("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" + body);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/v1";
    records::AiConfig settings;
    settings.enabled = true;
    settings.provider = "custom";
    settings.model = "m";
    settings.custom_base_url = url;

    std::vector<double> ours, peer;
    for (int round = 0; round < 7; ++round) {
        auto start = bench::Clock::now();
        ai::StreamWaker waker;
        ai::RunAnswer answer;
        auto end = ai::run_ai_task(settings, {}, "u", waker, answer);
        ours.push_back(bench::since(start));
        // A run that broke off early would look fast, so it ends the benchmark instead of entering
        // the median.
        if (!end || *end != ai::RunEnd::Done) {
            std::fprintf(stderr, "ai_stream: the run did not complete\n");
            return 1;
        }
        peer.push_back(bench::time_peer({ "curl", "-sN", "-o", "/dev/null", "-d", "{}", url + "/chat/completions" }));
    }
    double mib = static_cast<double>(body.size()) / (1u << 20);
    // Times are in milliseconds: 8 MiB in a median of 40 ms gives 200 MiB/s. A speed ratio above 1
    // means ours is faster.
    double our_rate = mib / (bench::median(ours) / 1000);
    double peer_rate = mib / (bench::median(peer) / 1000);
    std::printf("ai_stream: ours %.0f MiB/s, peer %.0f MiB/s, speed ratio %.2f\n", our_rate, peer_rate, our_rate / peer_rate);
    return 0;
}
