// The engine's selector engine and cascade on whole pages, for comparing with a
// browser:
//
//   kavelu-css match PAGE.html SELECTORS.txt
//       one line per line of SELECTORS.txt: the number of elements of the parsed page
//       the selector list matches, or "invalid" when it does not parse.
//   kavelu-css inline PAGE.html [WIDTH]
//       the page with every element's cascaded declarations in its `style` (rules of
//       its `style` elements and of its `<link rel=stylesheet>` files, and of the
//       `@media` blocks that hold for a screen WIDTH pixels wide, 1280 unless given),
//       everything else as it was.
//
// Linked style sheets are read only by relative paths, below or beside the page's
// folder as the page names them; an address with a scheme or an absolute path is
// not read.

#include <cctype>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "publish/dom.h"
#include "publish/dom_helpers.h"
#include "publish/inline/css_text.h"
#include "publish/inline/inliner.h"
#include "publish/inline/selector.h"

namespace {

namespace fs = std::filesystem;
using namespace kavelu::publish;

bool read_file(const fs::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool has_token(std::string_view list, std::string_view wanted)
{
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && std::isspace(static_cast<unsigned char>(list[i])))
            ++i;
        std::size_t start = i;
        while (i < list.size() && !std::isspace(static_cast<unsigned char>(list[i])))
            ++i;
        std::string token(list.substr(start, i - start));
        for (char& c : token)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (i > start && token == wanted)
            return true;
    }
    return false;
}

// A linked sheet's file: a relative reference without scheme, query or fragment.
std::optional<fs::path> linked_file(const fs::path& folder, std::string href)
{
    if (href.empty() || href[0] == '/' || href.find(':') != std::string::npos || href.starts_with("//"))
        return std::nullopt;
    href = href.substr(0, href.find_first_of("?#"));
    if (href.empty())
        return std::nullopt;
    return folder / href;
}

void collect_sheets(const DomElement& element, const fs::path& folder, std::string& css)
{
    if (element.name == "style") {
        for (const DomNode& child : element.children)
            if (const std::string* text = child.text()) {
                css += '\n';
                css += *text;
            }
        return;
    }
    if (element.name == "link") {
        const std::string* rel = attribute_value(element, "rel");
        const std::string* href = attribute_value(element, "href");
        if (rel && href && has_token(*rel, "stylesheet"))
            if (auto file = linked_file(folder, *href)) {
                std::string text;
                if (read_file(*file, text)) {
                    css += '\n';
                    css += text;
                }
            }
        return;
    }
    for (const DomNode& child : element.children)
        if (const DomElement* e = child.element())
            collect_sheets(*e, folder, css);
}

int usage()
{
    std::fprintf(stderr, "usage: kavelu-css match PAGE.html SELECTORS.txt | kavelu-css inline PAGE.html [WIDTH]\n");
    return 2;
}

}

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    std::string command = argv[1];
    fs::path page_path = argv[2];
    std::string html;
    if (!read_file(page_path, html)) {
        std::fprintf(stderr, "kavelu-css: cannot read %s\n", argv[2]);
        return 1;
    }
    ParsedDocument page = parse_html_document(html);
    if (command == "match" && argc == 4) {
        std::ifstream selectors(argv[3], std::ios::binary);
        if (!selectors) {
            std::fprintf(stderr, "kavelu-css: cannot read %s\n", argv[3]);
            return 1;
        }
        SelectorTree tree(page.html, page.quirks);
        std::string line, out;
        while (std::getline(selectors, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            auto count = count_selector_matches(tree, line);
            out += count ? std::to_string(*count) : "invalid";
            out += '\n';
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (command == "inline" && (argc == 3 || argc == 4)) {
        double width = argc == 4 ? std::stod(argv[3]) : 1280;
        std::string css;
        collect_sheets(page.html, page_path.parent_path(), css);
        StyleCascade(remove_css_comments(css), width).apply(page.html, page.quirks);
        std::string out = page.quirks ? "" : "<!DOCTYPE html>";
        write_nodes_html({ DomNode(std::move(page.html)) }, false, out);
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    return usage();
}
