// Writes any Markdown as the standalone page, after the body passes: the page is
// written whenever the model parsed, its skeleton stands, and it never carries a
// script element, not even when a formula's rendering from the front end is hostile.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "conversion/html/body_passes.h"
#include "conversion/html/page.h"
#include "conversion/model/parse_model.h"

#include "fuzz_checks.h"

using namespace kavelu;
using namespace kavelu::fuzzing;
using namespace kavelu::conversion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(text, warnings);
    if (!model)
        return 0;
    // The input doubles as every formula's rendering, as a hostile front end might send it.
    std::vector<records::Formula> formulas;
    for (auto tex : { "x", "y" })
        formulas.push_back({ tex, false, std::string(text) });
    substitute_math(*model, formulas);
    render_alerts(*model, {});
    render_footnotes(*model, "Notes");
    drop_unsafe_links(*model);
    auto page = render_html_document(*model, {}, 2, true, "", "en");
    if (!page.starts_with("<!doctype html><html lang=\"en\">") || !page.ends_with("</article></body></html>"))
        fault("the page skeleton is broken");
    if (page.find("<script") != std::string::npos)
        fault("the page carries a script element");
    return 0;
}
