// Reads any text as a publish element tree: what the tree writes reads back as the
// same tree, the walks and the sanitiser of every built-in preset take it, and no
// script, event handler or script address survives the sanitiser.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html/sanitize.h"
#include "publish/dom.h"
#include "publish/dom_helpers.h"
#include "publish/preset.h"
#include "publish/sanitize.h"

using namespace kavelu;
using namespace kavelu::publish;

namespace {

[[noreturn]] void fault(const char* what, const std::string& a, const std::string& b)
{
    std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
    std::abort();
}

bool is_address(std::string_view name)
{
    for (std::string_view address : {"href", "src", "action", "formaction", "cite", "poster", "background", "data"})
        if (name == address)
            return true;
    return false;
}

bool is_script_scheme(std::string_view scheme) { return scheme == "javascript" || scheme == "vbscript"; }

bool holds_plaintext(std::vector<DomNode>& nodes)
{
    bool found = false;
    visit_elements(nodes, [&](DomElement& e) { found = found || e.name == "plaintext"; });
    return found;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto nodes = parse_html_fragment(text);
    // A `plaintext` element takes everything after it as its text, end tags included,
    // so no writing of a tree that holds one reads back as that tree.
    if (holds_plaintext(nodes))
        return 0;

    // A reading may repair the markup (misnested tables; a form whose end tag only
    // cleared the parser's form pointer holds a second form, which the next reading
    // drops, and that can take one reading per level); what the tree writes settles
    // within a few readings and then reads back as itself.
    std::string first = nodes_html(parse_html_fragment(nodes_html(nodes)));
    std::string second = nodes_html(parse_html_fragment(first));
    for (int reading = 0; reading < 3 && first != second; ++reading) {
        first = std::move(second);
        second = nodes_html(parse_html_fragment(first));
    }
    if (first != second)
        fault("the written tree does not read back as itself", first, second);

    (void)text_content(nodes);
    visit_elements(nodes, [](DomElement& e) {
        if (const std::string* style = attribute_value(e, "style"))
            set_style_declarations(e, parse_style_attribute(*style));
        (void)class_tokens(e);
    });
    for (const auto& preset : builtin_presets()) {
        auto clean = sanitize_for_preset(nodes, preset);
        std::string html = nodes_html(clean);
        auto reread = parse_html_fragment(html);
        visit_elements(reread, [&](DomElement& e) {
            if (e.name == "script")
                fault("a script survived", preset.id, html);
            for (const auto& a : e.attributes)
                if (a.name.size() >= 2 && (a.name[0] | 0x20) == 'o' && (a.name[1] | 0x20) == 'n')
                    fault("an event handler survived", preset.id, html);
                else if (is_address(a.name) && is_script_scheme(html::url_scheme(a.value)))
                    fault("a script address survived", preset.id, html);
        });
    }
    return 0;
}
