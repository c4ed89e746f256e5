// A theme's two outside texts, its style sheet and its manifest: never a crash; what
// the scoping keeps is only rules under the theme's writing surface, of allowed
// properties, with values that load nothing, script nothing and cannot leave their
// declaration or the style element; what the manifest gives passed its checks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "themes/color_check.h"
#include "themes/css_scoping.h"
#include "themes/theme_folder.h"

namespace {

// Puts one input through both theme readers and checks their output. The style sheet check walks
// the scoped text line by line in two states, outside a rule or inside one, and so pins an exact
// layout: a selector line, indented declarations, a closing brace on its own line. The manifest
// check looks at the fields of the theme that comes back. Both end in require, which aborts on the
// first broken rule. Id is also spelled out inside Prefix, so the two must change together.
constexpr std::string_view Id = "fuzz";
// The trailing space is part of the prefix: it makes what follows a descendant of the writing
// surface.
constexpr std::string_view Prefix = "[data-theme='fuzz'] .ProseMirror ";

// Calls abort itself, so the checks stay in force in builds where NDEBUG removes assert.
void require(bool holds)
{
    if (!holds)
        std::abort();
}

// Folds ASCII letters only, which leaves the bytes of longer UTF-8 sequences as they are and keeps
// the locale out of it.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void check_scoped(std::string_view css)
{
    require(kavelu::text::is_valid_utf8(css));
    // CSS keywords and function names ignore case, so the refused fragments are searched for in a
    // folded copy; the fragments must be lower case themselves to be found.
    auto folded = lower(css);
    for (auto fragment : kavelu::themes::RefusedFragments)
        require(folded.find(fragment) == std::string::npos);
    // A backslash could spell a refused word as an escape the search above misses, "<" could begin
    // the end tag of the style element, and "@" starts an at-rule.
    require(css.find_first_of("\\<@") == std::string_view::npos && css.find("/*") == std::string_view::npos);
    require(css.empty() || css.ends_with("}\n"));
    std::size_t at = 0;
    bool in_rule = false;
    std::size_t declarations = 0;
    while (at < css.size()) {
        auto end = css.find('\n', at);
        require(end != std::string_view::npos);
        auto line = css.substr(at, end - at);
        at = end + 1;
        if (!in_rule) {
            // "PREFIX a, PREFIX b {": every part of the list under the prefix.
            require(line.ends_with(" {") && line.find_first_of("{}") == line.size() - 1);
            auto list = line.substr(0, line.size() - 2);
            std::size_t from = 0;
            while (true) {
                // Splits at every comma, even one inside brackets: for "PREFIX :is(a, b)" the
                // second part would be "b)", which fails the prefix test.
                auto comma = list.find(',', from);
                auto part = list.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
                if (from > 0) {
                    require(part.starts_with(' '));
                    part.remove_prefix(1);
                }
                require(part.starts_with(Prefix) && part.size() > Prefix.size());
                if (comma == std::string_view::npos)
                    break;
                from = comma + 1;
            }
            in_rule = true;
            declarations = 0;
            continue;
        }
        if (line == "}") {
            // A rule with no declaration left must be dropped whole, not written empty.
            require(declarations > 0);
            in_rule = false;
            continue;
        }
        require(line.starts_with("  ") && line.ends_with(';'));
        auto colon = line.find(": ");
        require(colon != std::string_view::npos);
        // For "  color: red;" the colon is at 7 and the size is 13, so the property is 5 bytes
        // from 2 and the value 3 bytes from 9. The indent and the final semicolon tested above
        // keep both lengths from wrapping below zero.
        auto property = line.substr(2, colon - 2);
        auto value = line.substr(colon + 2, line.size() - colon - 3);
        require(std::ranges::find(kavelu::themes::ThemeProperties, property) != kavelu::themes::ThemeProperties.end());
        require(!value.empty() && value.size() <= 300 && value.find_first_of("{};\\<") == std::string_view::npos);
        ++declarations;
    }
    require(!in_rule);
}

void check_manifest(std::string_view text)
{
    auto [theme, problems] = kavelu::themes::read_theme_manifest(text, std::string(Id));
    // A name is required even when the manifest as a whole is refused, since this runs ahead of
    // the test of theme.problem.
    require(!theme.name.empty() && kavelu::text::is_valid_utf8(theme.name));
    for (const auto& [name, value] : theme.tokens) {
        require(!name.empty() && name.size() <= 40);
        require(std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }));
        require(kavelu::themes::is_css_color(value));
    }
    for (const auto* family : { &theme.fonts.interface_font, &theme.fonts.writing, &theme.fonts.code })
        require(family->empty() || kavelu::themes::is_font_family_list(*family));
    // A problem with the whole manifest excludes partial results: no tokens and no separate list
    // of problems may come with it.
    if (theme.problem)
        require(theme.problem->key() == "backend.themeManifest" && theme.tokens.empty() && problems.empty());
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Takes the raw bytes, so the scoped sheet has to be UTF-8 even when the input is not.
    check_scoped(kavelu::themes::scope_theme_css(text, Id));
    // A manifest is read only once it is known to be UTF-8.
    if (kavelu::text::is_valid_utf8(text))
        check_manifest(text);
    return 0;
}
