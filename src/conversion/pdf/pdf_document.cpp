/*
 * Holds a printed PDF in memory as qpdf objects and edits it by adding or replacing dictionary
 * entries, with the text and drawing of the overlay brought in from a second document. The
 * constructor parses the bytes and lists the pages once; later steps look page indexes up in that
 * list and skip those past its end. Mark rectangles come out of take_marks and return as places
 * and link areas, so it runs before the steps that add destinations and links. Output is produced
 * in write, which still reads from the buffers kept in the shared state.
 */
#include "conversion/pdf/pdf_document.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "conversion/pdf/pdf_content.h"
#include "conversion/pdf/pdf_fonts.h"

namespace kavelu::conversion {

namespace {

// Used both as the resource key and as the operand of Do in lay_over, so the two cannot drift
// apart. An entry of this name already in a page's resources is replaced.
constexpr const char* PageNumberForm = "/KaveluPageNumber";

// Two decimals are kept, so 72.456 becomes 72.46.
QPDFObjectHandle real(double value)
{
    return QPDFObjectHandle::newReal(value, 2);
}

// A dictionary entry of `holder`, made (directly held) when it is missing.
QPDFObjectHandle dictionary_in(QPDFObjectHandle holder, const std::string& key)
{
    auto entry = holder.getKey(key);
    // qpdf returns null for a missing key, so a missing entry and one of the wrong type take the
    // same path, and the latter is overwritten.
    if (!entry.isDictionary()) {
        entry = QPDFObjectHandle::newDictionary();
        holder.replaceKey(key, entry);
    }
    // The handle refers to the held object itself, so keys set on it by the caller show up in
    // `holder`.
    return entry;
}

// Children are indexes into the node vector, not pointers, because the vector may move its nodes
// as it grows.
struct OutlineNode {
    QPDFObjectHandle item;
    std::vector<std::size_t> children;
    int level = 0;
};

// Links the items under `parent`, returning how many are shown when all are open.
int link_outline(std::vector<OutlineNode>& nodes, const std::vector<std::size_t>& children, QPDFObjectHandle parent)
{
    int shown = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        auto& node = nodes[children[i]];
        node.item.replaceKey("/Parent", parent);
        if (i > 0)
            node.item.replaceKey("/Prev", nodes[children[i - 1]].item);
        if (i + 1 < children.size())
            node.item.replaceKey("/Next", nodes[children[i + 1]].item);
        int below = link_outline(nodes, node.children, node.item);
        // A positive /Count marks an item as open and counts its visible descendants. If A holds B
        // and C, and B holds D, then B gets 1 and A gets 3, while A adds 4 to its parent's total.
        // Leaves get none of the three keys.
        if (!node.children.empty()) {
            node.item.replaceKey("/First", nodes[node.children.front()].item);
            node.item.replaceKey("/Last", nodes[node.children.back()].item);
            node.item.replaceKey("/Count", QPDFObjectHandle::newInteger(below));
        }
        shown += 1 + below;
    }
    return shown;
}

}

// Members are destroyed in reverse order, so each buffer outlives the QPDF that reads from it.
struct PrintedPdf::State {
    std::string bytes;
    QPDF pdf;
    // The layer's objects are copied when the file is written, so it lives as long.
    std::string layer_bytes;
    QPDF layer;
    std::vector<QPDFPageObjectHelper> pages;
};

PrintedPdf::PrintedPdf(std::string_view bytes) : m_state(std::make_unique<State>())
{
    // qpdf reads objects from this memory on demand and does not copy it, so the caller's view,
    // which may end after the constructor, cannot be used directly.
    m_state->bytes.assign(bytes.data(), bytes.size());
    m_state->pdf.setSuppressWarnings(true);
    m_state->pdf.processMemoryFile("printed page", m_state->bytes.data(), m_state->bytes.size());
    m_state->pages = QPDFPageDocumentHelper(m_state->pdf).getAllPages();
}

