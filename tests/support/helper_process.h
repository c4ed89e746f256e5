#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace kavelu::testing {

/// Where a helper's descriptors come from: descriptors of the test program's for its
/// standard input, output and error, and one more it is told the number of (an X
/// server's -displayfd); -1 gives /dev/null for the standard ones and nothing for the
/// last.
struct HelperStreams {
    int input = -1;
    int output = -1;
    int errors = -1;
    /// Becomes the helper's descriptor 3.
    int report = -1;
};

/// Starts a helper program of a test (an X server, a window manager, a bus, a server
/// on 127.0.0.1), found on the PATH, and gives its process id, or -1 when it could
/// not be started. The helper ends with the test program, also with one that dies
/// without its tear-down (an abort, a sanitizer's report): it gets SIGTERM when the
/// thread that started it ends, so start it from the thread that also ends it (the
/// main one). It holds no descriptor of the test program's but the ones of `streams`:
/// never the test's own output, which CTest reads to its end, so a helper holding it
/// would keep CTest waiting long after the test ended.
inline pid_t start_helper(std::vector<std::string> arguments, HelperStreams streams = {})
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Opened before the fork: between fork and exec only async-signal-safe calls.
    // `exec_failed` tells the parent why the program did not start; it closes unread
    // when the program starts.
    int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int exec_failed[2];
    if (quiet < 0 || ::pipe2(exec_failed, O_CLOEXEC) != 0) {
        if (quiet >= 0)
            ::close(quiet);
        return -1;
    }
    pid_t const parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Above the descriptors the helper gets, so that none of them lands on it.
        int const report_failure = ::fcntl(exec_failed[1], F_DUPFD_CLOEXEC, 4);
        auto fail = [&] {
            int const error = errno;
            [[maybe_unused]] auto written = ::write(report_failure, &error, sizeof error);
            ::_exit(127);
        };
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The test program may have ended before the signal was asked for.
        if (report_failure < 0 || ::getppid() != parent)
            fail();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        // In the order of their numbers, so a descriptor given is read before it is
        // replaced; dup2 onto the same number keeps close-on-exec, cleared by hand.
        auto give = [](int from, int to) {
            if (from == to)
                return ::fcntl(to, F_SETFD, 0) == 0;
            return ::dup2(from, to) == to;
        };
        if (!give(streams.input >= 0 ? streams.input : quiet, 0) || !give(streams.output >= 0 ? streams.output : quiet, 1)
            || !give(streams.errors >= 0 ? streams.errors : quiet, 2) || (streams.report >= 0 && !give(streams.report, 3)))
            fail();
        unsigned const first_closed = streams.report >= 0 ? 4 : 3;
        if (unsigned(report_failure) > first_closed)
            ::close_range(first_closed, unsigned(report_failure) - 1, 0);
        ::close_range(unsigned(report_failure) + 1, ~0u, 0);
        ::execvp(argv[0], argv.data());
        fail();
    }
    ::close(quiet);
    ::close(exec_failed[1]);
    int error = 0;
    ssize_t got;
    while ((got = ::read(exec_failed[0], &error, sizeof error)) < 0 && errno == EINTR) { }
    ::close(exec_failed[0]);
    if (pid > 0 && got > 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        pid = -1;
    }
    return pid;
}

/// Ends a helper started by `start_helper` (SIGTERM), waits for it and forgets it.
inline void stop_helper(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    pid = -1;
}

}
