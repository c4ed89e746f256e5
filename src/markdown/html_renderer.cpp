/*
 * Turns the parser's event stream into one HTML string. Events are written as they come through
 * feed(), which hands element starts and ends to start() and end(); those leave small marks for
 * the events in between, such as how deep in images the text lies, whether metadata is being
 * dropped and which column a cell stands in. Output goes through sink(), so the content of a
 * footnote definition lands in a buffer of its own while the definition is open. finish() has to
 * run after the last event, because the footnote section needs the final order and count of the
 * references.
 */
#include "markdown/html_renderer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "markdown/large_pages.h"
#include "markdown/parser.h"
#include "markdown/scanners.h"

namespace kavelu::markdown {

namespace {

// The bytes escape_html replaces, and the bytes a URL keeps as they are.
struct ByteClasses {
    bool html[256] = {};
    bool url_safe[256] = {};
    // Evaluated at compile time for the constexpr object below. '&' and '%' are in neither range
    // nor list of url_safe, so escape_url stops at both: the first becomes an entity, the second
    // may begin an escape that is already there.
    constexpr ByteClasses()
    {
        for (unsigned char c : {'&', '<', '>', '"', '\0'})
            html[c] = true;
        for (unsigned c = 0; c < 256; ++c)
            url_safe[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // A NUL byte has always been kept as it is.
        for (char c : std::string_view(";/?:@=+$,-_.!~*'()#\0", 20))
            url_safe[static_cast<unsigned char>(c)] = true;
    }
};
constexpr ByteClasses byte_classes;

}

// Copies the longest run that needs no change in one append, writes the replacement for the byte
// that ended it, and goes on after that byte. Bytes from 0x80 up are not in the table, so UTF-8
// sequences pass through whole.
void escape_html(std::string& out, std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    for (;;) {
        const char* run = p;
#if defined(__SSE2__)
        // Sixteen bytes at a time while none of them is one to replace.
        const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'),
                      quote = _mm_set1_epi8('"'), nul = _mm_setzero_si128();
        // A block is loaded only when sixteen bytes are left, so nothing past the end of the text
        // is read; the loops below take the shorter rest.
        while (p + 16 <= end) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)),
                                       _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, quote)),
                                                    _mm_cmpeq_epi8(v, nul)));
            int mask = _mm_movemask_epi8(hit);
            if (mask != 0) {
                // Bit i of the mask stands for byte i, so the count of trailing zeros is the
                // distance to the first hit: a block beginning "ab<" gives a mask ending in 100
                // and moves p by 2.
                p += __builtin_ctz(unsigned(mask));
                break;
            }
            p += 16;
        }
#endif
        // After a hit in the vector loop both of these loops stop at once, since p already stands
        // on a byte to replace.
        while (p + 4 <= end && !(byte_classes.html[static_cast<unsigned char>(p[0])] | byte_classes.html[static_cast<unsigned char>(p[1])]
                                 | byte_classes.html[static_cast<unsigned char>(p[2])] | byte_classes.html[static_cast<unsigned char>(p[3])]))
            p += 4;
        while (p < end && !byte_classes.html[static_cast<unsigned char>(*p)])
            ++p;
        out.append(run, size_t(p - run));
        if (p == end)
            return;
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // U+0000 never reaches the page.
        default: out += "\xef\xbf\xbd"; break;
        }
        ++p;
    }
}

