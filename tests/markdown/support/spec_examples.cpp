/*
 * Cuts the specification's text into numbered examples with a small line-driven state machine, and
 * strips white space from HTML where it lies between tags, so that a rendering can be compared
 * with the reference text.
 */
#include "markdown/support/spec_examples.h"

#include <fstream>
#include <sstream>

namespace kavelu::markdown {

std::vector<SpecExample> load_spec_examples()
{
    std::ifstream in(std::string(KAVELU_SOURCE_DIR) + "/ui/node_modules/commonmark-spec/spec.txt", std::ios::binary);
    std::vector<SpecExample> examples;
    if (!in)
        return examples;
    const std::string fence(32, '`');
    std::string line, section;
    // 0 is the prose between examples, 1 an example's Markdown, 2 its HTML. A line holding just a
    // dot leads from 1 to 2, the bare fence from 2 back to 0.
    int state = 0;
    SpecExample current;
    int number = 0;
    auto tabs = [](std::string s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            // The specification shows a tab as an arrow of three UTF-8 bytes; two are skipped here
            // and the third by the loop.
            if (s.compare(i, 3, "\xe2\x86\x92") == 0) {
                out += '\t';
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    while (std::getline(in, line)) {
        if (state == 0) {
            if (line.rfind(fence + " example", 0) == 0) {
                state = 1;
                current = {};
                current.number = ++number;
                current.section = section;
            } else if (line.rfind("#", 0) == 0) {
                size_t p = line.find_first_not_of('#');
                if (p != std::string::npos && p < line.size() && line[p] == ' ')
                    section = line.substr(p + 1);
            }
        } else if (state == 1) {
            if (line == ".")
                state = 2;
            else
                current.markdown += tabs(line) + "\n";
        } else {
            if (line == fence) {
                state = 0;
                examples.push_back(current);
            } else {
                current.html += tabs(line) + "\n";
            }
        }
    }
    return examples;
}

// A run of spaces and newlines goes only if both its sides are a tag or an end of the text:
// "</p>\n<p>" loses its newline, "a <em>" keeps its space. Inside pre nothing is dropped.
std::string normalize_html(std::string_view html)
{
    std::string out;
    size_t i = 0;
    bool in_pre = false;
    while (i < html.size()) {
        if (!in_pre && (html[i] == '\n' || html[i] == ' ')) {
            size_t j = i;
            while (j < html.size() && (html[j] == '\n' || html[j] == ' '))
                ++j;
            bool before_tag = j == html.size() || html[j] == '<';
            bool after_tag = out.empty() || out.back() == '>';
            if (!(before_tag && after_tag))
                out.append(html.substr(i, j - i));
            i = j;
            continue;
        }
        if (html.compare(i, 4, "<pre") == 0)
            in_pre = true;
        if (html.compare(i, 6, "</pre>") == 0)
            in_pre = false;
        out += html[i++];
    }
    return out;
}

}
