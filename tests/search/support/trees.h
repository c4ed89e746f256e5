#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace kavelu::testing {

/// Writes a file and the folders above it.
inline void put_file(const std::filesystem::path& path, const std::string& bytes = "text\n")
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

/// The lines of a program's output, without their line ends.
inline std::vector<std::string> output_lines(const std::string& output)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < output.size()) {
        auto end = output.find('\n', at);
        lines.push_back(output.substr(at, end - at));
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return lines;
}

/// Single-quotes a word for the shell.
inline std::string quoted(const std::string& word)
{
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

/// The files `rg --files` lists below the folder.
inline std::set<std::string> ripgrep_files(const std::filesystem::path& folder)
{
    auto lines = output_lines(run_command("rg --files --no-config " + quoted(folder.string()) + " 2>/dev/null"));
    return std::set<std::string>(lines.begin(), lines.end());
}

/// A temporary folder for generated trees, with HOME and XDG_CONFIG_HOME pointing into
/// it, so that neither the walk nor the peers read the user's own git configuration.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = make_temporary_folder("kavelu-search");
        keep("HOME");
        keep("XDG_CONFIG_HOME");
        std::filesystem::create_directories(root / "home");
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "home" / "config").c_str(), 1);
    }

    void TearDown() override
    {
        for (auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    /// `git init` in the folder, quietly.
    void git_init(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        run_command("git init -q " + quoted(folder.string()) + " 2>&1");
    }

    /// Whether git itself ignores the path of a repository's work tree.
    static bool git_ignores(const std::filesystem::path& repository, const std::string& relative)
    {
        std::string command = "git -C " + quoted(repository.string()) + " check-ignore -q " + quoted(relative)
            + " && echo yes";
        return run_command(command) == "yes\n";
    }

    std::filesystem::path root;

private:
    void keep(const std::string& name)
    {
        const char* value = std::getenv(name.c_str());
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

}
