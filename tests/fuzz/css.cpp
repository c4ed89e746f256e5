// Reads any text as CSS: the rule scanner, the flattening, the selector parser and
// matcher, the value operations and the cascade take it without crashing or looping,
// also on what the flattening writes.
// The input is cut at its first NUL byte: before it the style sheet (and selector
// text), after it an article fragment.
#include <cstdint>
#include <string>
#include <string_view>

#include "publish/dom.h"
#include "publish/inline/css_text.h"
#include "publish/inline/flatten.h"
#include "publish/inline/inliner.h"
#include "publish/inline/selector.h"
#include "publish/inline/values.h"

using namespace kavelu;
using namespace kavelu::publish;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t nul = input.find('\0');
    std::string_view css = input.substr(0, nul);
    std::string_view html = nul == std::string_view::npos ? std::string_view("<p class=a id=b><a href=x>y</a></p>") : input.substr(nul + 1);

    for (const CssItem& item : parse_css_rules(css))
        if (const CssRule* rule = std::get_if<CssRule>(&item)) {
            for (const auto& selector : expand_is_where(rule->selector)) {
                (void)rewrite_lang_pseudo(selector, "zh-CN");
                (void)strip_pseudo_classes(selector);
            }
        }

    FlattenedStylesheet flat = flatten_stylesheet(css, "en", html);
    (void)flatten_stylesheet(flat.css, "ar", html);

    ParsedDocument page = parse_html_document(html);
    SelectorTree tree(page.html, page.quirks);
    (void)count_selector_matches(tree, css.substr(0, 512));
    CssVariables variables { { "--a", std::string(css.substr(0, 64)) }, { "--b", "var(--a) var(--a)" } };
    std::string value(css.substr(0, 1024));
    (void)substitute_css_vars(value, variables, 0);
    (void)evaluate_css_value(value);
    (void)convert_css_length(value, 12, 12);
    (void)convert_em_units(value, 12, 12);

    StyleCascade(remove_css_comments(css), 1280).apply(page.html, page.quirks);
    Preset preset;
    (void)inline_stylesheet(html, flat.css, "en", preset);
    return 0;
}