// Defined here because deleting State through the unique_ptr needs its complete type.
PrintedPdf::~PrintedPdf() = default;

std::size_t PrintedPdf::page_count()
{
    return m_state->pages.size();
}

std::vector<std::pair<double, double>> PrintedPdf::page_sizes()
{
    std::vector<std::pair<double, double>> sizes;
    for (auto& page : m_state->pages) {
        auto box = page.getMediaBox().getArrayAsRectangle();
        // The lower left corner need not be the origin: a box of 10 20 605 862 gives 595 by 842.
        sizes.emplace_back(box.urx - box.llx, box.ury - box.lly);
    }
    return sizes;
}

void PrintedPdf::mend_fonts()
{
    mend_pdf_fonts(m_state->pdf);
}

std::vector<std::vector<PdfRect>> PrintedPdf::take_marks(std::uint32_t count)
{
    // The rectangles of mark n are at index n - 1. The fills leave the pages as they are found, so
    // the result must be kept: a second call would not find them again.
    return rewrite_page_contents(m_state->pdf, count).marks;
}

void PrintedPdf::add_destinations(const std::vector<std::pair<std::string, PdfPlace>>& places)
{
    if (places.empty())
        return;
    // A flat list alternating name and destination. Readers search it by order and nothing is
    // sorted here, so `places` must already be in byte order.
    auto names = QPDFObjectHandle::newArray();
    for (const auto& [name, place] : places) {
        if (place.page >= m_state->pages.size())
            continue;
        auto destination = QPDFObjectHandle::newArray();
        destination.appendItem(m_state->pages[place.page].getObjectHandle());
        destination.appendItem(QPDFObjectHandle::newName("/XYZ"));
        destination.appendItem(real(place.left));
        destination.appendItem(real(place.top));
        // A null zoom leaves the reader's current magnification as it is.
        destination.appendItem(QPDFObjectHandle::newNull());
        names.appendItem(QPDFObjectHandle::newString(name));
        names.appendItem(destination);
    }
    auto tree = QPDFObjectHandle::newDictionary();
    tree.replaceKey("/Names", names);
    // Only /Dests is replaced; other name trees in the catalog stay.
    dictionary_in(m_state->pdf.getRoot(), "/Names").replaceKey("/Dests", m_state->pdf.makeIndirectObject(tree));
}

void PrintedPdf::add_outline(const std::vector<PdfOutlineEntry>& entries)
{
    QPDF& pdf = m_state->pdf;
    std::vector<OutlineNode> nodes;
    std::vector<std::size_t> top;
    // The open entries, outermost first.
    std::vector<std::size_t> open;
    for (const auto& entry : entries) {
        auto item = QPDFObjectHandle::newDictionary();
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(entry.title));
        item.replaceKey("/Dest", QPDFObjectHandle::newString(entry.destination));
        // Items are indirect objects because parents, children and siblings refer to each other in
        // cycles.
        nodes.push_back({ pdf.makeIndirectObject(item), {}, entry.level });
        std::size_t index = nodes.size() - 1;
        // Closes every entry that cannot contain this one. For levels 1, 2, 3, 2 the last entry
        // closes the 3 and the first 2 and becomes the second child of the 1. A skipped level is
        // no obstacle: a 3 straight after a 1 becomes its child.
        while (!open.empty() && nodes[open.back()].level >= entry.level)
            open.pop_back();
        (open.empty() ? top : nodes[open.back()].children).push_back(index);
        open.push_back(index);
    }
    if (top.empty())
        return;
    auto outlines = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    int shown = link_outline(nodes, top, outlines);
    outlines.replaceKey("/First", nodes[top.front()].item);
    outlines.replaceKey("/Last", nodes[top.back()].item);
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(shown));
    pdf.getRoot().replaceKey("/Outlines", outlines);
    pdf.getRoot().replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
}

