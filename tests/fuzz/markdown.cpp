// Parses any bytes with several option sets, renders them as HTML and Markdown, and
// checks the promises about event ranges.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "markdown/html_renderer.h"
#include "markdown/markdown_writer.h"
#include "markdown/parser.h"
#include "markdown/range_check.h"

using namespace kavelu::markdown;

// Runs the input through parsing, the range check, HTML rendering and Markdown writing once per
// option set, then parses the written Markdown again with the same options.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr Option sets[] = {Option::None, all_options,
                               Option::Tables | Option::Footnotes | Option::Strikethrough | Option::TaskLists};
    for (auto options : sets) {
        auto parsed = parse_events(text, options);
        // The ranges are checked before the events reach the renderer and the writer, so a broken
        // range is reported with its option set rather than as a later failure.
        if (auto fault = find_range_fault(text, parsed.events)) {
            std::fprintf(stderr, "range fault with options %u: %s\n", unsigned(options), fault->c_str());
            std::abort();
        }
        std::string html;
        HtmlRenderer renderer(html);
        for (const auto& e : parsed.events)
            renderer.feed(e);
        renderer.finish();
        auto written = write_markdown(parsed.events);
        // The second parse is not compared with the first; it just has to finish.
        auto reparsed = parse_events(written, options);
        (void)reparsed;
    }
    return 0;
}