// Works in runs like escape_html. For example "a b&c%20%" becomes "a%20b&amp;c%20%25": the space
// is encoded, the ampersand becomes an entity, "%20" is kept because two hex digits follow its
// percent sign, and the last percent sign has none and is encoded itself.
void escape_url(std::string& out, std::string_view url)
{
    static const char* hex = "0123456789ABCDEF";
    size_t i = 0;
    while (i < url.size()) {
        size_t run = i;
        const auto* u = reinterpret_cast<const unsigned char*>(url.data());
        while (i + 4 <= url.size() && byte_classes.url_safe[u[i]] & byte_classes.url_safe[u[i + 1]]
               & byte_classes.url_safe[u[i + 2]] & byte_classes.url_safe[u[i + 3]])
            i += 4;
        while (i < url.size() && byte_classes.url_safe[u[i]])
            ++i;
        out.append(url.substr(run, i - run));
        if (i == url.size())
            return;
        auto c = static_cast<unsigned char>(url[i]);
        if (c == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
            // Only the percent sign is written here; its two digits are URL-safe bytes and go out
            // with the next run.
            out += '%';
        } else if (c == '&') {
            out += "&amp;";
        } else {
            // The high four bits pick the first digit and the low four the second, so byte 0xC3 is
            // written as "%C3".
            char escaped[3] = {'%', hex[c >> 4], hex[c & 15]};
            out.append(escaped, 3);
        }
        ++i;
    }
}

HtmlRenderer::HtmlRenderer(std::string& out)
    : m_out(out)
{
}

// Whoever writes has to ask again after a footnote definition starts or ends, as the answer
// changes there.
std::string& HtmlRenderer::sink()
{
    return m_footnote_body ? *m_footnote_body : m_out;
}

// Starts a new line unless the output is already at one. An empty buffer counts as a line start,
// so neither the page nor a footnote body begins with a blank line.
void HtmlRenderer::cr()
{
    std::string& o = sink();
    if (!o.empty() && o.back() != '\n')
        o += '\n';
}

