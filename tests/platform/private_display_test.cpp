// A test program that dies without its tear-down, as one stopped by a sanitizer's
// report does, takes its private X server with it and leaves its output to CTest
// closed: the server neither outlives it nor keeps CTest reading.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/helper_process.h"
#include "support/private_display.h"
#include "support/scratch.h"

namespace kavelu::testing {

TEST(PrivateDisplay, EndsWithATestProgramThatDiesWithoutItsTearDown)
{
    if (std::getenv("KAVELU_DISPLAY_CHILD")) {
        PrivateDisplay display("320x240x24");
        ASSERT_EQ(display.failure, "");
        std::printf("server=%d\n", int(display.pid));
        std::fflush(stdout);
        std::abort();
    }
    // The orphaned server becomes this process's child, so its end can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // What the program that dies leaves in its temporary folder goes with this one.
    auto scratch = make_temporary_folder("kavelu-display-child");
    pid_t program = start_helper({ "env", "KAVELU_DISPLAY_CHILD=1", "TMPDIR=" + scratch.string(), self, "--gtest_filter=PrivateDisplay.*" },
                                 { .output = output[1], .errors = output[1] });
    ::close(output[1]);
    ASSERT_GT(program, 0);

    // The output as CTest reads it: to its end, which only comes once nothing holds it.
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd waiting { output[0], POLLIN, 0 };
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        char buffer[4096];
        ssize_t got = ::read(output[0], buffer, sizeof buffer);
        ended = got <= 0;
        if (got > 0)
            text.append(buffer, std::size_t(got));
    }
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    std::filesystem::remove_all(scratch);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    EXPECT_TRUE(ended) << "the test program's output stayed open after it ended:\n" << text;

    auto at = text.find("server=");
    ASSERT_NE(at, std::string::npos) << text;
    pid_t server = std::atoi(text.c_str() + at + 7);
    ASSERT_GT(server, 0) << text;
    bool gone = false;
    while (!gone && std::chrono::steady_clock::now() < deadline) {
        gone = ::waitpid(server, nullptr, WNOHANG) == server;
        if (!gone)
            ::usleep(20000);
    }
    if (!gone)
        ::kill(server, SIGKILL);
    EXPECT_TRUE(gone) << "the private X server outlived the test program that started it";
}

}
