// Takes any text in as a web page: the import ends with blocks or with the nesting
// limit, the blocks hold no raw HTML but highlights and no link with a scheme the sanitiser refuses,
// and they are always written as Markdown.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "conversion/html/html_import.h"
#include "conversion/model/to_markdown.h"
#include "html/sanitize.h"

#include "fuzz_checks.h"

using namespace kavelu;
using namespace kavelu::fuzzing;
using namespace kavelu::conversion;

namespace {

void check_links(const std::vector<ModelNode>& nodes)
{
    for (const auto& node : nodes) {
        // Highlights are the one markup the model keeps as inline HTML.
        bool highlight = node.is_leaf(markdown::EventKind::InlineHtml) && (node.text == "<mark>" || node.text == "</mark>");
        if ((!highlight && node.is_leaf(markdown::EventKind::InlineHtml)) || node.is_leaf(markdown::EventKind::Html)
            || node.is(TagKind::HtmlBlock))
            fault("raw HTML came through");
        if (!node.element)
            continue;
        if (node.is(TagKind::Link) && !html::is_safe_link(node.tag->dest_url))
            fault("an unsafe link survived the sanitiser");
        check_links(node.children);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<LocalizedMessage> warnings;
    auto model = import_html(text, warnings);
    if (!model) {
        const LocalizedMessage* message = model.error().message();
        if (!message || message->key() != "backend.limit")
            fault("an import failed with something other than the nesting limit");
        return 0;
    }
    check_links(*model);
    if (!model_to_markdown(*model))
        fault("an imported model cannot be written as Markdown");
    return 0;
}