void HtmlRenderer::start(const Tag& tag)
{
    std::string& o = sink();
    // Inside an image the output stands within the open alt attribute, so no tags may be written.
    // Nested images are only counted, which lets end() tell which end closes the outermost one.
    if (m_image_depth > 0) {
        if (tag.kind == TagKind::Image)
            ++m_image_depth;
        return;
    }
    switch (tag.kind) {
    case TagKind::Paragraph:
        cr();
        o += "<p>";
        break;
    case TagKind::Heading:
        cr();
        o += "<h";
        // One digit is written, so the level has to lie between 0 and 9; end() forms the closing
        // tag the same way.
        o += char('0' + tag.level);
        if (tag.has_id) {
            o += " id=\"";
            escape_html(o, tag.id);
            o += '"';
        }
        if (!tag.classes.empty()) {
            o += " class=\"";
            for (size_t i = 0; i < tag.classes.size(); ++i) {
                if (i)
                    o += ' ';
                escape_html(o, tag.classes[i]);
            }
            o += '"';
        }
        for (const auto& a : tag.attrs) {
            o += ' ';
            escape_html(o, a.name);
            o += "=\"";
            // An attribute without a value still gets its quotes, as in name="".
            if (a.value)
                escape_html(o, *a.value);
            o += '"';
        }
        o += '>';
        break;
    case TagKind::BlockQuote:
        cr();
        switch (tag.alert) {
        case AlertKind::None: o += "<blockquote>"; break;
        case AlertKind::Note: o += "<blockquote class=\"markdown-alert-note\">"; break;
        case AlertKind::Tip: o += "<blockquote class=\"markdown-alert-tip\">"; break;
        case AlertKind::Important: o += "<blockquote class=\"markdown-alert-important\">"; break;
        case AlertKind::Warning: o += "<blockquote class=\"markdown-alert-warning\">"; break;
        case AlertKind::Caution: o += "<blockquote class=\"markdown-alert-caution\">"; break;
        }
        o += '\n';
        break;
    case TagKind::CodeBlock: {
        cr();
        o += "<pre><code";
        auto info = tag.info;
        // Only the first word of the info string names the language: "cpp numbered" gives the
        // class "language-cpp". An info string that is empty or begins with whitespace gives no
        // class.
        size_t word_end = 0;
        while (word_end < info.size() && !is_markdown_whitespace(info[word_end]))
            ++word_end;
        if (tag.fenced && word_end > 0) {
            o += " class=\"language-";
            escape_html(o, info.substr(0, word_end));
            o += '"';
        }
        o += '>';
        break;
    }
    case TagKind::HtmlBlock:
        cr();
        break;
    case TagKind::List:
        cr();
        // A list without a start number is bulleted. The number 1 is what browsers assume, so it
        // is left out, while 0 or 5 is written as a start attribute.
        if (!tag.start) {
            o += "<ul>\n";
        } else if (*tag.start == 1) {
            o += "<ol>\n";
        } else {
            o += "<ol start=\"" + std::to_string(*tag.start) + "\">\n";
        }
        break;
    case TagKind::Item:
        o += "<li>";
        break;
    case TagKind::FootnoteDefinition: {
        // References look the note up by the same normalized label, so definition and reference
        // may come in either order; whichever is first creates the entry.
        std::string key = normalize_label(tag.info);
        auto& f = m_footnotes[key];
        m_footnote_label = std::string(tag.info);
        // A second definition under the same key replaces the text of the first instead of adding
        // to it.
        f.body.clear();
        // The pointer stays valid while the definition is open even if references inside it add
        // notes, because a std::map does not move its elements.
        m_footnote_body = &f.body;
        break;
    }
    case TagKind::DefinitionList:
        cr();
        o += "<dl>\n";
        break;
    case TagKind::DefinitionListTitle:
        cr();
        o += "<dt>";
        break;
    case TagKind::DefinitionListDefinition:
        cr();
        o += "<dd>";
        break;
    case TagKind::Table:
        cr();
        o += "<table>\n";
        // Copied because the cells arrive in later events, whose tags are not the table's.
        m_alignments.assign(tag.alignments.begin(), tag.alignments.end());
        m_tbody_open = false;
        break;
    case TagKind::TableHead:
        o += "<thead>\n<tr>\n";
        m_in_table_head = true;
        m_cell_index = 0;
        break;
    case TagKind::TableRow:
        // The body is opened by the first row after the head, so a table with a head alone gets no
        // empty tbody; end() closes it only if it was opened.
        if (!m_tbody_open) {
            o += "<tbody>\n";
            m_tbody_open = true;
        }
        o += "<tr>\n";
        m_cell_index = 0;
        break;
    case TagKind::TableCell: {
        o += m_in_table_head ? "<th" : "<td";
        // A cell beyond the listed columns is written without an align attribute.
        Alignment a = m_cell_index < m_alignments.size() ? m_alignments[m_cell_index] : Alignment::None;
        if (a == Alignment::Left)
            o += " align=\"left\"";
        else if (a == Alignment::Center)
            o += " align=\"center\"";
        else if (a == Alignment::Right)
            o += " align=\"right\"";
        o += '>';
        break;
    }
    case TagKind::Emphasis: o += "<em>"; break;
    case TagKind::Strong: o += "<strong>"; break;
    case TagKind::Strikethrough: o += "<del>"; break;
    case TagKind::Superscript: o += "<sup>"; break;
    case TagKind::Subscript: o += "<sub>"; break;
    case TagKind::Link:
        o += "<a href=\"";
        // The destination of an email autolink is the bare address, so the scheme is added here.
        if (tag.link_type == LinkType::Email)
            o += "mailto:";
        escape_url(o, tag.dest_url);
        o += '"';
        if (!tag.title.empty()) {
            o += " title=\"";
            escape_html(o, tag.title);
            o += '"';
        }
        o += '>';
        break;
    case TagKind::Image:
        o += "<img src=\"";
        escape_url(o, tag.dest_url);
        o += "\" alt=\"";
        // The alt attribute stays open from here on. What follows is written into it as text until
        // end() sees the matching end and closes the tag.
        ++m_image_depth;
        break;
    case TagKind::MetadataBlock:
        m_in_metadata = true;
        break;
    }
}

