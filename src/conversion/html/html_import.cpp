/*
 * Turns HTML text into model nodes that keep to Markdown's block and inline shapes. The text is
 * parsed, cut down by the sanitiser for the caller's profile, hung under an artificial root and
 * walked by html_to_model, which converts an element's children before the element itself. On the
 * way up, inline_only, fit_blocks and fit_items decide what may stand at each level, so a parent
 * receives children already in shape. White space is settled only after the walk, by
 * collapse_space and, for whole blocks, tidy_blocks. Warnings go into one list handed down through
 * the walk, while a failure ends the import at once.
 */
#include "conversion/html/html_import.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "base/ascii.h"
#include "conversion/model/import_tidy.h"
#include "conversion/model/parse_model.h"
#include "conversion/model/walkers.h"
#include "html/sanitize.h"

namespace kavelu::conversion {

namespace {

using html::Node;

// A Markdown list number has at most nine digits.
constexpr std::uint64_t ListStartLimit = 999999999;

// Serves both a refusal by the parser and html_to_model's own check, so callers see the same error
// whichever limit was met first.
Error depth_error()
{
    return Error::localized(LocalizedMessage("backend.limit")
                                .message_with_label("subject", "backend.depth")
                                .message_with_str("limit", std::to_string(model_depth_limit)));
}

// Only these five ASCII characters count. A no-break space is not among them, so it survives
// collapsing and keeps an otherwise blank text from being skipped.
bool is_html_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Empty text passes too, as it has no character to refuse.
bool only_html_space(std::string_view text)
{
    for (char c : text)
        if (!is_html_space(c))
            return false;
    return true;
}

// Among leaves only a rule and raw block HTML are blocks; text, code, breaks, task markers and
// inline HTML belong to a line. For elements the tag decides, so an element node must have its tag
// set before it comes here.
bool is_block(const ModelNode& node)
{
    if (!node.element)
        return node.kind == EventKind::Rule || node.kind == EventKind::Html;
    return !is_inline_tag(node.tag->kind);
}

// Appends in document order without clearing `out`, and drops the markup: a keyword wrapped in a
// span inside `pre` gives just its letters.
void text_content(const Node& node, std::string& out)
{
    if (node.kind == Node::Kind::Text)
        out += node.text;
    for (const auto& child : node.children)
        text_content(child, out);
}

// Searches depth first, so a row inside `thead` or `tbody` is found as well as one directly under
// the table. The pointer leads into the given tree and lasts only as long as that does.
const Node* first_row(const Node& node)
{
    for (const auto& child : node.children) {
        if (child.is_element("tr"))
            return &child;
        if (const Node* found = first_row(child))
            return found;
    }
    return nullptr;
}

// Case does not matter: "CENTER" gives Center. A missing attribute or another value, such as
// "justify", gives None.
Alignment alignment_of(const Node& cell)
{
    std::string align = ascii_lower(attribute_or_empty(cell, "align"));
    if (align == "left")
        return Alignment::Left;
    if (align == "center")
        return Alignment::Center;
    if (align == "right")
        return Alignment::Right;
    return Alignment::None;
}

// The whole attribute must be a number. "7" and "+7" give 7 and "0" gives 0, while "-3", "12a", "
// 5", a lone "+", an overflowing number and 1000000000 all fall back to 1.
std::uint64_t list_start(const Node& list)
{
    std::string_view start = list.attribute("start") ? std::string_view(*list.attribute("start")) : std::string_view();
    if (start.starts_with('+'))
        start.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(start.data(), start.data() + start.size(), value);
    if (start.empty() || ec != std::errc() || end != start.data() + start.size() || value > ListStartLimit)
        return 1;
    return value;
}

// Inline content for a place that holds a line of text: each block gives its own
// content inline, set off from what stands beside it by a space; a rule gives nothing.
std::vector<ModelNode> inline_only(std::vector<ModelNode> nodes)
{
    std::vector<ModelNode> out;
    // The space before a block is added when the block is met, the one after it only when inline
    // content follows. Text "a", paragraph "b", text "c" become "a", " ", "b", " ", "c"; with "c"
    // also a paragraph there is still one space between, and nothing trails at the end.
    bool after_block = false;
    for (auto& node : nodes) {
        if (!is_block(node)) {
            if (after_block)
                out.push_back(ModelNode::text_leaf(" "));
            after_block = false;
            out.push_back(std::move(node));
            continue;
        }
        std::vector<ModelNode> pieces;
        if (node.is(TagKind::CodeBlock)) {
            // A code block shrinks to one inline code leaf. Its closing line ends go here, and the
            // inner ones become spaces later in collapse_space.
            std::string code = markdown_inline_text(node.children);
            while (!code.empty() && code.back() == '\n')
                code.pop_back();
            if (!code.empty())
                pieces.push_back(ModelNode::leaf(EventKind::Code, std::move(code)));
        } else if (node.element) {
            pieces = inline_only(std::move(node.children));
        }
        // Rules, raw HTML blocks and empty blocks end here before any state changes, so they leave
        // no stray space behind.
        if (pieces.empty())
            continue;
        if (!out.empty())
            out.push_back(ModelNode::text_leaf(" "));
        for (auto& piece : pieces)
            out.push_back(std::move(piece));
        after_block = true;
    }
    return out;
}

// Links never hold links: an inner one gives its content.
void unlink(std::vector<ModelNode>& nodes)
{
    std::vector<ModelNode> out;
    for (auto& node : nodes) {
        // Children are cleared first, so whatever is lifted out of a link below is already free of
        // links, however deeply they were nested.
        if (node.element)
            unlink(node.children);
        if (node.is(TagKind::Link)) {
            for (auto& child : node.children)
                out.push_back(std::move(child));
            continue;
        }
        out.push_back(std::move(node));
    }
    nodes = std::move(out);
}

// Blocks for a place that holds blocks: list items standing alone gathered into a
// bullet list, table parts standing alone into a paragraph of their text, loose
// inline runs into paragraphs.
std::vector<ModelNode> fit_items(std::vector<ModelNode> nodes);

std::vector<ModelNode> fit_blocks(std::vector<ModelNode> nodes)
{
    std::vector<ModelNode> out;
    // Positions in `out` of the lists made here; indexes stay valid when `out` grows and moves its
    // nodes, which pointers would not.
    std::vector<std::size_t> gathered;
    for (auto& node : nodes) {
        if (node.is(TagKind::Item)) {
            // A new list starts unless the last node of `out` is itself a gathered list. Item,
            // item, quote, item therefore give a list of two, the quote, and a list of one.
            if (gathered.empty() || gathered.back() + 1 != out.size()) {
                gathered.push_back(out.size());
                out.push_back(ModelNode::make(TagKind::List));
            }
            out.back().children.push_back(std::move(node));
        } else if (node.is(TagKind::TableHead) || node.is(TagKind::TableRow) || node.is(TagKind::TableCell)) {
            std::vector<ModelNode> one;
            one.push_back(std::move(node));
            auto content = inline_only(std::move(one));
            if (!content.empty())
                out.push_back(ModelNode::make(TagKind::Paragraph, std::move(content)));
        } else {
            out.push_back(std::move(node));
        }
    }
    // A gathered list is fitted as the list of a page would be.
    for (std::size_t at : gathered)
        out[at].children = fit_items(std::move(out[at].children));
    return wrap_loose_inlines(std::move(out));
}

// A tight item is a line of inline content followed by nothing but nested lists. Text then a list
// is tight, and so is white space after that list; a paragraph, a quote or further text after the
// list makes the item loose.
bool tight_item(const std::vector<ModelNode>& children)
{
    bool after_block = false;
    for (const auto& node : children) {
        if (node.is(TagKind::Paragraph))
            return false;
        if (is_block(node) && !node.is(TagKind::List)) {
            return false;
        } else if (is_block(node)) {
            after_block = true;
        } else if (after_block && !(node.is_leaf(EventKind::Text) && only_html_space(node.text))) {
            return false;
        }
    }
    return true;
}

// A list holds items only: what stands between them joins the item before it.
std::vector<ModelNode> fit_items(std::vector<ModelNode> nodes)
{
    std::vector<ModelNode> items;
    for (auto& node : nodes) {
        if (node.is(TagKind::Item)) {
            items.push_back(std::move(node));
            continue;
        }
        // The indentation between `li` elements arrives as text and must not end up inside the
        // item before it.
        if (node.is_leaf(EventKind::Text) && only_html_space(node.text))
            continue;
        // Content ahead of the first item has no item to join, so it gets one of its own.
        if (items.empty())
            items.push_back(ModelNode::make(TagKind::Item));
        items.back().children.push_back(std::move(node));
    }
    // Markdown keeps a list tight only while each item holds one line of text at most,
    // ahead of its blocks; otherwise every item's text stands in paragraphs.
    bool loose = false;
    // One loose item loosens the whole list, which is why fitting waits until all the items are
    // gathered.
    for (const auto& item : items)
        loose = loose || !tight_item(item.children);
    for (auto& item : items) {
        if (loose) {
            item.children = fit_blocks(std::move(item.children));
            continue;
        }
        // In a tight list the leading line stays bare, without a paragraph around it; only what
        // follows from the first block on is fitted as blocks.
        auto first_block = std::find_if(item.children.begin(), item.children.end(), is_block);
        if (first_block == item.children.end())
            continue;
        // The nodes are moved out before the emptied range is erased; the other way round their
        // content would be lost.
        std::vector<ModelNode> blocks(std::make_move_iterator(first_block), std::make_move_iterator(item.children.end()));
        item.children.erase(first_block, item.children.end());
        for (auto& block : fit_blocks(std::move(blocks)))
            item.children.push_back(std::move(block));
    }
    return items;
}

// Works from the parsed element instead of converted children, so line ends and indentation inside
// `pre` reach the model untouched.
ModelNode code_block(const Node& pre)
{
    ModelTag tag;
    tag.kind = TagKind::CodeBlock;
    tag.fenced = true;
    for (const auto& child : pre.children) {
        if (!child.is_element("code"))
            continue;
        std::string classes = attribute_or_empty(child, "class");
        // The class has to begin with the prefix, nine characters long: "language-cpp" gives
        // "cpp".
        if (classes.size() >= 9 && classes.starts_with("language-"))
            tag.info = classes.substr(9);
        // Only the first `code` child is asked for a language, even when it has no class.
        break;
    }
    std::string text;
    text_content(pre, text);
    // A code block's text ends its last line.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    std::vector<ModelNode> children;
    if (!text.empty())
        children.push_back(ModelNode::text_leaf(std::move(text)));
    return ModelNode::make(std::move(tag), std::move(children));
}

void table(const Node& element, std::vector<ModelNode> children, std::vector<ModelNode>& out,
           std::vector<LocalizedMessage>& warnings)
{
    // Rows from `thead` and `tbody` are already among the children, since those elements pass
    // their content up. Anything that is not a row, such as caption text, is dropped here.
    auto rows = collect_import_nodes(std::move(children));
    // Without a first row that has cells there is no column count to square the others to, so the
    // table gives nothing.
    if (rows.empty() || rows.front().children.empty())
        return;
    std::size_t columns = rows.front().children.size();
    ModelTag tag;
    tag.kind = TagKind::Table;
    // Alignment is read from the parsed element because the model's cells no longer carry the
    // attribute. The resize below fills missing entries with None, so there is one entry for each
    // column.
    if (const Node* row = first_row(element))
        for (const auto& cell : row->children)
            if (cell.is_element("td") || cell.is_element("th"))
                tag.alignments.push_back(alignment_of(cell));
    tag.alignments.resize(columns, Alignment::None);
    // The first row becomes the head even when it is made of `td` cells.
    rows.front().tag->kind = TagKind::TableHead;
    for (auto& row : rows) {
        if (row.children.size() == columns)
            continue;
        warnings.push_back(LocalizedMessage("backend.mergedTable"));
        // In a table of two columns, a row of one cell gains an empty cell and a row of three
        // loses its last. Each such row adds its own warning.
        row.children.resize(columns, ModelNode::make(TagKind::TableCell));
    }
    out.push_back(ModelNode::make(std::move(tag), std::move(rows)));
}

// Empty content leaves no node at all, so an empty `<b></b>` or `<p></p>` vanishes.
void wrap_into(std::vector<ModelNode>& out, TagKind kind, std::vector<ModelNode> children)
{
    if (!children.empty())
        out.push_back(ModelNode::make(kind, std::move(children)));
}

// Runs of HTML white space read as one space, as a page shows them, also across the
// edges of inline elements; a break swallows the space after it. Code is left alone.
void collapse_space(std::vector<ModelNode>& nodes, bool& space)
{
    std::vector<ModelNode> out;
    out.reserve(nodes.size());
    for (auto& node : nodes) {
        if (node.is(TagKind::CodeBlock)) {
            // Resets the flag, so a space right after the code block is not taken for part of an
            // earlier run.
            space = false;
            out.push_back(std::move(node));
            continue;
        }
        if (node.element) {
            if (node.is(TagKind::Image)) {
                // The alternative text is not part of the line around the picture, so it is
                // collapsed under a flag of its own.
                bool alt_space = false;
                collapse_space(node.children, alt_space);
            } else if (is_inline_tag(node.tag->kind)) {
                collapse_space(node.children, space);
            } else {
                // A block starts a line of its own: it neither sees the space before it nor passes
                // one on. A single space left at its start is for tidy_blocks to trim.
                bool inner = false;
                collapse_space(node.children, inner);
                space = false;
            }
            out.push_back(std::move(node));
            continue;
        }
        if (node.kind == EventKind::Text || node.kind == EventKind::Code) {
            bool code = node.kind == EventKind::Code;
            // Inline code is collapsed inside but ignores its surroundings: a space before it does
            // not swallow its own first space, and its last space does not swallow the one after
            // it.
            bool run = code ? false : space;
            std::string text;
            text.reserve(node.text.size());
            for (char c : node.text) {
                if (is_html_space(c)) {
                    if (!run)
                        text += ' ';
                    run = true;
                } else {
                    text += c;
                    run = false;
                }
            }
            space = code ? false : run;
            // Text made up only of swallowed spaces disappears, as does empty inline code.
            if (text.empty())
                continue;
            node.text = std::move(text);
        } else {
            space = node.kind == EventKind::HardBreak;
        }
        out.push_back(std::move(node));
    }
    nodes = std::move(out);
}

// Trims the ends of every line of text and drops paragraphs and headings left empty.
void tidy_blocks(std::vector<ModelNode>& nodes)
{
    std::vector<ModelNode> out;
    out.reserve(nodes.size());
    for (auto& node : nodes) {
        if (node.element) {
            switch (node.tag->kind) {
            case TagKind::Paragraph:
            case TagKind::Heading:
                // Where the tag does not keep line breaks they are flattened before trimming, so
                // that the trimming sees the line in its final form.
                if (!line_breaks_kept(*node.tag))
                    flatten_import_breaks(node.children);
                tidy_import_inlines(node.children);
                if (!has_import_content(node.children))
                    continue;
                break;
            case TagKind::TableCell:
                // A cell stays even when it ends up empty; dropping it would break the equal row
                // lengths that table() set up.
                flatten_import_breaks(node.children);
                tidy_import_inlines(node.children);
                break;
            case TagKind::Item: {
                // A tight item's line of text comes ahead of its blocks.
                auto first_block = std::find_if(node.children.begin(), node.children.end(), is_block);
                // With no block in the item this range is empty and the erase does nothing. In a
                // loose item the first child is usually a block already, which leaves the inline
                // part empty.
                std::vector<ModelNode> blocks(std::make_move_iterator(first_block), std::make_move_iterator(node.children.end()));
                node.children.erase(first_block, node.children.end());
                tidy_import_inlines(node.children);
                tidy_blocks(blocks);
                for (auto& block : blocks)
                    node.children.push_back(std::move(block));
                break;
            }
            case TagKind::CodeBlock:
                break;
            default:
                // Lists, quotes, tables and rows are only passed through to reach the paragraphs,
                // items and cells inside them.
                if (!is_inline_tag(node.tag->kind))
                    tidy_blocks(node.children);
                break;
            }
        }
        out.push_back(std::move(node));
    }
    nodes = std::move(out);
}

Result<std::vector<ModelNode>> import_blocks(std::string_view text, html::Profile profile,
                                             std::vector<LocalizedMessage>& warnings)
{
    auto parsed = html::parse_html(text);
    // The parser refuses only nesting, and only nesting far past the model's limit.
    if (!parsed)
        return fail(depth_error());
    // Must come before the walk, which converts whatever elements and attributes it finds.
    html::sanitize(parsed->body, profile);
    Node root;
    // No branch of html_to_model matches this name, so the root simply hands up its children, and
    // the page's outermost elements count as depth 1.
    root.name = "html";
    root.children = std::move(parsed->body);
    auto blocks = fit_blocks(TRY(html_to_model(root, 0, warnings)));
    bool space = false;
    // Runs after fitting because the flag restarts at block edges, which are settled by then. It
    // also merges the spaces inline_only put in with any that stood beside them.
    collapse_space(blocks, space);
    tidy_blocks(blocks);
    return blocks;
}

}

// A missing attribute and an empty one look alike here; where the difference matters, ask the
// element itself.
std::string attribute_or_empty(const html::Node& element, std::string_view name)
{
    const std::string* value = element.attribute(name);
    return value ? *value : std::string();
}

std::vector<ModelNode> unwrap_paragraphs(std::vector<ModelNode> nodes)
{
    std::vector<ModelNode> out;
    out.reserve(nodes.size());
    for (auto& node : nodes) {
        if (node.is(TagKind::Paragraph)) {
            for (auto& child : node.children)
                out.push_back(std::move(child));
        } else {
            out.push_back(std::move(node));
        }
    }
    return out;
}

std::vector<ModelNode> collect_import_nodes(std::vector<ModelNode> nodes)
{
    std::vector<ModelNode> out;
    for (auto& node : nodes)
        if (node.is(TagKind::TableHead) || node.is(TagKind::TableRow))
            out.push_back(std::move(node));
    return out;
}

Result<std::vector<ModelNode>> html_to_model(const html::Node& element, std::size_t depth,
                                             std::vector<LocalizedMessage>& warnings)
{
    // Checked before going into the children, which bounds the recursion: depth 128 still passes
    // and 129 fails.
    if (depth > model_depth_limit)
        return fail(depth_error());
    std::vector<ModelNode> out;
    const std::string& name = element.name;
    // Handled before the children are converted, so the elements inside `pre` are read for their
    // text only and add no nodes or warnings.
    if (name == "pre") {
        out.push_back(code_block(element));
        return out;
    }
    std::vector<ModelNode> children;
    for (const auto& child : element.children) {
        if (child.kind == Node::Kind::Element) {
            // A failure anywhere below ends the whole walk; warnings added until then stay in the
            // caller's list.
            for (auto& node : TRY(html_to_model(child, depth + 1, warnings)))
                children.push_back(std::move(node));
        } else if (child.kind == Node::Kind::Text && !child.text.empty()) {
            children.push_back(ModelNode::text_leaf(child.text));
        }
    }

    if (name == "p") {
        wrap_into(out, TagKind::Paragraph, inline_only(std::move(children)));
    } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        // The digit check keeps `hr` out of this branch. An empty heading is still pushed, unlike
        // an empty paragraph, and goes later in tidy_blocks.
        ModelTag tag;
        tag.kind = TagKind::Heading;
        tag.level = std::uint8_t(name[1] - '0');
        out.push_back(ModelNode::make(std::move(tag), inline_only(std::move(children))));
    } else if (name == "blockquote") {
        out.push_back(ModelNode::make(TagKind::BlockQuote, fit_blocks(std::move(children))));
    } else if (name == "div" || name == "section" || name == "article") {
        // Leaves no node of its own, so nested containers dissolve into a flat run of blocks.
        out = fit_blocks(std::move(children));
    } else if (name == "ul" || name == "ol") {
        ModelTag tag;
        tag.kind = TagKind::List;
        if (name == "ol")
            tag.start = list_start(element);
        out.push_back(ModelNode::make(std::move(tag), fit_items(std::move(children))));
    } else if (name == "li") {
        // The children stay unfitted, because whether they need paragraphs depends on the other
        // items; the list around them, or fit_blocks for an item alone, decides that.
        out.push_back(ModelNode::make(TagKind::Item, std::move(children)));
    } else if (name == "strong" || name == "b") {
        wrap_into(out, TagKind::Strong, inline_only(std::move(children)));
    } else if (name == "em" || name == "i") {
        wrap_into(out, TagKind::Emphasis, inline_only(std::move(children)));
    } else if (name == "s" || name == "del" || name == "strike") {
        wrap_into(out, TagKind::Strikethrough, inline_only(std::move(children)));
    } else if (name == "sup") {
        wrap_into(out, TagKind::Superscript, inline_only(std::move(children)));
    } else if (name == "sub") {
        wrap_into(out, TagKind::Subscript, inline_only(std::move(children)));
    } else if (name == "mark") {
        auto content = inline_only(std::move(children));
        // Highlight is a pair of leaves around its content, not an element, so both are written or
        // neither.
        if (!content.empty()) {
            out.push_back(ModelNode::leaf(EventKind::InlineHtml, "<mark>"));
            for (auto& node : content)
                out.push_back(std::move(node));
            out.push_back(ModelNode::leaf(EventKind::InlineHtml, "</mark>"));
        }
    } else if (name == "a") {
        std::string href = attribute_or_empty(element, "href");
        auto content = inline_only(std::move(children));
        // An anchor without a target gives just its content. Links inside it stay, since they are
        // then not nested in another link.
        if (href.empty())
            return content;
        unlink(content);
        ModelTag tag;
        tag.kind = TagKind::Link;
        tag.link_type = markdown::LinkType::Inline;
        tag.dest_url = std::move(href);
        tag.title = attribute_or_empty(element, "title");
        out.push_back(ModelNode::make(std::move(tag), std::move(content)));
    } else if (name == "img") {
        // A picture without a source shows nothing.
        std::string src = attribute_or_empty(element, "src");
        if (src.empty())
            return out;
        ModelTag tag;
        tag.kind = TagKind::Image;
        tag.link_type = markdown::LinkType::Inline;
        tag.dest_url = std::move(src);
        tag.title = attribute_or_empty(element, "title");
        std::vector<ModelNode> alt;
        alt.push_back(ModelNode::text_leaf(attribute_or_empty(element, "alt")));
        out.push_back(ModelNode::make(std::move(tag), std::move(alt)));
    } else if (name == "code") {
        out.push_back(ModelNode::leaf(EventKind::Code, markdown_inline_text(children)));
    } else if (name == "br") {
        out.push_back(ModelNode::leaf(EventKind::HardBreak));
    } else if (name == "hr") {
        out.push_back(ModelNode::leaf(EventKind::Rule));
    } else if (name == "input") {
        if (attribute_or_empty(element, "type") == "checkbox") {
            ModelNode marker = ModelNode::leaf(EventKind::TaskListMarker);
            // Presence alone counts, as the attribute usually has an empty value;
            // attribute_or_empty could not tell that from a missing one.
            marker.checked = element.attribute("checked") != nullptr;
            out.push_back(std::move(marker));
        }
    } else if (name == "table") {
        table(element, std::move(children), out, warnings);
    } else if (name == "tr") {
        // Keeps only cells, dropping the white space between them. A row left without cells is
        // still pushed, so table() can fill it up to the column count.
        std::vector<ModelNode> cells;
        for (auto& node : children)
            if (node.is(TagKind::TableCell))
                cells.push_back(std::move(node));
        out.push_back(ModelNode::make(TagKind::TableRow, std::move(cells)));
    } else if (name == "td" || name == "th") {
        out.push_back(ModelNode::make(TagKind::TableCell, inline_only(unwrap_paragraphs(std::move(children)))));
    } else {
        // Elements without a branch, such as `span` or `tbody`, are transparent, which is how rows
        // reach their table.
        return children;
    }
    return out;
}

Result<std::vector<ModelNode>> import_html(std::string_view text, std::vector<LocalizedMessage>& warnings)
{
    return import_blocks(text, html::Profile::Import, warnings);
}

Result<std::vector<ModelNode>> import_html_block(std::string_view text, std::vector<LocalizedMessage>& warnings)
{
    return import_blocks(text, html::Profile::Html, warnings);
}

Result<std::vector<ModelNode>> import_inline_html(std::string_view text, std::vector<LocalizedMessage>& warnings)
{
    auto parsed = html::parse_html(text);
    if (!parsed)
        return fail(depth_error());
    html::sanitize(parsed->body, html::Profile::Html);
    Node root;
    root.name = "html";
    root.children = std::move(parsed->body);
    // There is no tidy_blocks here: the fragment's ends may touch other text of the line, so a
    // space at either end has to survive.
    auto out = inline_only(TRY(html_to_model(root, 0, warnings)));
    bool space = false;
    collapse_space(out, space);
    // A lone fragment's white space is not text of the line.
    if (out.size() == 1 && out.front().is_leaf(EventKind::Text) && out.front().text == " ")
        out.clear();
    return out;
}

}
