// The model over real documents: every Markdown file of the documentation packages
// scripts/documents.txt names (unpacked by scripts/setup, so every machine reads the
// same ones), the README files of the front end's packages, and the fixtures of texts
// that once did not come back the same.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "conversion/model/parse_model.h"
#include "conversion/model/to_markdown.h"
#include "conversion/model/walkers.h"
#include "conversion/support/dump.h"
#include "support/documents.h"
#include "support/sanitizer.h"

namespace kavelu::conversion {
namespace {

namespace fs = std::filesystem;

constexpr uintmax_t size_limit = 1024 * 1024;

struct Corpus {
    std::vector<std::pair<std::string, std::string>> files; // path, text
    size_t skipped = 0;
};

bool is_readme(const fs::path& p)
{
    std::string name = p.filename().string();
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name.starts_with("readme") && (name == "readme" || name.ends_with(".md") || name.ends_with(".markdown"));
}

// Under the address sanitizer the whole corpus takes minutes; there a sixth of it
// (every sixth file by path) is enough to show the walks touch no memory they should
// not. The plain build reads every file.
constexpr size_t corpus_stride = kavelu::testing::under_address_sanitizer ? 6 : 1;

const Corpus& corpus()
{
    static const Corpus c = [] {
        Corpus c;
        auto add = [&](const fs::path& root, bool readmes) {
            std::error_code ec;
            for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
                 it != end; it.increment(ec)) {
                if (ec || !it->is_regular_file(ec))
                    continue;
                const fs::path& p = it->path();
                if (readmes ? !is_readme(p) : p.extension() != ".md")
                    continue;
                if (it->file_size(ec) > size_limit) {
                    ++c.skipped;
                    continue;
                }
                std::ifstream in(p, std::ios::binary);
                std::stringstream s;
                s << in.rdbuf();
                c.files.emplace_back(p.string(), s.str());
            }
        };
        add(kavelu::testing::documents_folder(), false);
        add(KAVELU_SOURCE_DIR "/tests/fixtures/conversion/round-trip", false);
        add(KAVELU_SOURCE_DIR "/ui/node_modules", true);
        std::sort(c.files.begin(), c.files.end());
        if (corpus_stride > 1) {
            std::vector<std::pair<std::string, std::string>> sample;
            for (size_t i = 0; i < c.files.size(); i += corpus_stride)
                sample.push_back(std::move(c.files[i]));
            c.files = std::move(sample);
        }
        return c;
    }();
    return c;
}

struct Parsed {
    std::string dump;
    size_t warnings = 0;
    std::string markdown;
    bool ok = false;
};

Parsed read(std::string_view text)
{
    Parsed p;
    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(text, warnings);
    if (!model) {
        p.dump = "parse failed";
        return p;
    }
    p.warnings = warnings.size();
    p.dump = testing::dump(*model);
    auto written = model_to_markdown(*model);
    if (!written) {
        p.dump = "write failed: " + written.error().text();
        return p;
    }
    p.markdown = std::move(*written);
    p.ok = true;
    return p;
}

std::string first_difference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    size_t from = i > 80 ? i - 80 : 0;
    return "\n  first: …" + a.substr(from, 160) + "\n  again: …" + b.substr(from, 160);
}

// What went wrong with one file, or nothing.
std::optional<std::string> round_trip_fault(const std::string& path, const std::string& text, bool& sanitized)
{
    Parsed first = read(text);
    if (!first.ok)
        return path + ": " + first.dump;
    Parsed second = read(first.markdown);
    if (!second.ok)
        return path + ": written text: " + second.dump;
    sanitized = first.warnings > 0;
    if (!sanitized)
        return second.dump == first.dump ? std::nullopt : std::optional(path + first_difference(first.dump, second.dump));
    // Sanitised HTML is written as what it became; from there the text is stable.
    Parsed third = read(second.markdown);
    if (third.dump != second.dump)
        return path + first_difference(second.dump, third.dump);
    return std::nullopt;
}

