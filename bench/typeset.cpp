// The punctuation pass against sed on the same prose in the same run: 10 MiB of
// English and French text (Debian's licence texts and READMEs, and the French texts
// the system carries, straight quotes kept), block by block through `typeset` with
// its replacements written back, against sed running a quote-and-dash substitution
// script over the same files.
//   typeset: ours X MB/s, sed Y MB/s, speed ratio Z
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.h"
#include "conversion/html/typeset.h"
#include "peer_timing.h"
#include "timing.h"

namespace {

using namespace kavelu;
namespace fs = std::filesystem;

constexpr size_t HalfBytes = 5u << 20;
constexpr int Runs = 3;

// The text of a file when it is plain UTF-8 of a readable size, else nothing.
std::string prose_of(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > (1u << 20))
        return {};
    std::string text = bench::read_file(path);
    if (!text::is_valid_utf8(text) || text.find('\0') != std::string::npos)
        return {};
    return text + "\n\n";
}

std::string english_prose()
{
    std::string out;
    for (const auto& entry : fs::directory_iterator("/usr/share/common-licenses"))
        out += prose_of(entry.path());
    std::error_code error;
    for (const auto& package : fs::directory_iterator("/usr/share/doc", error))
        for (const auto& entry : fs::directory_iterator(package.path(), error))
            if (entry.path().filename().string().starts_with("README") && entry.path().extension() != ".gz")
                out += prose_of(entry.path());
    return out;
}

// ICU's names of every locale in French, the floor when the system has no French text.
std::string french_names()
{
    icu::Locale display("fr");
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
        icu::UnicodeString name;
        locales[i].getDisplayName(display, name);
        name.toUTF8String(out);
        out += i % 8 == 7 ? "\n" : " ";
    }
    return out;
}

std::string french_prose()
{
    std::string out;
    for (const char* path : { "/usr/share/texlive/readme-txt.dir/README.FR", "/usr/share/gnupg/help.fr.txt" })
        out += prose_of(path);
    std::error_code error;
    for (const auto& package : fs::directory_iterator("/usr/share/doc/texlive-doc/latex", error))
        for (const auto& entry : fs::directory_iterator(package.path(), error))
            if (entry.path().filename().string().starts_with("LISEZMOI"))
                out += prose_of(entry.path());
    return out.empty() ? french_names() : out;
}

// The seed repeated up to `bytes`, cut at the last line end before them.
std::string repeated_to(const std::string& seed, size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += seed;
    out.resize(out.rfind('\n', bytes) + 1);
    return out;
}

fs::path write_temp(const std::string& name, const std::string& text)
{
    auto path = fs::temp_directory_path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The pass as an export runs it, one block (paragraph) at a time: the characters,
// the replacements, and the text written back.
size_t typeset_blocks(const std::string& text, const conversion::Language& rules)
{
    size_t written = 0;
    std::u32string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\n\n", at);
        end = end == std::string::npos ? text.size() : end;
        std::u32string block = conversion::to_u32(std::string_view(text).substr(at, end - at));
        auto runs = conversion::typeset(block, rules, true);
        out.clear();
        size_t from = 0;
        for (const auto& run : runs) {
            out.append(block, from, run.start - from);
            out += run.text;
            from = run.end;
        }
        out.append(block, from);
        written += conversion::to_utf8(out).size();
        at = end + 2;
    }
    return written;
}

const char* EnglishScript = R"sed(s/\.\.\./…/g
s/---/—/g
s/--/–/g
s/\([[:alnum:]]\)'\([[:alnum:]]\)/\1’\2/g
s/"\([^"]*\)"/“\1”/g
s/'\([^']*\)'/‘\1’/g
)sed";

const char* FrenchScript = "s/\\.\\.\\./…/g\n"
                           "s/---/—/g\n"
                           "s/--/–/g\n"
                           "s/\\([[:alnum:]]\\)'\\([[:alnum:]]\\)/\\1’\\2/g\n"
                           "s/\"\\([^\"]*\\)\"/«\u202F\\1\u202F»/g\n"
                           "s/\\([[:alnum:]»)]\\) \\?\\([;!?]\\)/\\1\u202F\\2/g\n"
                           "s/\\([[:alnum:]»)]\\) \\?:\\([^[:alnum:]/]\\|$\\)/\\1\u00A0:\\2/g\n";

double sed_seconds(const fs::path& script, const fs::path& file)
{
    std::vector<double> times;
    for (int i = 0; i < Runs; ++i)
        times.push_back(bench::time_peer({ "sed", "-f", script.string(), file.string() }) / 1000);
    return *std::min_element(times.begin(), times.end());
}

}

int main()
{
    std::string english = repeated_to(english_prose(), HalfBytes);
    std::string french = repeated_to(french_prose(), HalfBytes);
    auto en = conversion::typeset_rules("en");
    auto fr = conversion::typeset_rules("fr");
    size_t written = 0;
    double ours = bench::best_seconds(Runs, [&] {
        written = typeset_blocks(english, en->rules) + typeset_blocks(french, fr->rules);
    });

    // sed reads UTF-8 as characters, as the pass does.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    auto english_file = write_temp("kavelu-bench-typeset-en.txt", english);
    auto french_file = write_temp("kavelu-bench-typeset-fr.txt", french);
    auto english_script = write_temp("kavelu-bench-typeset-en.sed", EnglishScript);
    auto french_script = write_temp("kavelu-bench-typeset-fr.sed", FrenchScript);
    double peer = sed_seconds(english_script, english_file) + sed_seconds(french_script, french_file);
    for (const auto& path : { english_file, french_file, english_script, french_script })
        fs::remove(path);

    double megabytes = double(english.size() + french.size()) / (1 << 20);
    std::printf("typeset: ours %.1f MB/s, sed %.1f MB/s, speed ratio %.2f (%.1f MB in, %.1f MB out)\n", megabytes / ours,
                megabytes / peer, peer / ours, megabytes, double(written) / (1 << 20));
    return 0;
}
