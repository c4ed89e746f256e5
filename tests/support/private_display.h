#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/helper_process.h"

namespace kavelu::testing {

/// An X server of the test program's own (Xvfb) for the tests that need a display:
/// it takes the first free display number itself and reports it once it accepts
/// connections, so two test programs never race for a number; it listens on no TCP
/// port. It ends with the object, and with the test program however that ends (see
/// `start_helper`). Its own messages go to a file that is deleted from the start, read
/// only to say why it did not start.
class PrivateDisplay {
public:
    /// `screen` as Xvfb's -screen takes it ("640x480x24"); `options` are more of
    /// Xvfb's (-noreset…).
    explicit PrivateDisplay(const std::string& screen, std::vector<std::string> options = {})
    {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            failure = "no pipe";
            return;
        }
        int log = ::open(std::filesystem::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        std::vector<std::string> arguments { "Xvfb", "-displayfd", "3", "-nolisten", "tcp" };
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), { "-screen", "0", screen });
        pid = start_helper(arguments, { .errors = log, .report = report[1] });
        ::close(report[1]);
        std::string number;
        char c;
        while (pid > 0 && ::read(report[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(report[0]);
        if (!number.empty()) {
            name = ":" + number;
        } else {
            bool const started = pid > 0;
            stop_helper(pid);
            failure = started ? "Xvfb ended without a display: " + last_lines(log) : "Xvfb could not be started";
        }
        if (log >= 0)
            ::close(log);
    }
    ~PrivateDisplay() { stop_helper(pid); }

    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    /// ":N", or empty when no server serves; `failure` then says why.
    std::string name;
    std::string failure;
    pid_t pid = -1;

private:
    static std::string last_lines(int log)
    {
        if (log < 0)
            return "(no log)";
        std::string text;
        char buffer[4096];
        ssize_t read;
        for (off_t at = 0; (read = ::pread(log, buffer, sizeof buffer, at)) > 0; at += read)
            text.append(buffer, std::size_t(read));
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        auto start = text.size() > 600 ? text.size() - 600 : 0;
        return text.substr(start);
    }
};

}
