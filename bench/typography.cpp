// Typography passes against their peers on the same text in the same run:
// hyphenate_text over German and English prose against Pyphen with the same packaged
// patterns, and the Thai dictionary breaks against ICU's own word break iterator.
//   hyphenation: ours X MB/s, pyphen Y MB/s, speed ratio R
//   thai-breaks: ours X MB/s, icu Y MB/s, speed ratio R
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "conversion/hyphenation/hyphenation.h"
#include "conversion/model/walkers.h"
#include "text/thai_breaks.h"
#include "timing.h"

namespace {

using namespace kavelu;

constexpr const char* PatternsDir = "/usr/share/texlive/texmf-dist/tex/generic/hyph-utf8/patterns";
constexpr size_t ProseBytes = 5u << 20;
constexpr size_t ThaiBytes = 2u << 20;
constexpr int Runs = 3;

// ICU's names of every locale in one language, one per line.
std::string display_names(const char* language)
{
    icu::Locale display(language);
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
        icu::UnicodeString name;
        locales[i].getDisplayName(display, name);
        std::string utf8;
        name.toUTF8String(utf8);
        out += utf8;
        // Eight names share a line: the separator is a newline after indices 7, 15, 23 and so on,
        // and a space otherwise.
        out += i % 8 == 7 ? "\n" : " ";
    }
    return out;
}

// Appends whole copies of the seed until the size is reached, so no UTF-8 sequence is cut and the
// result may run over: a 3-byte seed with a target of 10 gives 12 bytes. The seed must not be
// empty, or the loop would never end.
std::string repeated_to(std::string seed, size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += seed;
    return out;
}

std::filesystem::path write_temp(const std::string& name, const std::string& text)
{
    auto path = std::filesystem::temp_directory_path() / name;
    // The unnamed stream is closed at the end of this statement, so the text is flushed before
    // another process opens the path. Binary mode keeps the bytes as they are.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Pyphen's best seconds over a text, from its own script.
double pyphen_seconds(const std::string& set, const std::filesystem::path& file)
{
    // The script gets the pattern directory, the set, the text file and the number of runs, so
    // both sides take their best of the same count. The set goes to the shell unquoted and must be
    // a plain word.
    std::string command = "/usr/bin/python3 " KAVELU_SOURCE_DIR "/bench/typography_pyphen.py " + std::string(PatternsDir) +
                          " " + set + " '" + file.string() + "' " + std::to_string(Runs);
    FILE* pipe = ::popen(command.c_str(), "r");
    double seconds = 0;
    if (pipe) {
        // Output that does not start with a number counts as 0 seconds, as does a pipe that did
        // not open; the report then treats the peer as not measured.
        if (std::fscanf(pipe, "%lf", &seconds) != 1)
            seconds = 0;
        ::pclose(pipe);
    }
    return seconds;
}

// Divides by 1048576, so 5242880 bytes give 5.0.
double megabytes(size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

void hyphenation()
{
    std::string english = display_names("en");
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/common-licenses"))
        if (entry.is_regular_file())
            english += bench::read_file(entry.path());
    // Each language fills half of ProseBytes, 2621440 bytes, plus whatever the last seed runs
    // over.
    std::string german = repeated_to(display_names("de"), ProseBytes / 2);
    english = repeated_to(english, ProseBytes / 2);
    auto german_file = write_temp("kavelu-bench-de.txt", german);
    auto english_file = write_temp("kavelu-bench-en.txt", english);

    const auto* de = conversion::hyphenation_patterns("de-1996");
    const auto* en = conversion::hyphenation_patterns("en-us");
    // Decoding to UTF-32 happens before the clock starts, so our time covers the search for
    // hyphenation points alone.
    std::u32string german_chars = conversion::to_u32(german);
    std::u32string english_chars = conversion::to_u32(english);
    size_t points = 0;
    double ours = bench::best_seconds(Runs, [&] {
        // One run covers both languages. The sum of points is assigned, not added up, so the
        // printed figure is that of a single run.
        points = conversion::hyphenate_text(german_chars, *de).size() + conversion::hyphenate_text(english_chars, *en).size();
    });
    // Two separate best times are added, so that the peer's figure covers the same two texts as
    // one of our runs. The files can go afterwards, because pclose has waited for each script to
    // end.
    double peer = pyphen_seconds("de-1996", german_file) + pyphen_seconds("en-us", english_file);
    std::filesystem::remove(german_file);
    std::filesystem::remove(english_file);
    double bytes = megabytes(german.size() + english.size());
    // Rates divide size by seconds, while the ratio divides the peer's seconds by ours: 5 MB in
    // 0.1 s against 2 s prints 50.0, 2.5 and a ratio of 20.0. A peer time of 0 prints 0.0 instead
    // of dividing by zero.
    std::printf("hyphenation: ours %.1f MB/s, pyphen %.1f MB/s, speed ratio %.1f (%zu points)\n", bytes / ours,
                peer > 0 ? bytes / peer : 0.0, peer > 0 ? peer / ours : 0.0, points);
}

void thai_breaks()
{
    std::string seed = display_names("th") + bench::read_file(KAVELU_SOURCE_DIR "/ui/src/onboarding/samples/th.md");
    std::string text = repeated_to(seed, ThaiBytes);
    std::u32string chars = conversion::to_u32(text);
    size_t ours_breaks = 0;
    double ours = bench::best_seconds(Runs, [&] { ours_breaks = text::thai_word_breaks(chars, false).size(); });

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createWordInstance(icu::Locale("th"), status));
    // ICU works on UTF-16, so its copy is converted outside the timing, as our UTF-32 copy is.
    icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(text);
    size_t icu_breaks = 0;
    double peer = bench::best_seconds(Runs, [&] {
        iterator->setText(utf16);
        // Reset in each run, or the count would grow with the number of runs.
        icu_breaks = 0;
        // The walk begins at offset 0, which is itself counted as a boundary, and ends when next()
        // answers DONE after the end of the text.
        for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next())
            ++icu_breaks;
    });
    double bytes = megabytes(text.size());
    std::printf("thai-breaks: ours %.1f MB/s, icu %.1f MB/s, speed ratio %.2f (%zu and %zu boundaries)\n", bytes / ours,
                bytes / peer, peer / ours, ours_breaks, icu_breaks);
}

}

int main()
{
    hyphenation();
    thai_breaks();
    return 0;
}
