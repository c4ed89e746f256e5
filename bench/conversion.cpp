// Markdown read into the conversion model and flattened back into its event stream,
// against pandoc's reader (`pandoc -f markdown -t json`) on the same file in the same
// run: a 10 MiB corpus of real texts (the README files of the front end's npm
// packages and the Markdown files under /usr/share/doc, concatenated). Ours is timed
// like the peer: read the file, build the model, flatten it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "timing.h"

#include "conversion/model/parse_model.h"
#include "conversion/model/walkers.h"

namespace fs = std::filesystem;
using kavelu::bench::best_seconds;
using kavelu::bench::read_file;
using namespace kavelu;

namespace {


void collect(const fs::path& root, bool readmes, std::vector<fs::path>& out)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        auto name = it->path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        bool wanted = readmes ? name.starts_with("readme") && name.ends_with(".md") : name.ends_with(".md");
        if (wanted && it->is_regular_file(ec))
            out.push_back(it->path());
    }
}

std::string corpus(size_t size)
{
    std::vector<fs::path> files;
    collect(fs::path(KAVELU_SOURCE_DIR) / "ui/node_modules", true, files);
    collect("/usr/share/doc", false, files);
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& p : files) {
        if (text.size() >= size)
            break;
        text += read_file(p);
        text += "\n\n";
    }
    if (text.empty())
        return text;
    while (text.size() < size)
        text.append(text, 0, std::min(text.size(), size - text.size()));
    text.resize(size);
    return text;
}


}

int main()
{
    auto text = corpus(10u << 20);
    auto folder = fs::temp_directory_path() / ("kavelu-bench-conversion-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto file = folder / "corpus.md";
    std::ofstream(file, std::ios::binary) << text;
    double mb = double(text.size()) / 1e6;
    size_t events = 0;
    double ours = best_seconds(3, [&] {
        auto t = read_file(file);
        std::vector<LocalizedMessage> warnings;
        auto model = conversion::parse_conversion_model(t, warnings);
        if (!model) {
            std::fprintf(stderr, "conversion: the corpus did not parse\n");
            std::exit(1);
        }
        events = conversion::flatten_model(*model).size();
    });
    std::string command = "pandoc --quiet -f markdown -t json '" + file.string() + "' > /dev/null";
    bool have_peer = std::system("command -v pandoc > /dev/null 2>&1") == 0;
    double ours_speed = mb / ours;
    if (have_peer) {
        double peer = best_seconds(1, [&] {
            if (std::system(command.c_str()) != 0)
                std::fprintf(stderr, "conversion: pandoc failed\n");
        });
        double peer_speed = mb / peer;
        std::printf("conversion-model: ours %.1f MB/s, pandoc %.1f MB/s, speed ratio %.1f\n", ours_speed, peer_speed,
                    ours_speed / peer_speed);
    } else {
        std::printf("conversion-model: ours %.1f MB/s, pandoc not installed\n", ours_speed);
    }
    std::fprintf(stderr, "conversion: %.1f MB, %zu events\n", mb, events);
    fs::remove_all(folder);
    return 0;
}
