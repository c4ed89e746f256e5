/*
 * Passes a batch of requests to a separate process through a temporary file and collects all its
 * output before parsing any of it. The JSON form serialises its requests and hands them to the
 * line form, which a test can also call directly with text that is not valid JSON.
 */
#pragma once

// The conversion tool (tests/tools/kavelu-conversion) run once over request lines, for
// the tests of its ops: one reply line read back as JSON per request line.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace kavelu::testing {

inline std::vector<nlohmann::json> ask_conversion_tool_lines(const std::vector<std::string>& lines)
{
    static std::atomic<int> next = 0;
    auto input = std::filesystem::temp_directory_path()
        / ("kavelu-conversion-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
    {
        // The inner block closes the file, so every line is written out before the command reads
        // it.
        std::ofstream out(input);
        for (const auto& line : lines)
            out << line << "\n";
    }
    std::string command = std::string(KAVELU_TEST_BIN "/kavelu-conversion < '") + input.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    if (pipe)
        ::pclose(pipe);
    std::filesystem::remove(input);
    std::vector<nlohmann::json> replies;
    std::istringstream replies_text(text);
    // A reply line that is not JSON throws here; if the process could not be started, the list is
    // empty.
    for (std::string line; std::getline(replies_text, line);)
        replies.push_back(nlohmann::json::parse(line));
    return replies;
}

inline std::vector<nlohmann::json> ask_conversion_tool(const std::vector<nlohmann::json>& requests)
{
    std::vector<std::string> lines;
    for (const auto& r : requests)
        lines.push_back(r.dump());
    return ask_conversion_tool_lines(lines);
}

}
