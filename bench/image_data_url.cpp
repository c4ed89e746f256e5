// The `image` request for a 7 MiB PNG beside its document, from the request to the
// `data:` URL reply, against `base64 -w0` encoding the same file (a separate process,
// started and waited for in the same run).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/clipboard_image.h"
#include "engine.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Runs = 15;

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double encode_with_base64(const std::string& file)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words { "base64", "-w0", file };
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "base64", &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "image_data_url: cannot start base64\n");
        std::exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    double elapsed = since(start);
    posix_spawn_file_actions_destroy(&actions);
    return elapsed;
}

}

int main()
{
    auto root = std::filesystem::temp_directory_path() / ("kavelu-bench-image-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "files");
    // Noise does not compress: 1,324 × 1,385 RGBA pixels give a PNG of about 7 MiB.
    std::mt19937 noise(7);
    std::string pixels(std::size_t(1324) * 1385 * 4, '\0');
    for (auto& byte : pixels)
        byte = static_cast<char>(noise());
    auto png = kavelu::assets::encode_rgba_png(1324, 1385, pixels);
    if (!png || png->size() > 8388608) {
        std::fprintf(stderr, "image_data_url: could not make the picture\n");
        return 1;
    }
    auto picture = root / "files" / "big.png";
    std::ofstream(picture, std::ios::binary) << *png;
    std::ofstream(root / "files" / "doc.md") << "![big](big.png)\n";

    auto engine = kavelu::startup::create_engine(root / "data", nullptr);
    if (!engine) {
        std::fprintf(stderr, "image_data_url: no engine\n");
        return 1;
    }
    auto opened = kavelu::requests::answer_request(**engine, "main", { { "type", "open" }, { "path", (root / "files" / "doc.md").string() } });
    std::string id = opened.at("id");
    std::vector<double> ours, peer;
    for (int run = 0; run < Runs; ++run) {
        auto start = Clock::now();
        auto reply = kavelu::requests::answer_request(**engine, "main", { { "type", "image" }, { "id", id }, { "src", "big.png" } });
        ours.push_back(since(start));
        if (!reply.is_string()) {
            std::fprintf(stderr, "image_data_url: %s\n", reply.dump().c_str());
            return 1;
        }
        peer.push_back(encode_with_base64(picture.string()));
    }
    double a = median(ours), b = median(peer);
    std::printf("image_data_url: ours %.2f ms, base64 %.2f ms, ratio %.2f\n", a, b, a / b);
    engine->reset();
    std::filesystem::remove_all(root);
    return 0;
}
