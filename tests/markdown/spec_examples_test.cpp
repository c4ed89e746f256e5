/*
 * Renders the examples of the CommonMark specification with no options set and compares each with
 * the reference HTML, both sides normalised first. Mismatches are gathered while the loop runs on,
 * so a single run gives the pass count and the differing output.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "markdown/html_renderer.h"
#include "markdown/parser.h"
#include "markdown/support/spec_examples.h"

namespace kavelu::markdown {
namespace {

TEST(CommonMarkSpec, EveryExampleRendersAsTheReference)
{
    auto examples = load_spec_examples();
    ASSERT_FALSE(examples.empty()) << "spec.txt not found; run scripts/setup";
    size_t passed = 0;
    std::vector<std::string> failures;
    for (const auto& ex : examples) {
        auto html = render_html(ex.markdown, Option::None);
        if (normalize_html(html) == normalize_html(ex.html))
            ++passed;
        else
            failures.push_back("example " + std::to_string(ex.number) + " (" + ex.section + ")\n--- markdown\n" + ex.markdown
                               + "--- expected\n" + ex.html + "--- got\n" + html);
    }
    std::printf("CommonMark spec examples: %zu of %zu pass\n", passed, examples.size());
    // Limits only what is printed; the comparison of counts below fails for mismatches past the
    // 400th too.
    for (size_t i = 0; i < failures.size() && i < 400; ++i)
        ADD_FAILURE() << failures[i];
    EXPECT_EQ(passed, examples.size());
}

}
}
