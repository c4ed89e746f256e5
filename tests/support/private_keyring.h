#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"

extern char** environ;

namespace kavelu::testing {

/// A session bus of the test program's own with a gnome-keyring of its own on it, for
/// the tests that reach a real Secret Service. The bus runs with the tests' bus
/// configuration, which activates nothing of the machine's, so no keyring of the
/// desktop ever answers in place of this one; the keyring gets a login collection,
/// unlocked, as the default collection. The process's DBUS_SESSION_BUS_ADDRESS,
/// XDG_RUNTIME_DIR and XDG_DATA_HOME point into `folder` from then on, for it and for
/// what it runs. Both daemons end with the object, and with the test program: each is
/// the child of this process.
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
        bus_pid = spawn({ "dbus-daemon", config, "--nofork", "--print-address=1" }, -1, address_pipe[1]);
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
        keyring_pid = spawn({ "gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock" }, password_pipe[0], -1);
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
        for (pid_t pid : { keyring_pid, bus_pid }) {
            if (pid <= 0)
                continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    /// Empty once the keyring serves, unlocked; else why it does not.
    std::string failure = "not started";
    pid_t bus_pid = -1;
    pid_t keyring_pid = -1;

private:
    // Standard input and output of the child go to `in` and `out` where given, else
    // to /dev/null. The pipes are made close-on-exec, so the child holds no other end
    // of them: the keyring sees the end of its password.
    static pid_t spawn(std::vector<std::string> arguments, int in, int out)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (in >= 0)
            posix_spawn_file_actions_adddup2(&actions, in, 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (out >= 0)
            posix_spawn_file_actions_adddup2(&actions, out, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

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
