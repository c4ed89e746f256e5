// The element tree against an independent HTML reader: real pages that the build's
// own Debian packages install, read and written by the tree, then read by html5lib
// (python3-html5lib) beside the original, give the same elements, attributes and texts.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/documents.h"
#include "publish/dom.h"
#include "support/scratch.h"
#include "base/utf8.h"

namespace kavelu::publish {
namespace {

namespace fs = std::filesystem;

// Documentation folders of packages scripts/documents.txt names, with how many of
// each folder's pages (sorted by path) to take.
struct Source {
    const char* folder;
    std::size_t pages;
};
constexpr Source Sources[] = {
    { KAVELU_DOCUMENTS "/ninja-build", 10 },
    { KAVELU_DOCUMENTS "/ccache", 10 },
    { KAVELU_DOCUMENTS "/cmark-gfm", 10 },
    { KAVELU_DOCUMENTS "/zlib1g-dev", 10 },
    { KAVELU_DOCUMENTS "/libwebp-dev", 10 },
    { KAVELU_DOCUMENTS "/openbox", 10 },
    { KAVELU_DOCUMENTS "/libsecret-1", 12 },
};

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> pages()
{
    std::vector<fs::path> all;
    for (const auto& source : Sources) {
        std::vector<fs::path> found;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(source.folder, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file() && it->path().extension() == ".html")
                found.push_back(it->path());
        std::sort(found.begin(), found.end());
        if (found.size() > source.pages)
            found.resize(source.pages);
        all.insert(all.end(), found.begin(), found.end());
    }
    return all;
}

TEST(DomPeers, PagesWrittenByTheTreeReadAsTheOriginalsInHtml5lib)
{
    auto folder = testing::make_temporary_folder("kavelu-dom-peers");
    std::ofstream listing(folder / "pages");
    std::size_t count = 0;
    for (const auto& page : pages()) {
        std::string html = read_file(page);
        // The two readers replace broken UTF-8 each in its own way.
        if (!text::is_valid_utf8(html))
            continue;
        auto written = folder / (std::to_string(count++) + ".html");
        std::ofstream(written, std::ios::binary) << nodes_html(parse_html_fragment(html));
        listing << page.string() << '\t' << written.string() << '\n';
    }
    listing.close();
    ASSERT_GE(count, 20u) << "the documentation of the packages the build installs is missing";
    auto output = testing::run_command("/usr/bin/python3 '" KAVELU_SOURCE_DIR "/tests/publish/peers/html5lib_sequence.py' '"
                                       + (folder / "pages").string() + "' 2>&1");
    EXPECT_NE(output.find(std::to_string(count) + " pages, 0 differences"), std::string::npos) << output;
    fs::remove_all(folder);
}

}
}
