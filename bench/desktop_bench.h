#pragma once

// What the benchmarks that draw through the web engine share: a desktop to draw on, a
// private Xvfb unless one is already named, GTK started on it.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>
#include <sys/types.h>
#include <unistd.h>

namespace kavelu::bench {

/// Starts a private Xvfb for the benchmarks that draw through the web engine and
/// points DISPLAY at it; -1 when none could start.
inline pid_t start_bench_xvfb()
{
    int report[2];
    if (::pipe(report) != 0)
        return -1;
    pid_t server = ::fork();
    if (server == 0) {
        ::close(report[0]);
        std::string fd = std::to_string(report[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(report[1]);
    std::string number;
    char c;
    while (::read(report[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(report[0]);
    if (number.empty())
        return -1;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    return server;
}

/// Starts the desktop for the benchmark `name`; false, after saying so, when none can
/// start. `server` is the private Xvfb to stop at the end, or -1.
inline bool start_bench_desktop(const char* name, pid_t& server)
{
    server = std::getenv("DISPLAY") ? -1 : start_bench_xvfb();
    // The web process sandbox cannot start as root under Xvfb.
    if (::geteuid() == 0)
        ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s: no X display\n", name);
        return false;
    }
    return true;
}

}
