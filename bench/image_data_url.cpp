// The `image` request for a 7 MiB PNG beside its document, from the request to the
// `data:` URL reply, against `base64 -w0` encoding the same file (a separate process,
// started and waited for in the same run).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/clipboard_image.h"
#include "assets/png_writer.h"
#include "engine.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"
#include "peer_timing.h"

namespace {

using kavelu::bench::Clock;
using kavelu::bench::median;
using kavelu::bench::since;
constexpr int Runs = 15;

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
    auto png = kavelu::assets::encode_rgba_png(1324, 1385, pixels, kavelu::assets::RowFilter::Adaptive);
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
        peer.push_back(kavelu::bench::time_peer({ "base64", "-w0", picture.string() }));
    }
    double a = median(ours), b = median(peer);
    std::printf("image_data_url: ours %.2f ms, base64 %.2f ms, ratio %.2f\n", a, b, a / b);
    engine->reset();
    std::filesystem::remove_all(root);
    return 0;
}
