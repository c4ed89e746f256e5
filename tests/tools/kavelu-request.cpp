// Runs the engine without windows over a data folder: one JSON request line in on
// standard input, one JSON reply line out on standard output, flushed at once so a
// reader sees every reply the moment its request is done. A line
// {"window": W, "command": "search", "id": ID, "query": {…}} runs a workspace search:
// each channel message comes out as {"channel": <message>}, then the reply line.

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine.h"
#include "history/upkeep.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kavelu-request DATA_FOLDER\n");
        return 2;
    }
    auto engine = kavelu::startup::create_engine(argv[1], nullptr);
    if (!engine) {
        std::fprintf(stderr, "%s\n", kavelu::display_error(engine.error()).c_str());
        return 1;
    }
    // The daily upkeep runs here as in the program.
    kavelu::history::spawn_history_maintenance(*engine);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        auto searched = kavelu::requests::answer_search_line(**engine, line, [](const std::string& message) {
            std::string out = "{\"channel\":" + message + "}\n";
            std::fwrite(out.data(), 1, out.size(), stdout);
            std::fflush(stdout);
        });
        auto reply = searched ? std::move(*searched) : kavelu::requests::answer_request_line(**engine, line);
        std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return 0;
}
