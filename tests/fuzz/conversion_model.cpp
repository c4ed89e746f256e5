// Reads any bytes into the conversion model and writes it back: the parse either
// succeeds or fails with the nesting error, a parsed model never nests Markdown deeper
// than the limit allows, and the writer always places every event of a parsed model.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "conversion/model/footnotes.h"
#include "conversion/model/parse_model.h"
#include "conversion/model/table_of_contents.h"
#include "conversion/model/to_markdown.h"

#include "fuzz_checks.h"

using namespace kavelu;
using namespace kavelu::fuzzing;
using namespace kavelu::conversion;

namespace {

// The depth of elements below `nodes`, not counting what the HTML sanitiser made
// (inside HTML blocks), which has a limit of its own.
size_t markdown_depth(const std::vector<ModelNode>& nodes)
{
    size_t deepest = 0;
    for (const auto& n : nodes)
        if (n.element && !n.is(TagKind::HtmlBlock))
            deepest = std::max(deepest, 1 + markdown_depth(n.children));
    return deepest;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(text, warnings);
    if (!model) {
        const LocalizedMessage* m = model.error().message();
        if (!m || m->key() != "backend.limit")
            fault("the parse failed with an error other than the nesting limit");
        return 0;
    }
    if (markdown_depth(*model) > model_depth_limit - 1)
        fault("a parsed model nests deeper than the limit");
    auto written = model_to_markdown(*model);
    if (!written)
        fault("the writer refused a parsed model");
    if (written->empty() || written->back() != '\n')
        fault("written Markdown does not end with a line feed");
    insert_table_of_contents(*model, size % 2 == 0);
    auto notes = number_footnotes(*model);
    append_notes_section(*model, "Notes", std::move(notes));
    if (!model_to_markdown(*model))
        fault("the writer refused a model after the contents and notes passes");
    return 0;
}
