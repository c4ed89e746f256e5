// A child process runs edits through requests and is killed with SIGKILL at a random
// moment; the journal it leaves must rebuild exactly the text of the last edit it
// answered as accepted (or of the edit in flight, which may have been journaled
// before its reply went out).

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "startup/create_engine.h"
#include "support/sanitizer.h"
#include "support/session.h"
#include "text/rope.h"

namespace kavelu::testing {

namespace {

// Each run starts the engine twice; under the address sanitizer that is seconds.
constexpr int Runs = under_address_sanitizer ? 40 : 200;

// Owns one kavelu-request process and the parent's ends of two pipes. Requests go to its standard
// input and replies come from its standard output, one JSON text to a line. The destructor kills
// and reaps the process before closing the pipes.
class Child {
public:
    explicit Child(const std::string& data_folder)
    {
        int to_child[2];
        int from_child[2];
        // O_CLOEXEC closes the original pipe ends when the tool starts, while the copies made by
        // dup2 lack the flag and stay open as its input and output. If a pipe fails, m_pid keeps
        // -1 and started() is false.
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
            return;
        std::string tool = std::string(KAVELU_TEST_BIN) + "/kavelu-request";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
            // Keeps the tool's error output out of the test's own.
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execl(tool.c_str(), tool.c_str(), data_folder.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        // The child's ends have been closed in the parent by now. Were the write end of the reply
        // pipe still open here, reading would wait forever after the child's death instead of
        // reporting the end.
        m_in = to_child[1];
        m_out = from_child[0];
    }

    ~Child()
    {
        kill();
        ::close(m_in);
        ::close(m_out);
    }

    bool started() const { return m_pid > 0; }

    void kill()
    {
        // The guard matters beyond the second call from the destructor: a signal sent to pid -1
        // would go to every process this one may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    pid_t pid() const { return m_pid; }

    bool send(const nlohmann::json& request)
    {
        // dump() escapes line breaks inside strings, so the newline added here is the only one and
        // ends the request.
        std::string line = nlohmann::json({ { "window", "main" }, { "request", request } }).dump() + "\n";
        std::size_t sent = 0;
        while (sent < line.size()) {
            // A write may take only part of the line, so the loop sends the rest. A failure means
            // the child can no longer be reached.
            ssize_t n = ::write(m_in, line.data() + sent, line.size() - sent);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    /// The next whole reply line; none when the child went away first.
    std::optional<nlohmann::json> reply()
    {
        while (true) {
            // One read may bring half a reply or more than one. Whatever follows the first newline
            // stays in m_buffer for the next call.
            auto end = m_buffer.find('\n');
            if (end != std::string::npos) {
                auto line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return nlohmann::json::parse(line);
            }
            char chunk[4096];
            ssize_t n = ::read(m_out, chunk, sizeof chunk);
            // The child is gone; a reply cut off before its newline counts as no reply.
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

}

using CrashRecovery = DocumentSession;

TEST_F(CrashRecovery, KilledWriterLeavesTheLastAcceptedText)
{
    // Writing to the pipe of a killed child would otherwise end the test process itself. Ignored,
    // the signal turns into a failed write, and send returns false.
    std::signal(SIGPIPE, SIG_IGN);
    std::mt19937 random(20261216);
    for (int run = 0; run < Runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto data = root / ("run-" + std::to_string(run));
        std::string id;
        // The text after the last edit that was answered; in_flight holds the text of an edit sent
        // but not answered, and is empty between edits.
        text::Rope accepted;
        std::optional<text::Rope> in_flight;
        {
            // Lives only in this block, so the process is dead and reaped before another engine
            // opens the same folder.
            Child child(data.string());
            ASSERT_TRUE(child.started());
            const std::string start = "one\r\ntwo \xF0\x9F\x98\x80\n";
            ASSERT_TRUE(child.send({ { "type", "openUntitled" }, { "text", start } }));
            auto opened = child.reply();
            ASSERT_TRUE(opened && opened->contains("id"));
            id = (*opened)["id"];
            accepted = text::Rope(start);

            // Holds the killer back until one edit is accepted; after that it waits up to 15
            // milliseconds more.
            std::atomic<bool> first_accepted { false };
            int delay_us = std::uniform_int_distribution<int>(0, 15000)(random);
            // The number stays valid for the killer thread: the child is reaped only after the
            // join, so the system cannot give its pid to another process before then.
            pid_t pid = child.pid();
            std::thread killer([&] {
                while (!first_accepted.load())
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
                ::kill(pid, SIGKILL);
            });
            std::uint64_t revision = 0;
            for (int step = 0;; ++step) {
                // Offsets in a change count UTF-16 units, in which the emoji of the starting text
                // takes two.
                std::uint64_t total = accepted.utf16_length();
                nlohmann::json change;
                text::Rope next = accepted;
                // Inserts at the start, appends at the end, then deletes the first unit, and
                // begins again. That first unit is the letter a from two steps earlier, so the
                // deletion never splits a character: a0one becomes 0one.
                switch (step % 3) {
                case 0:
                    change = { { "from", 0 }, { "to", 0 }, { "insert", "a" + std::to_string(step) } };
                    next.replace_utf16(0, 0, "a" + std::to_string(step));
                    break;
                case 1:
                    change = { { "from", total }, { "to", total }, { "insert", "\xE2\x80\xA8z\r\n" } };
                    next.replace_utf16(total, total, "\xE2\x80\xA8z\r\n");
                    break;
                default:
                    change = { { "from", 0 }, { "to", 1 }, { "insert", "" } };
                    next.replace_utf16(0, 1, "");
                    break;
                }
                // Set before sending, because the child may journal the edit and die before it
                // answers.
                in_flight = next;
                if (!child.send({ { "type", "edit" }, { "id", id }, { "revision", revision }, { "changes", nlohmann::json::array({ change }) } }))
                    break;
                auto reply = child.reply();
                if (!reply)
                    break;
                ASSERT_EQ((*reply)["revision"], revision + 1) << *reply;
                ++revision;
                accepted = next;
                in_flight.reset();
                first_accepted.store(true);
            }
            // Releases the killer when the loop ended before any edit was accepted; without this
            // the join would never return.
            first_accepted.store(true);
            killer.join();
            child.kill();
        }
        auto created = startup::create_engine(data, nullptr);
        ASSERT_TRUE(created);
        auto& recovering = **created;
        auto listed = requests::answer_request(recovering, "main", { { "type", "recoveries" } });
        // One document was opened, so the journal must offer exactly one recovery, under the id
        // the child reported.
        ASSERT_EQ(listed.size(), 1u) << listed;
        ASSERT_EQ(listed[0]["id"], id);
        auto recovered = requests::answer_request(recovering, "main", { { "type", "recover" }, { "id", id } });
        ASSERT_TRUE(recovered.contains("revision")) << recovered;
        auto chunk = requests::answer_request(recovering, "main", { { "type", "chunk" }, { "id", id }, { "from", 0 }, { "length", 262144 } });
        std::string text = chunk["text"];
        // After an unanswered edit both texts are correct, as the kill may have come before or
        // after journaling. A lost accepted edit matches neither.
        bool matches = text == accepted.to_string() || (in_flight && text == in_flight->to_string());
        EXPECT_TRUE(matches) << "recovered " << nlohmann::json(text) << ", last accepted " << nlohmann::json(accepted.to_string());
        if (!matches)
            break;
        std::error_code ignored;
        std::filesystem::remove_all(data, ignored);
    }
}

}