TEST(RealFiles, WrittenMarkdownReadsBackAsTheSameModel)
{
    ASSERT_EQ(kavelu::testing::missing_document_packages(), "");
    const Corpus& c = corpus();
    ASSERT_GT(c.files.size() * corpus_stride, 100u);
    // The files are independent: a few threads share them.
    std::atomic<size_t> next = 0, sanitized = 0;
    std::mutex lock;
    std::vector<std::string> faults;
    auto work = [&] {
        for (size_t i; (i = next++) < c.files.size();) {
            bool had_html = false;
            auto fault = round_trip_fault(c.files[i].first, c.files[i].second, had_html);
            sanitized += had_html;
            if (fault) {
                std::lock_guard guard(lock);
                faults.push_back(std::move(*fault));
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::clamp(std::thread::hardware_concurrency(), 1u, 4u); ++t)
        threads.emplace_back(work);
    for (auto& t : threads)
        t.join();
    for (const auto& f : faults)
        ADD_FAILURE() << f;
    size_t differing = faults.size();
    std::printf("conversion round trip: %zu files (%zu with sanitised HTML), %zu over 1 MiB skipped, %zu differ\n",
                c.files.size(), sanitized.load(), c.skipped, differing);
}

void collect_pandoc_headings(const nlohmann::json& blocks, std::vector<std::pair<int, std::string>>& out)
{
    for (const auto& b : blocks) {
        if (!b.is_object() || !b.contains("t"))
            continue;
        const auto& t = b["t"];
        const auto& content = b.contains("c") ? b["c"] : nlohmann::json();
        if (t == "Header") {
            out.emplace_back(content[0].get<int>(), content[1][0].get<std::string>());
            continue;
        }
        // Blocks that hold blocks: quotes and divs directly, lists by item.
        if (t == "BlockQuote" || t == "Div" || t == "Note")
            collect_pandoc_headings(t == "Div" ? content[1] : content, out);
        else if (t == "BulletList")
            for (const auto& item : content)
                collect_pandoc_headings(item, out);
        else if (t == "OrderedList")
            for (const auto& item : content[1])
                collect_pandoc_headings(item, out);
    }
}

TEST(RealFiles, HeadingIdsAgreeWithPandoc)
{
    // One pandoc run over the files without raw HTML or front matter, joined into one
    // document of up to 1 MiB (both sides read the same text, so repeated headings
    // count alike; pandoc reads about a megabyte in a few seconds).
    std::string joined;
    size_t files = 0;
    for (const auto& [path, text] : corpus().files) {
        if (joined.size() + text.size() > size_limit)
            continue;
        if (text.starts_with("---") || text.starts_with("+++"))
            continue;
        std::vector<LocalizedMessage> warnings;
        auto model = parse_conversion_model(text, warnings);
        if (!model || !warnings.empty())
            continue;
        joined += text;
        joined += "\n\n";
        ++files;
    }
    fs::path input = fs::temp_directory_path() / ("kavelu-headings-" + std::to_string(::getpid()) + ".md");
    std::ofstream(input, std::ios::binary) << joined;
    std::string command = "pandoc -f gfm -t json '" + input.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int status = ::pclose(pipe);
    fs::remove(input);
    ASSERT_EQ(status, 0) << "pandoc failed";
    std::vector<std::pair<int, std::string>> theirs;
    collect_pandoc_headings(nlohmann::json::parse(output)["blocks"], theirs);

    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(joined, warnings);
    ASSERT_TRUE(model);
    std::vector<HeadingRecord> ours;
    collect_headings(*model, ours);
    ASSERT_EQ(ours.size(), theirs.size());
    size_t differing = 0, folded = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        // pandoc folds a run of spaces into one before it makes an id; ours keeps
        // each space, as GitHub does, so such headings are not pandoc's to judge.
        if (ours[i].text.find("  ") != std::string::npos) {
            ++folded;
            continue;
        }
        if (ours[i].id == theirs[i].second && ours[i].level == theirs[i].first)
            continue;
        ++differing;
        ADD_FAILURE() << "heading " << i << " '" << ours[i].text << "': ours " << ours[i].id << ", pandoc "
                      << theirs[i].second;
    }
    std::printf("heading ids: %zu headings of %zu files compared with pandoc (%zu with runs of spaces set aside), %zu differ\n",
                ours.size(), files, folded, differing);
}

}
}