// Mirrors start(): it closes what was opened and takes back the marks left for the events in
// between. It reads the tag of the end event, so that tag must carry the same level, title and
// list start as the one that opened the element.
void HtmlRenderer::end(const Tag& tag)
{
    std::string& o = sink();
    if (m_image_depth > 0) {
        if (tag.kind != TagKind::Image)
            return;
        // Only the end of the outermost image closes the attribute. For an image within an image's
        // text the depth goes from 2 to 1 and nothing is written.
        if (--m_image_depth > 0)
            return;
        o += '"';
        if (!tag.title.empty()) {
            o += " title=\"";
            escape_html(o, tag.title);
            o += '"';
        }
        o += " />";
        return;
    }
    switch (tag.kind) {
    case TagKind::Paragraph: o += "</p>\n"; break;
    case TagKind::Heading:
        o += "</h";
        o += char('0' + tag.level);
        o += ">\n";
        break;
    case TagKind::BlockQuote:
        cr();
        o += "</blockquote>\n";
        break;
    case TagKind::CodeBlock: o += "</code></pre>\n"; break;
    case TagKind::HtmlBlock: cr(); break;
    case TagKind::List:
        cr();
        o += tag.start ? "</ol>\n" : "</ul>\n";
        break;
    case TagKind::Item: o += "</li>\n"; break;
    case TagKind::FootnoteDefinition:
        m_footnote_body = nullptr;
        break;
    case TagKind::DefinitionList: cr(); o += "</dl>\n"; break;
    case TagKind::DefinitionListTitle: o += "</dt>\n"; break;
    case TagKind::DefinitionListDefinition: o += "</dd>\n"; break;
    case TagKind::Table:
        if (m_tbody_open)
            o += "</tbody>\n";
        o += "</table>\n";
        m_tbody_open = false;
        break;
    case TagKind::TableHead:
        o += "</tr>\n</thead>\n";
        m_in_table_head = false;
        break;
    case TagKind::TableRow: o += "</tr>\n"; break;
    case TagKind::TableCell:
        o += m_in_table_head ? "</th>\n" : "</td>\n";
        // The column moves on when a cell ends; TableHead and TableRow set it back to 0.
        ++m_cell_index;
        break;
    case TagKind::Emphasis: o += "</em>"; break;
    case TagKind::Strong: o += "</strong>"; break;
    case TagKind::Strikethrough: o += "</del>"; break;
    case TagKind::Superscript: o += "</sup>"; break;
    case TagKind::Subscript: o += "</sub>"; break;
    case TagKind::Link: o += "</a>"; break;
    case TagKind::Image: break;
    case TagKind::MetadataBlock: m_in_metadata = false; break;
    }
}

void HtmlRenderer::feed(const Event& e)
{
    // Everything inside a metadata block is dropped. Its end must still get through, or
    // m_in_metadata would stay set and the rest of the page would be lost.
    if (m_in_metadata && !(e.kind == EventKind::End && e.tag.kind == TagKind::MetadataBlock))
        return;
    std::string& o = sink();
    switch (e.kind) {
    case EventKind::Start:
        start(e.tag);
        break;
    case EventKind::End:
        end(e.tag);
        break;
    case EventKind::Text:
        escape_html(o, e.text);
        break;
    case EventKind::Code:
        if (m_image_depth) {
            escape_html(o, e.text);
            break;
        }
        o += "<code>";
        escape_html(o, e.text);
        o += "</code>";
        break;
    case EventKind::InlineMath:
    case EventKind::DisplayMath:
        if (m_image_depth) {
            escape_html(o, e.text);
            break;
        }
        o += e.kind == EventKind::InlineMath ? "<span class=\"math math-inline\">" : "<span class=\"math math-display\">";
        escape_html(o, e.text);
        o += "</span>";
        break;
    case EventKind::Html:
        o += e.text;
        break;
    case EventKind::InlineHtml:
        // Raw tags would break the alt attribute, so they are left out there.
        if (!m_image_depth)
            o += e.text;
        break;
    case EventKind::FootnoteReference: {
        auto key = normalize_label(e.text);
        auto& f = m_footnotes[key];
        // Zero means not referred to yet, even if the definition has already made the entry.
        // Numbers follow the order of first reference and start at 1, since the key is pushed
        // before the size is taken.
        if (f.number == 0) {
            m_footnote_order.push_back(key);
            f.number = m_footnote_order.size();
            f.label = std::string(e.text);
        }
        ++f.references;
        // Every reference names the note by the label its first reference used.
        const std::string& id = f.label;
        if (m_image_depth) {
            o += std::to_string(f.number);
            break;
        }
        o += "<sup class=\"footnote-ref\"><a href=\"#fn-";
        escape_url(o, id);
        o += "\" id=\"fnref-";
        escape_url(o, id);
        // Each reference needs an id of its own: for a note "a" the first is "fnref-a", the second
        // "fnref-a-2". finish() builds its links back by the same rule, so the two must change
        // together.
        if (f.references > 1)
            o += "-" + std::to_string(f.references);
        o += "\" data-footnote-ref>" + std::to_string(f.number) + "</a></sup>";
        break;
    }
    case EventKind::SoftBreak:
        o += m_image_depth ? " " : "\n";
        break;
    case EventKind::HardBreak:
        o += m_image_depth ? " " : "<br />\n";
        break;
    case EventKind::Rule:
        cr();
        o += "<hr />\n";
        break;
    case EventKind::TaskListMarker:
        o += e.checked ? "<input type=\"checkbox\" checked=\"\" disabled=\"\" /> " : "<input type=\"checkbox\" disabled=\"\" /> ";
        break;
    }
}

