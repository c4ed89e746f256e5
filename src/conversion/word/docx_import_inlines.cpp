/*
 * Turns the content of one Word paragraph into model nodes by walking its pugixml tree. children()
 * loops over elements and child() dispatches them: containers lead back into children() one level
 * deeper, and runs end in run(), which gathers leaves through run_child() and then wraps them by
 * the run's settings. Pictures pass through drawing() and embedded_picture(), which keep finished
 * data URLs in the shared context. Trouble is reported through that context too: warnings pile up,
 * while too_deep or failure stops the walk and leaves a partial list, so a caller must check both
 * before using the nodes.
 */
#include <string>
#include <string_view>

#include "assets/image_kind.h"
#include "assets/image_reader.h"
#include "conversion/model/walkers.h"
#include "conversion/word/docx_import.h"
#include "conversion/word/runs.h"
#include "html/sanitize.h"
#include "text/base64.h"

namespace kavelu::conversion {

namespace {

constexpr std::string_view InlineCodeStyle = "KaveluInlineCode";
// The alt text of a picture that has none of its own; the bracketed text below stands in the
// paragraph where a picture could not be taken.
constexpr std::string_view PictureText = "图片";
constexpr std::string_view MissingPictureText = "[图片]";

// Cuts at the first colon, so "a:blip" gives "blip" and a name without a prefix comes back whole.
// The view points into the tree, which must outlive it.
std::string_view local_name(pugi::xml_node node)
{
    std::string_view name = node.name();
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A run's own on/off setting: present and not switched off.
bool switched_on(pugi::xml_node setting)
{
    if (!setting)
        return false;
    auto value = setting.attribute("w:val");
    // An element without a value means on: `<w:b/>` is bold, `<w:b w:val="0"/>` is not.
    if (!value)
        return true;
    std::string_view v = value.as_string();
    return !(v == "0" || v == "false" || v == "off" || v == "none");
}

// The first element of `root`'s subtree with that local name, found without recursion.
pugi::xml_node find_local(pugi::xml_node root, std::string_view name)
{
    // Walks in document order: first child, then next sibling, then the next sibling of the
    // nearest ancestor that has one. The root itself is not tested.
    for (pugi::xml_node node = root.first_child(); node;) {
        if (node.type() == pugi::node_element && local_name(node) == name)
            return node;
        if (auto child = node.first_child()) {
            node = child;
            continue;
        }
        // The climb stops at the root, so the search does not leak into the root's own siblings.
        while (node && node != root && !node.next_sibling())
            node = node.parent();
        if (!node || node == root)
            break;
        node = node.next_sibling();
    }
    return {};
}

ModelNode wrapped(TagKind kind, std::vector<ModelNode> children)
{
    return ModelNode::make(kind, std::move(children));
}

ModelNode picture_node(std::string destination, std::string alt)
{
    ModelTag tag;
    tag.kind = TagKind::Image;
    tag.link_type = markdown::LinkType::Inline;
    tag.dest_url = std::move(destination);
    std::vector<ModelNode> children;
    children.push_back(ModelNode::text_leaf(std::move(alt)));
    return ModelNode::make(std::move(tag), std::move(children));
}

// Links never hold links: an inner one gives its content.
void unlink(std::vector<ModelNode>& nodes)
{
    // The list is rebuilt because one link may be replaced by several nodes: text a, link(b,
    // strong(c)) becomes a, b, strong(c).
    std::vector<ModelNode> out;
    for (auto& node : nodes) {
        if (node.is(TagKind::Link)) {
            // The inner content is cleaned before it is spliced in, so a link inside this link
            // does not survive either.
            unlink(node.children);
            for (auto& child : node.children)
                out.push_back(std::move(child));
            continue;
        }
        if (node.element)
            unlink(node.children);
        out.push_back(std::move(node));
    }
    nodes = std::move(out);
}

// Holds nothing but the context reference; the depth travels as an argument and the output as a
// list owned by the caller.
struct InlineWalk {
    DocxImportContext& context;

    void warn(std::string_view key) { context.warnings.push_back(LocalizedMessage(std::string(key))); }

    void children(pugi::xml_node parent, std::vector<ModelNode>& out, std::size_t depth);
    void child(pugi::xml_node node, std::vector<ModelNode>& out, std::size_t depth);
    void hyperlink(pugi::xml_node node, std::vector<ModelNode>& out, std::size_t depth);
    void run(pugi::xml_node node, std::vector<ModelNode>& out);
    void run_child(pugi::xml_node node, std::vector<ModelNode>& out);
    void drawing(pugi::xml_node node, std::vector<ModelNode>& out, bool vml);
    std::optional<std::string> embedded_picture(std::string_view relationship);
};

void InlineWalk::children(pugi::xml_node parent, std::vector<ModelNode>& out, std::size_t depth)
{
    // The paragraph is depth 1 and each container adds one, so 127 nested containers pass and the
    // 128th sets too_deep, even if it is empty.
    if (depth > DocxNestingLimit) {
        context.too_deep = true;
        return;
    }
    for (auto node : parent.children()) {
        if (node.type() != pugi::node_element)
            continue;
        child(node, out, depth);
        // Checked after each child, so that both conditions unwind every open level without
        // visiting further siblings.
        if (context.too_deep || context.failure)
            return;
    }
}

// The order of the tests matters: "w:customXml" and "w:moveFrom" are matched whole before the
// prefix tests below, which would otherwise swallow the container along with its range markers.
void InlineWalk::child(pugi::xml_node node, std::vector<ModelNode>& out, std::size_t depth)
{
    std::string_view name = node.name();
    if (name == "w:r") {
        run(node, out);
    } else if (name == "w:hyperlink") {
        hyperlink(node, out, depth);
    } else if (name == "w:ins" || name == "w:moveTo" || name == "w:fldSimple") {
        // What the document says now, or what the field shows.
        warn("backend.wordRevisions");
        children(node, out, depth + 1);
    } else if (name == "w:del" || name == "w:moveFrom") {
        // The content is not walked, so pictures inside deleted text are not read from the
        // archive.
        warn("backend.wordRevisions");
    } else if (name == "w:sdt") {
        warn("backend.wordRevisions");
        // A control without w:sdtContent gives a null node, which has no children, so only the
        // warning remains.
        children(node.child("w:sdtContent"), out, depth + 1);
    } else if (name == "w:smartTag" || name == "w:customXml" || name == "w:dir" || name == "w:bdo") {
        children(node, out, depth + 1);
    } else if (name == "mc:AlternateContent") {
        // Only the first choice is taken. The fallback holds the same content in another form, and
        // walking both would import it twice.
        children(node.child("mc:Choice"), out, depth + 1);
    } else if (name == "w:pPr" || name.ends_with("Pr") || name == "w:bookmarkStart" || name == "w:bookmarkEnd"
               || name == "w:commentRangeStart" || name == "w:commentRangeEnd" || name == "w:proofErr"
               || name == "w:permStart" || name == "w:permEnd" || name.starts_with("w:moveFromRange")
               || name.starts_with("w:moveToRange") || name.starts_with("w:customXml")) {
        return;
    } else {
        // The element is not entered, so any text inside it is dropped with this one warning.
        warn("backend.wordUnsupported");
    }
}

void InlineWalk::hyperlink(pugi::xml_node node, std::vector<ModelNode>& out, std::size_t depth)
{
    std::string destination;
    // An anchor wins over a relationship id: "part2" gives "#part2" and r:id is not looked at. An
    // unknown id leaves the destination empty, and the link becomes plain text below.
    if (std::string_view anchor = node.attribute("w:anchor").as_string(); !anchor.empty()) {
        destination = "#" + std::string(anchor);
    } else if (std::string_view id = node.attribute("r:id").as_string(); !id.empty()) {
        if (const PartRelationship* relationship = context.document.relationship(id))
            destination = relationship->target;
    }
    std::vector<ModelNode> content;
    // The content is walked before the destination is judged, because the text is kept either way.
    children(node, content, depth + 1);
    unlink(content);
    // A link that leads nowhere, or somewhere no page may send a writer, is its text.
    if (destination.empty() || !html::is_safe_link(destination)) {
        for (auto& n : content)
            out.push_back(std::move(n));
        return;
    }
    ModelTag tag;
    tag.kind = TagKind::Link;
    tag.link_type = markdown::LinkType::Inline;
    tag.dest_url = std::move(destination);
    out.push_back(ModelNode::make(std::move(tag), std::move(content)));
}

void InlineWalk::run(pugi::xml_node node, std::vector<ModelNode>& out)
{
    std::vector<ModelNode> content;
    for (auto child : node.children())
        if (child.type() == pugi::node_element)
            run_child(child, content);
    // Settings are applied only to a run that produced something, so an empty bold run leaves no
    // empty strong node.
    if (context.failure || content.empty())
        return;
    auto properties = node.child("w:rPr");
    if (std::string_view(properties.child("w:rStyle").attribute("w:val").as_string()) == InlineCodeStyle) {
        // Code is a leaf with one string, so the run's nodes are flattened to text first. The
        // direction marks are cut only as a pair around the whole text, and the size test keeps
        // the length given to substr from wrapping below zero.
        std::string code = markdown_inline_text(content);
        if (code.starts_with(LeftToRightEmbedding) && code.ends_with(PopDirectionalFormatting)
            && code.size() >= LeftToRightEmbedding.size() + PopDirectionalFormatting.size())
            code = code.substr(LeftToRightEmbedding.size(), code.size() - LeftToRightEmbedding.size() - PopDirectionalFormatting.size());
        content.clear();
        if (code.empty())
            return;
        content.push_back(ModelNode::leaf(EventKind::Code, std::move(code)));
    }
    // Each wrapper takes the whole list so far, which fixes the nesting: an italic, bold, struck
    // run becomes strikethrough(strong(emphasis(text))).
    if (switched_on(properties.child("w:i")))
        content = { wrapped(TagKind::Emphasis, std::move(content)) };
    if (switched_on(properties.child("w:b")))
        content = { wrapped(TagKind::Strong, std::move(content)) };
    if (switched_on(properties.child("w:strike")) || switched_on(properties.child("w:dstrike")))
        content = { wrapped(TagKind::Strikethrough, std::move(content)) };
    for (auto& n : content)
        out.push_back(std::move(n));
}

void InlineWalk::run_child(pugi::xml_node node, std::vector<ModelNode>& out)
{
    std::string_view name = node.name();
    if (name == "w:t") {
        std::string_view text = node.child_value();
        // An empty text adds no node, so a run holding nothing else is dropped by run().
        if (!text.empty())
            out.push_back(ModelNode::text_leaf(std::string(text)));
    } else if (name == "w:tab") {
        out.push_back(ModelNode::text_leaf("\t"));
    } else if (name == "w:br" || name == "w:cr") {
        // The break's type is not looked at, so a page break also becomes a hard line break.
        out.push_back(ModelNode::leaf(EventKind::HardBreak));
    } else if (name == "w:noBreakHyphen") {
        out.push_back(ModelNode::text_leaf("-"));
    } else if (name == "w:drawing") {
        drawing(node, out, false);
    } else if (name == "w:pict") {
        drawing(node, out, true);
    } else if (name == "mc:AlternateContent") {
        for (auto child : node.child("mc:Choice").children())
            if (is_word_element(child, "w:drawing") || is_word_element(child, "w:pict"))
                drawing(child, out, is_word_element(child, "w:pict"));
    } else if (name == "w:rPr" || name == "w:delText" || name == "w:lastRenderedPageBreak" || name == "w:softHyphen") {
        // run() reads w:rPr itself once the children are done; the others leave neither a node nor
        // a warning.
        return;
    } else {
        warn("backend.wordUnsupported");
    }
}

// An empty result means either an unusable picture or a failed read, so the caller must test
// context.failure first.
std::optional<std::string> InlineWalk::embedded_picture(std::string_view relationship)
{
    // Unusable pictures are remembered as well, so a relationship used ten times is read and
    // judged once.
    if (auto known = context.pictures.find(relationship); known != context.pictures.end())
        return known->second;
    auto part = context.document.picture(relationship);
    if (!part) {
        context.failure = std::move(part.error());
        return std::nullopt;
    }
    std::optional<std::string> url;
    // The size is tested on the raw bytes; base64 then adds a third, so 8 MiB become about 10.7
    // MiB of text.
    if (*part && (*part)->bytes.size() <= assets::ImageByteLimit
        && assets::image_kind(std::string_view((*part)->bytes).substr(0, assets::SignatureBytes))) {
        std::string_view name = (*part)->name;
        // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
        // "word/media/image1.png" gives "image1.png" and then "png".
        std::string_view last = name.substr(name.rfind('/') + 1);
        auto dot = last.rfind('.');
        std::string url_text = "data:image/";
        url_text += dot == std::string_view::npos ? std::string_view("png") : last.substr(dot + 1);
        url_text += ";base64,";
        text::base64_append(url_text, (*part)->bytes);
        url = std::move(url_text);
    }
    context.pictures.emplace(std::string(relationship), url);
    return url;
}

void InlineWalk::drawing(pugi::xml_node node, std::vector<ModelNode>& out, bool vml)
{
    pugi::xml_node source = find_local(node, vml ? "imagedata" : "blip");
    std::string_view embedded = source.attribute(vml ? "r:id" : "r:embed").as_string();
    std::string_view linked = source.attribute("r:link").as_string();
    // A missing source node reads as two empty strings and ends here too. A w:drawing without a
    // picture or text box leaves no trace, not even a warning.
    if (embedded.empty() && linked.empty()) {
        // A shape or a text box: its content is not a picture the text can hold.
        if (vml || find_local(node, "txbxContent"))
            warn("backend.wordUnsupported");
        return;
    }
    std::string alt;
    if (auto properties = find_local(node, "docPr"))
        alt = properties.attribute("descr").as_string();
    if (alt.empty() && vml)
        alt = source.attribute("o:title").as_string();
    if (alt.empty())
        alt = PictureText;
    // The embedded picture has precedence; if it proves unusable, a link beside it is not tried.
    if (!embedded.empty()) {
        auto url = embedded_picture(embedded);
        // Tested before the URL, since a failed read must end the import and not pass for a
        // missing picture.
        if (context.failure)
            return;
        if (url) {
            out.push_back(picture_node(std::move(*url), std::move(alt)));
            return;
        }
    } else if (const PartRelationship* relationship = context.document.relationship(linked);
               relationship && relationship->external) {
        out.push_back(picture_node(relationship->target, std::move(alt)));
        return;
    }
    // Reached by an unusable embedded picture, an unknown link id and a link whose relationship is
    // not external.
    warn("backend.wordImage");
    out.push_back(ModelNode::text_leaf(std::string(MissingPictureText)));
}

}

std::vector<ModelNode> docx_import_inlines(DocxImportContext& context, pugi::xml_node paragraph)
{
    std::vector<ModelNode> out;
    // A new walker for each paragraph loses nothing, as the picture cache and the warnings live in
    // the context.
    InlineWalk { context }.children(paragraph, out, 1);
    return out;
}

}
