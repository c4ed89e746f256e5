/*
 * Runs the real minisign program and a small Python web server for the updater's tests. Keys,
 * signatures and the server's port all pass through files: a command writes one, and
 * read_whole_file brings it back as text. Paths and comments go through shell_word before they
 * join a command line. Commands that must succeed report a test failure if they do not, while
 * minisign_accepts turns the exit status into its answer.
 */
#include "updater/support/release_fixture.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/helper_process.h"
#include "support/scratch.h"

namespace kavelu::testing {

namespace {

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string shell_word(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string shell_word(const std::filesystem::path& path)
{
    return shell_word(path.string());
}

}

// A file that cannot be opened gives an empty string, not an error.
std::string read_whole_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_whole_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

SigningKey make_signing_key(const std::filesystem::path& folder, const std::string& name)
{
    SigningKey key { folder / (name + ".pub"), folder / (name + ".key"), {} };
    // -W makes the key without a password, so that signing never stops to ask for one; -f
    // overwrites an existing pair.
    std::string command = "minisign -G -f -W -p " + shell_word(key.public_file) + " -s " + shell_word(key.secret_file) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string text = read_whole_file(key.public_file);
    // The first line of the file is a comment; the key is the second line, taken without its
    // newline.
    auto line_start = text.find('\n') + 1;
    key.public_line = text.substr(line_start, text.find('\n', line_start) - line_start);
    return key;
}

std::string minisign_signature(const std::filesystem::path& file, const SigningKey& key, bool legacy, const std::string& trusted_comment)
{
    // The two forms get different names, so signing one file both ways keeps both. Signing again
    // in the same form replaces the earlier signature.
    auto signature = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
    std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_word(key.secret_file) + " -m "
        + shell_word(file) + " -x " + shell_word(signature) + " -t " + shell_word(trusted_comment) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_whole_file(signature);
}

bool minisign_accepts(const std::filesystem::path& file, const SigningKey& key, const std::string& signature)
{
    auto signature_file = file.string() + ".check.minisig";
    write_whole_file(signature_file, signature);
    std::string command = "minisign -V -q -p " + shell_word(key.public_file) + " -m " + shell_word(file) + " -x " + shell_word(signature_file) + " >/dev/null 2>&1";
    // Any exit status but zero counts as a refusal, also when minisign could not run.
    return std::system(command.c_str()) == 0;
}

ReleaseServer::ReleaseServer(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
    auto port_file = (m_folder / ".port").string();
    std::string script = std::string(KAVELU_SOURCE_DIR) + "/tests/updater/release_server.py";
    m_pid = start_helper({ "python3", script, m_folder.string(), port_file });
    if (m_pid <= 0) {
        ADD_FAILURE() << "python3 could not be started";
        return;
    }
    // Waits up to ten seconds, 400 steps of 25 ms, for the port file to appear. If it never does,
    // the text read below is empty, the port becomes 0 and the check reports it.
    for (int i = 0; i < 400 && !std::filesystem::exists(port_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    m_port = static_cast<std::uint16_t>(std::atoi(read_whole_file(port_file).c_str()));
    EXPECT_NE(m_port, 0) << "the release server did not start";
}

ReleaseServer::~ReleaseServer()
{
    stop_helper(m_pid);
}

std::string ReleaseServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

}