// To be called once, after the last event. By then every definition has to be closed, since cr()
// writes to sink() and the section itself to m_out.
void HtmlRenderer::finish()
{
    // Only notes that were referred to are in this list, so a definition without a reference is
    // left out of the page.
    if (m_footnote_order.empty())
        return;
    std::string& o = m_out;
    cr();
    o += "<section class=\"footnotes\" data-footnotes>\n<ol>\n";
    for (const auto& key : m_footnote_order) {
        auto& f = m_footnotes[key];
        const std::string& label = f.label;
        o += "<li id=\"fn-";
        escape_url(o, label);
        o += "\">\n";
        std::string backrefs;
        // One link back for each reference, counted from 1 so that the suffixes match the ids
        // written in feed().
        for (size_t i = 1; i <= f.references; ++i) {
            if (i > 1)
                backrefs += ' ';
            backrefs += "<a href=\"#fnref-";
            escape_url(backrefs, label);
            if (i > 1)
                backrefs += "-" + std::to_string(i);
            backrefs += "\" class=\"footnote-backref\" data-footnote-backref aria-label=\"Back to content\">\u21a9";
            if (i > 1)
                backrefs += "<sup class=\"footnote-ref\">" + std::to_string(i) + "</sup>";
            backrefs += "</a>";
        }
        std::string body = f.body;
        // When the note ends in a paragraph, the links go inside it, just before the five bytes of
        // "</p>\n", and so stay on its last line. After any other ending, such as a list or an
        // empty body, they get a line of their own.
        if (body.size() >= 5 && body.compare(body.size() - 5, 5, "</p>\n") == 0) {
            body.insert(body.size() - 5, " " + backrefs);
            o += body;
        } else {
            o += body;
            if (!o.empty() && o.back() != '\n')
                o += '\n';
            o += backrefs + "\n";
        }
        o += "</li>\n";
    }
    o += "</ol>\n</section>\n";
}

// The bytes of a quote's opening and closing tags, the most a common block writes:
// "<blockquote>\n" and "</blockquote>\n".
constexpr size_t BlockTagBytes = 28;

std::string render_html(std::string_view markdown, Option options)
{
    Parser parser(markdown, options);
    // A quarter more than the text, and room for each block's tags: a text of millions
    // of nested quotes writes nearly thirty bytes for each of its bytes, and a string
    // that doubled its way there would copy the page again and again. What is reserved
    // and never written costs no memory.
    std::string out;
    // A text of 1000 bytes with 10 blocks reserves 1000 + 250 + 280 = 1530 bytes. This is an
    // estimate, not a limit: a longer page makes the string grow as usual.
    out.reserve(markdown.size() + markdown.size() / 4 + parser.block_count() * BlockTagBytes);
    // Done before the first write, while the reserved memory is still untouched. Should the string
    // outgrow its capacity, it moves to memory this call did not cover.
    advise_large_pages(out.data(), out.capacity());
    HtmlRenderer renderer(out);
    while (const Event* e = parser.next_event())
        renderer.feed(*e);
    renderer.finish();
    return out;
}

}
