/*
 * Reads HTML text into model nodes. The text is parsed and sanitised into a tree, and a reader
 * then walks that tree with two mutually dependent sets of methods: block methods, which hand
 * anything they do not know to the inline ones, and inline methods, which flatten blocks met
 * inside a line. Block reading may leave loose inline nodes between blocks, so its callers wrap
 * these into paragraphs afterwards. White space is collapsed per text node first and trimmed at
 * the block edges last, once the paragraphs exist.
 */
#include "conversion/model/import_html.h"

#include <charconv>

#include "conversion/model/walkers.h"
#include "html/dom.h"
#include "html/sanitize.h"

namespace kavelu::conversion {

namespace {

using html::Node;

// Only ASCII white space counts, so a no-break space is kept as text by the collapsing.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Runs of HTML white space read as one space, as a browser sets them.
std::string collapse_space(std::string_view s)
{
    // "a \n\tb" becomes "a b". A run at either end also leaves one space, because it may separate
    // this text from a neighbouring element.
    std::string out;
    out.reserve(s.size());
    bool space = false;
    for (char c : s) {
        if (is_space(c)) {
            if (!space)
                out += ' ';
            space = true;
        } else {
            out += c;
            space = false;
        }
    }
    return out;
}

// Gathers the text of the whole subtree in document order, with its white space untouched, as code
// blocks need.
void text_content(const Node& n, std::string& out)
{
    if (n.kind == Node::Kind::Text)
        out += n.text;
    for (const auto& c : n.children)
        text_content(c, out);
}

// A missing attribute and an empty one look the same to the caller; where the difference matters,
// the code asks n.attribute itself.
std::string attribute_or(const Node& n, std::string_view name)
{
    const std::string* v = n.attribute(name);
    return v ? *v : std::string();
}

bool is_checkbox(const Node& n)
{
    return n.is_element("input") && n.attribute("type");
}

// Holds no state. The methods append to the caller's list and call one another as deep as the tree
// goes.
struct Reader {
    void inlines(const std::vector<Node>& nodes, std::vector<ModelNode>& out);
    void inline_node(const Node& n, std::vector<ModelNode>& out);
    void blocks(const std::vector<Node>& nodes, std::vector<ModelNode>& out);
    void block_node(const Node& n, std::vector<ModelNode>& out);
    ModelNode list(const Node& n);
    ModelNode table(const Node& n);
    ModelNode code_block(const Node& n);
};

ModelNode element(TagKind kind, std::vector<ModelNode> children = {})
{
    return ModelNode::make(kind, std::move(children));
}

void Reader::inlines(const std::vector<Node>& nodes, std::vector<ModelNode>& out)
{
    for (const auto& n : nodes)
        inline_node(n, out);
}

void Reader::inline_node(const Node& n, std::vector<ModelNode>& out)
{
    if (n.kind == Node::Kind::Text) {
        // White space between two tags comes out as " ", not as nothing, so the words around it
        // stay apart.
        std::string text = collapse_space(n.text);
        if (!text.empty())
            out.push_back(ModelNode::text_leaf(std::move(text)));
        return;
    }
    if (n.kind != Node::Kind::Element)
        return;
    const std::string& name = n.name;
    // An element that yields no content, such as an empty em, leaves no node behind.
    auto wrap = [&](TagKind kind) {
        std::vector<ModelNode> children;
        inlines(n.children, children);
        if (!children.empty())
            out.push_back(element(kind, std::move(children)));
    };
    if (name == "em" || name == "i")
        wrap(TagKind::Emphasis);
    else if (name == "strong" || name == "b")
        wrap(TagKind::Strong);
    else if (name == "del" || name == "s" || name == "strike")
        wrap(TagKind::Strikethrough);
    else if (name == "sup")
        wrap(TagKind::Superscript);
    else if (name == "sub")
        wrap(TagKind::Subscript);
    else if (name == "code" || name == "kbd" || name == "samp") {
        // Markup inside inline code is dropped and only its text kept, with line breaks collapsed
        // to spaces.
        std::string text;
        text_content(n, text);
        out.push_back(ModelNode::leaf(EventKind::Code, collapse_space(text)));
    } else if (name == "br")
        out.push_back(ModelNode::leaf(EventKind::HardBreak));
    else if (name == "mark") {
        // A highlight is a pair of inline HTML leaves among the siblings, the same shape
        // convert_highlight_marks produces, so its content is spliced in rather than nested.
        std::vector<ModelNode> children;
        inlines(n.children, children);
        if (children.empty())
            return;
        out.push_back(ModelNode::leaf(EventKind::InlineHtml, "<mark>"));
        for (auto& c : children)
            out.push_back(std::move(c));
        out.push_back(ModelNode::leaf(EventKind::InlineHtml, "</mark>"));
    } else if (name == "a" && n.attribute("href")) {
        // An anchor without href does not come here: the last branch keeps just its content.
        // Unlike emphasis, a link is kept even when it has no content.
        ModelTag tag;
        tag.kind = TagKind::Link;
        tag.dest_url = attribute_or(n, "href");
        tag.title = attribute_or(n, "title");
        std::vector<ModelNode> children;
        inlines(n.children, children);
        out.push_back(ModelNode::make(std::move(tag), std::move(children)));
    } else if (name == "img") {
        // Without a source there is no image, and its alternative text goes too.
        if (!n.attribute("src"))
            return;
        ModelTag tag;
        tag.kind = TagKind::Image;
        tag.dest_url = attribute_or(n, "src");
        tag.title = attribute_or(n, "title");
        // The alternative text becomes the image's child, and an empty one gives no child.
        std::vector<ModelNode> children;
        if (std::string alt = attribute_or(n, "alt"); !alt.empty())
            children.push_back(ModelNode::text_leaf(std::move(alt)));
        out.push_back(ModelNode::make(std::move(tag), std::move(children)));
    } else if (is_checkbox(n)) {
        ModelNode marker = ModelNode::leaf(EventKind::TaskListMarker);
        // The presence of the attribute decides, whatever its value.
        marker.checked = n.attribute("checked") != nullptr;
        out.push_back(std::move(marker));
    } else if (name == "hr" || name == "input") {
        // A rule inside a line is dropped; one met among blocks was already taken by block_node.
        return;
    } else {
        // Blocks met inside a line give their text inline; spans and the like are
        // only their content.
        inlines(n.children, out);
    }
}

ModelNode Reader::code_block(const Node& n)
{
    ModelTag tag;
    tag.kind = TagKind::CodeBlock;
    tag.fenced = true;
    for (const auto& c : n.children) {
        if (!c.is_element("code"))
            continue;
        std::string classes = attribute_or(c, "class");
        size_t at = classes.find("language-");
        // For the class "hl language-cpp x" the prefix starts at 3 and the next space is at 15, so
        // 3 characters from 12 on are taken: "cpp".
        if (at != std::string::npos) {
            size_t end = classes.find_first_of(" \t\n", at);
            tag.info = classes.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
        }
    }
    // The text comes from the whole pre element, so one without a code child works too, just with
    // no language.
    std::string text;
    text_content(n, text);
    // Non-empty code ends in a line feed; one that is already there is not doubled.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    std::vector<ModelNode> children;
    if (!text.empty())
        children.push_back(ModelNode::text_leaf(std::move(text)));
    return ModelNode::make(std::move(tag), std::move(children));
}

ModelNode Reader::list(const Node& n)
{
    ModelTag tag;
    tag.kind = TagKind::List;
    if (n.name == "ol") {
        uint64_t start = 1;
        if (const std::string* s = n.attribute("start")) {
            // The whole value must be a number of at most 999999999. "7" gives 7, while "7a", "-2"
            // and a number too large for the type all leave the start at 1.
            uint64_t v = 0;
            auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
            if (ec == std::errc() && p == s->data() + s->size() && v <= 999999999)
                start = v;
        }
        // Only an ordered list sets a start; for ul it keeps its default.
        tag.start = start;
    }
    ModelNode out = ModelNode::make(std::move(tag));
    for (const auto& c : n.children) {
        if (!c.is_element("li"))
            continue;
        std::vector<ModelNode> children;
        // Only the item's direct children are examined: one block among them switches the whole
        // item to block reading.
        bool has_block = false;
        for (const auto& g : c.children)
            if (g.kind == Node::Kind::Element
                && (g.name == "p" || g.name == "ul" || g.name == "ol" || g.name == "pre" || g.name == "blockquote"
                    || g.name == "table" || g.name == "div" || (g.name.size() == 2 && g.name[0] == 'h' && g.name[1] >= '1' && g.name[1] <= '6')))
                has_block = true;
        if (has_block) {
            // Text beside a nested list is loose here, and the wrapping makes it a paragraph next
            // to the list.
            std::vector<ModelNode> mixed;
            for (const auto& g : c.children)
                block_node(g, mixed);
            children = wrap_loose_inlines(std::move(mixed));
        } else {
            inlines(c.children, children);
            // Drops the blank leaves left by line breaks before the item's closing tag. Blank
            // leaves at the front are removed later by trim_paragraphs.
            while (!children.empty() && children.back().is_leaf(EventKind::Text)
                   && trim_unicode_space(children.back().text).empty())
                children.pop_back();
        }
        out.children.push_back(element(TagKind::Item, std::move(children)));
    }
    return out;
}

// Reads the align attribute alone, ignoring ASCII letter case; other values, such as "justify",
// give None.
Alignment cell_alignment(const Node& cell)
{
    std::string align = attribute_or(cell, "align");
    for (char& ch : align)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    if (align == "left")
        return Alignment::Left;
    if (align == "center")
        return Alignment::Center;
    if (align == "right")
        return Alignment::Right;
    return Alignment::None;
}

// Goes into table sections but never into rows, so the rows of a table nested in a cell are not
// mixed in. The pointers refer to the parsed tree, which must outlive the list.
void collect_rows(const Node& n, std::vector<std::pair<const Node*, bool>>& rows, bool head)
{
    for (const auto& c : n.children) {
        if (c.is_element("tr"))
            rows.push_back({ &c, head });
        else if (c.is_element("thead"))
            collect_rows(c, rows, true);
        else if (c.is_element("tbody") || c.is_element("tfoot"))
            collect_rows(c, rows, false);
    }
}

ModelNode Reader::table(const Node& n)
{
    std::vector<std::pair<const Node*, bool>> rows;
    collect_rows(n, rows, false);
    ModelTag tag;
    tag.kind = TagKind::Table;
    ModelNode out = ModelNode::make(std::move(tag));
    if (rows.empty())
        return out;
    auto cells_of = [&](const Node& row) {
        std::vector<const Node*> cells;
        for (const auto& c : row.children)
            if (c.is_element("td") || c.is_element("th"))
                cells.push_back(&c);
        return cells;
    };
    auto header = cells_of(*rows.front().first);
    // A first row without cells still gives one column, so a table with rows never has zero
    // columns.
    size_t columns = std::max<size_t>(1, header.size());
    // Alignment comes from the first row's cells only and has one entry per column.
    for (size_t i = 0; i < columns; ++i)
        out.tag->alignments.push_back(i < header.size() ? cell_alignment(*header[i]) : Alignment::None);
    // The first row collected becomes the head, whichever section it stood in.
    for (size_t r = 0; r < rows.size(); ++r) {
        auto cells = cells_of(*rows[r].first);
        ModelNode row = element(r == 0 ? TagKind::TableHead : TagKind::TableRow);
        // Every row of a pipe table has the header's number of cells.
        for (size_t i = 0; i < columns; ++i) {
            // With a header of three cells, a row of one gets two empty cells. Blocks inside a
            // cell are flattened to inline content.
            std::vector<ModelNode> content;
            if (i < cells.size())
                inlines(cells[i]->children, content);
            row.children.push_back(element(TagKind::TableCell, std::move(content)));
        }
        out.children.push_back(std::move(row));
    }
    return out;
}

void Reader::block_node(const Node& n, std::vector<ModelNode>& out)
{
    // Text between blocks is added as a loose inline leaf, which the caller has to wrap.
    if (n.kind != Node::Kind::Element) {
        inline_node(n, out);
        return;
    }
    const std::string& name = n.name;
    if (name == "p") {
        std::vector<ModelNode> children;
        inlines(n.children, children);
        if (!trim_unicode_space(markdown_inline_text(children)).empty() || !children.empty())
            out.push_back(element(TagKind::Paragraph, std::move(children)));
    } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        ModelTag tag;
        tag.kind = TagKind::Heading;
        // The test above admits only "h1" to "h6", so the digit gives a level from 1 to 6.
        tag.level = uint8_t(name[1] - '0');
        std::vector<ModelNode> children;
        inlines(n.children, children);
        out.push_back(ModelNode::make(std::move(tag), std::move(children)));
    } else if (name == "blockquote") {
        std::vector<ModelNode> mixed;
        blocks(n.children, mixed);
        out.push_back(element(TagKind::BlockQuote, wrap_loose_inlines(std::move(mixed))));
    } else if (name == "pre") {
        out.push_back(code_block(n));
    } else if (name == "ul" || name == "ol") {
        out.push_back(list(n));
    } else if (name == "table") {
        out.push_back(table(n));
    } else if (name == "hr") {
        out.push_back(ModelNode::leaf(EventKind::Rule));
    } else if (name == "div" || name == "section" || name == "article" || name == "header" || name == "footer"
               || name == "main" || name == "nav" || name == "aside" || name == "center" || name == "figure"
               || name == "details" || name == "dl" || name == "dd" || name == "dt" || name == "summary"
               || name == "figcaption" || name == "caption") {
        // Sectioning gives no block of its own; a run of text in it is a paragraph.
        std::vector<ModelNode> mixed;
        // The wrapping happens per section, so loose text on either side of its edge does not run
        // together into one paragraph.
        blocks(n.children, mixed);
        for (auto& b : wrap_loose_inlines(std::move(mixed)))
            out.push_back(std::move(b));
    } else {
        // Inline elements and unknown names end here, loose like bare text.
        inline_node(n, out);
    }
}

void Reader::blocks(const std::vector<Node>& nodes, std::vector<ModelNode>& out)
{
    for (const auto& n : nodes)
        block_node(n, out);
}

// A paragraph read from HTML does not begin or end with the white space that stood
// between its tags.
void trim_paragraphs(std::vector<ModelNode>& nodes)
{
    for (auto& n : nodes) {
        if (!n.element)
            continue;
        // Nested blocks are trimmed by their own kind. Code block text is in none of the kinds
        // below, so its indentation survives.
        trim_paragraphs(n.children);
        if (n.tag->kind != TagKind::Paragraph && n.tag->kind != TagKind::Item && n.tag->kind != TagKind::TableCell
            && n.tag->kind != TagKind::Heading)
            continue;
        auto& c = n.children;
        // Testing for ' ' is enough, since collapse_space leaves no other HTML white space. Blank
        // leaves go first, so the leaf that ends up at the edge has a character to keep.
        while (!c.empty() && c.front().is_leaf(EventKind::Text) && c.front().text.find_first_not_of(' ') == std::string::npos)
            c.erase(c.begin());
        while (!c.empty() && c.back().is_leaf(EventKind::Text) && c.back().text.find_first_not_of(' ') == std::string::npos)
            c.pop_back();
        // After the loops an edge text leaf holds more than spaces, so the search finds a
        // position. A single leaf is both front and back: " a " becomes "a".
        if (!c.empty() && c.front().is_leaf(EventKind::Text))
            c.front().text.erase(0, c.front().text.find_first_not_of(' '));
        if (!c.empty() && c.back().is_leaf(EventKind::Text))
            c.back().text.erase(c.back().text.find_last_not_of(' ') + 1);
    }
}

Result<std::vector<Node>> sanitized_body(std::string_view text)
{
    // A parse error goes straight back to the caller; otherwise the reader gets the body only
    // after sanitising.
    html::Document doc = TRY(html::parse_html(text));
    html::sanitize(doc.body, html::Profile::Html);
    return std::move(doc.body);
}

}

Result<std::vector<ModelNode>> import_html(std::string_view text, std::vector<LocalizedMessage>&)
{
    auto body = TRY(sanitized_body(text));
    Reader reader;
    std::vector<ModelNode> mixed;
    reader.blocks(body, mixed);
    // Wrapping comes before trimming, because loose text has no paragraph to be trimmed in until
    // then.
    auto blocks = wrap_loose_inlines(std::move(mixed));
    trim_paragraphs(blocks);
    return blocks;
}

Result<std::vector<ModelNode>> import_inline_html(std::string_view text, std::vector<LocalizedMessage>&)
{
    auto body = TRY(sanitized_body(text));
    // Starts with the inline methods, so a paragraph or heading in the fragment gives only its
    // content.
    Reader reader;
    std::vector<ModelNode> out;
    reader.inlines(body, out);
    // A lone fragment's white space is not text of the line.
    std::vector<ModelNode> kept;
    // Moving nodes out does not change the size of the list, so the test for a lone blank holds
    // throughout the loop. A blank beside other nodes is kept.
    for (auto& n : out)
        if (!(n.is_leaf(EventKind::Text) && n.text == " " && out.size() == 1))
            kept.push_back(std::move(n));
    return kept;
}

}