void PrintedPdf::add_links(const std::vector<PdfLinkArea>& links)
{
    for (const auto& link : links) {
        if (link.area.page >= m_state->pages.size())
            continue;
        auto annotation = QPDFObjectHandle::newDictionary();
        annotation.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        annotation.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
        auto box = QPDFObjectHandle::newArray();
        for (double value : { link.area.left, link.area.bottom, link.area.right, link.area.top })
            box.appendItem(real(value));
        annotation.replaceKey("/Rect", box);
        auto border = QPDFObjectHandle::newArray();
        // A zero width is written out because readers draw a one point border when the entry is
        // missing.
        for (int value : { 0, 0, 0 })
            border.appendItem(QPDFObjectHandle::newInteger(value));
        annotation.replaceKey("/Border", border);
        // The destination wins when both are set; the address is read only when it is empty.
        if (!link.destination.empty()) {
            annotation.replaceKey("/Dest", QPDFObjectHandle::newString(link.destination));
        } else {
            auto action = QPDFObjectHandle::newDictionary();
            action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
            action.replaceKey("/URI", QPDFObjectHandle::newString(link.address));
            annotation.replaceKey("/A", action);
        }
        auto page = m_state->pages[link.area.page].getObjectHandle();
        auto annotations = page.getKey("/Annots");
        if (!annotations.isArray()) {
            annotations = QPDFObjectHandle::newArray();
            page.replaceKey("/Annots", annotations);
        }
        annotations.appendItem(m_state->pdf.makeIndirectObject(annotation));
    }
}

void PrintedPdf::lay_over(std::string_view layer)
{
    QPDF& pdf = m_state->pdf;
    m_state->layer_bytes.assign(layer.data(), layer.size());
    m_state->layer.setSuppressWarnings(true);
    m_state->layer.processMemoryFile("page numbers", m_state->layer_bytes.data(), m_state->layer_bytes.size());
    auto drawn = QPDFPageDocumentHelper(m_state->layer).getAllPages();
    auto& pages = m_state->pages;
    for (std::size_t i = 0; i < pages.size() && i < drawn.size(); ++i) {
        auto form = pdf.copyForeignObject(drawn[i].getFormXObjectForPage());
        // With `true`, qpdf gives the page its own copy of a resource dictionary that is inherited
        // or shared. Each page registers a different form under the same name, so a shared
        // dictionary would end up with the last one.
        auto resources = pages[i].getAttribute("/Resources", true);
        if (!resources.isDictionary()) {
            resources = QPDFObjectHandle::newDictionary();
            pages[i].getObjectHandle().replaceKey("/Resources", resources);
        }
        dictionary_in(resources, "/XObject").replaceKey(PageNumberForm, form);
        // The page's content is wrapped in q and Q, so a scale or clip it leaves behind is undone
        // before the form is drawn. The newline before Q keeps it apart from the content's last
        // token.
        pages[i].addPageContents(pdf.newStream("q\n"), true);
        pages[i].addPageContents(pdf.newStream(std::string("\nQ\nq ") + PageNumberForm + " Do Q\n"), false);
    }
}

void PrintedPdf::set_information(const std::string& title, const std::string& lang)
{
    QPDF& pdf = m_state->pdf;
    auto trailer = pdf.getTrailer();
    auto info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    // An empty title also removes the one the printed file carried.
    if (!title.empty())
        info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
    else
        info.removeKey("/Title");
    info.replaceKey("/Creator", QPDFObjectHandle::newString("Kavelu"));
    auto root = pdf.getRoot();
    if (!lang.empty())
        root.replaceKey("/Lang", QPDFObjectHandle::newUnicodeString(lang));
    // A reader's window shows the title rather than the file name.
    if (!title.empty())
        dictionary_in(root, "/ViewerPreferences").replaceKey("/DisplayDocTitle", QPDFObjectHandle::newBool(true));
}

std::string PrintedPdf::write()
{
    QPDFWriter writer(m_state->pdf);
    writer.setOutputMemory();
    // The file's ID is derived from its content instead of the time, so equal documents give equal
    // bytes.
    writer.setDeterministicID(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}
