// The ignore-file reader over outside bytes: never a crash, every line is a rule, a
// blank line, a comment or a counted bad line, and the fast forms of a rule (a whole
// text, "*" and a suffix) answer as its general matcher does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "search/ignore_rules.h"

using namespace kavelu::search;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IgnoreFile file = parse_ignore_file(bytes);
    std::size_t lines = 0;
    for (char c : bytes)
        lines += c == '\n';
    if (file.rules.size() + file.bad_lines > lines + 1)
        std::abort();

    // Paths made of the input's own text, cut at its line ends.
    std::u32string text = decode_lossy(bytes);
    std::u32string paths[] = { text.substr(0, text.find(U'\n')), text.substr(text.rfind(U'\n') + 1), U"a/b.md", U"" };
    for (const auto& rule : file.rules) {
        if (rule.shape == IgnoreRule::Shape::Glob)
            continue;
        for (const auto& path : paths) {
            bool fast = rule.shape == IgnoreRule::Shape::Exact
                ? path == rule.text
                : path.ends_with(rule.text) && path.substr(0, path.size() - rule.text.size()).find(U'/') == std::u32string::npos;
            if (fast != glob_matches(rule.tokens, path))
                std::abort();
        }
        // A whole-text rule matches its own text.
        if (rule.shape == IgnoreRule::Shape::Exact && !glob_matches(rule.tokens, rule.text))
            std::abort();
    }
    for (const auto& path : paths) {
        auto slash = path.rfind(U'/');
        std::u32string_view name = slash == std::u32string::npos ? std::u32string_view(path) : std::u32string_view(path).substr(slash + 1);
        (void)match_ignore_rules(file, path, name, false);
        (void)match_ignore_rules(file, path, name, true);
    }
    return 0;
}
