#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/helper_process.h"
#include "support/scratch.h"

namespace kavelu::testing {

/// A session bus of the test program's own with a gnome-keyring of its own on it, for
/// the tests that reach a real Secret Service. The bus runs with the tests' bus
/// configuration, which activates nothing of the machine's, so no keyring of the
/// desktop ever answers in place of this one; the keyring gets a login collection,
/// unlocked, as the default collection. The process's DBUS_SESSION_BUS_ADDRESS,
/// XDG_RUNTIME_DIR and XDG_DATA_HOME point into `folder` from then on, for it and for
/// what it runs. Both daemons end with the object, and with the test program however
/// that ends (see `start_helper`).
class PrivateKeyring {
public:
    explicit PrivateKeyring(const std::filesystem::path& folder)
    {
        namespace fs = std::filesystem;
        fs::create_directories(folder / "run");
        fs::permissions(folder / "run", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        int address_pipe[2];
        if (::pipe2(address_pipe, O_CLOEXEC) != 0) {
            failure = "no pipe";
            return;
        }
        std::string config = "--config-file=" KAVELU_SOURCE_DIR "/tests/support/session-bus.conf";
        bus_pid = start_helper({ "dbus-daemon", config, "--nofork", "--print-address=1" }, { .output = address_pipe[1] });
        ::close(address_pipe[1]);
        std::string address;
        char c;
        while (::read(address_pipe[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(address_pipe[0]);
        if (bus_pid <= 0 || address.empty()) {
            failure = "dbus-daemon gave no address";
            return;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        int password_pipe[2];
        if (::pipe2(password_pipe, O_CLOEXEC) != 0) {
            failure = "no pipe";
            return;
        }
        keyring_pid = start_helper({ "gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock" }, { .input = password_pipe[0] });
        ::close(password_pipe[0]);
        std::string password = "test-login";
        bool written = ::write(password_pipe[1], password.data(), password.size()) == ssize_t(password.size());
        ::close(password_pipe[1]);
        if (keyring_pid <= 0 || !written) {
            failure = "gnome-keyring-daemon did not start";
            return;
        }
        failure = wait_for_own_keyring();
    }

    ~PrivateKeyring()
    {
        stop_helper(keyring_pid);
        stop_helper(bus_pid);
    }

    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    /// Empty once the keyring serves, unlocked; else why it does not.
    std::string failure = "not started";
    pid_t bus_pid = -1;
    pid_t keyring_pid = -1;

private:
    // The Secret Service's name owned by this very daemon, then its default collection
    // unlocked: a secret stored before that would make the keyring ask for a password.
    std::string wait_for_own_keyring() const
    {
        const std::string owner = "uint32 " + std::to_string(keyring_pid) + ",";
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool owned = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(keyring_pid, nullptr, WNOHANG) == keyring_pid)
                return "gnome-keyring-daemon ended before it served";
            if (!owned)
                owned = run_command("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                                    "--method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets 2>/dev/null")
                            .find(owner)
                    != std::string::npos;
            if (owned
                && run_command("gdbus call --session --dest org.freedesktop.secrets --object-path "
                               "/org/freedesktop/secrets/aliases/default --method org.freedesktop.DBus.Properties.Get "
                               "org.freedesktop.Secret.Collection Locked 2>/dev/null")
                        .find("<false>")
                    != std::string::npos)
                return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return owned ? "the keyring's default collection never read unlocked" : "the keyring never owned its name on the bus";
    }
};

}
