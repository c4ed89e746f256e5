#include "conversion/pdf_export.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include <cairo-pdf.h>
#include <cairo.h>
#include <poppler.h>

#include "base/ascii.h"
#include "base/utf8.h"

namespace kavelu::conversion {

namespace {

constexpr double PageNumberSize = 9;
// Two matches whose tops differ by less than this stand on one line.
constexpr double SameLine = 2;

template<typename T>
struct Unref {
    void operator()(T* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template<typename T>
using GObjectPtr = std::unique_ptr<T, Unref<T>>;

void collect_links(const std::vector<ModelNode>& nodes, std::vector<PdfLink>& out)
{
    for (const auto& node : nodes) {
        if (!node.element)
            continue;
        if (node.tag->kind == TagKind::Link) {
            const std::string& url = node.tag->dest_url;
            PdfLink link { markdown_inline_text(node.children), {}, {} };
            if (kavelu::ascii_starts_with_folded(url, "http://") || kavelu::ascii_starts_with_folded(url, "https://")
                || kavelu::ascii_starts_with_folded(url, "mailto:"))
                link.uri = url;
            else if (url.size() > 1 && url[0] == '#')
                link.anchor = url.substr(1);
            if (!link.uri.empty() || !link.anchor.empty())
                out.push_back(std::move(link));
            continue;
        }
        collect_links(node.children, out);
    }
}

// "#rgb" or "#rrggbb" into the three channels; other colours leave them alone.
void read_hex_colour(std::string_view text, double (&ink)[3])
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.size() != 4 && text.size() != 7)
        return;
    if (text[0] != '#')
        return;
    int channels[3];
    for (int i = 0; i < 3; ++i) {
        int high = text.size() == 4 ? ascii_hex_value(text[1 + i]) : ascii_hex_value(text[1 + 2 * i]);
        int low = text.size() == 4 ? high : ascii_hex_value(text[2 + 2 * i]);
        if (high < 0 || low < 0)
            return;
        channels[i] = high * 16 + low;
    }
    for (int i = 0; i < 3; ++i)
        ink[i] = channels[i] / 255.0;
}

// What a PDF's text holds of a run of document text: breaks and spaces as single
// spaces, no soft hyphens or zero-width characters, no blanks at either end.
std::string searchable_text(std::string_view text)
{
    std::string out;
    bool space = false;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = true;
            ++i;
            continue;
        }
        std::string_view rest = text.substr(i);
        if (rest.starts_with("\xC2\xAD") || rest.starts_with("\xC2\xA0")) {
            space = space || rest[1] == '\xA0';
            i += 2;
            continue;
        }
        if (rest.starts_with("\xE2\x80\x8B") || rest.starts_with("\xE2\x80\x8C") || rest.starts_with("\xE2\x80\x8D")
            || rest.starts_with("\xE2\x81\xA0") || rest.starts_with("\xEF\xBB\xBF")) {
            i += 3;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += text[i];
        ++i;
    }
    return out;
}

std::string pdf_failure_detail(GError* error)
{
    std::string text = error ? error->message : "the PDF could not be read";
    g_clear_error(&error);
    return text;
}

Error pdf_failed(std::string detail)
{
    return Error::localized(
        LocalizedMessage("backend.failed").message_with_str("subject", "PDF").message_with_error_detail(std::move(detail)));
}

// A rectangle in the coordinates cairo draws in: points from the page's top left.
struct Area {
    double x = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

struct Found {
    int page = 0;
    std::vector<Area> areas;
};

// Where the last text was found; the next is looked for after it.
struct Cursor {
    int page = 0;
    double top = -1;
    double x = -1;
};

class PdfText {
public:
    explicit PdfText(PopplerDocument* document)
    {
        int count = poppler_document_get_n_pages(document);
        for (int i = 0; i < count; ++i) {
            PopplerPage* page = poppler_document_get_page(document, i);
            double width = 0;
            double height = 0;
            if (page)
                poppler_page_get_size(page, &width, &height);
            m_pages.emplace_back(page);
            m_heights.push_back(height);
        }
    }

    int count() const { return static_cast<int>(m_pages.size()); }
    PopplerPage* page(int index) const { return m_pages[std::size_t(index)].get(); }

    // The first place after the cursor where the text stands, from the cursor's page on.
    std::optional<Found> find_after(const std::string& text, const Cursor& cursor) const
    {
        for (int index = cursor.page; index < count(); ++index) {
            auto matches = matches_on(index, text);
            for (auto& match : matches) {
                const Area& first = match.areas.front();
                bool after = index > cursor.page || first.top > cursor.top + SameLine
                    || (std::abs(first.top - cursor.top) <= SameLine && first.x > cursor.x);
                if (after)
                    return match;
            }
        }
        return std::nullopt;
    }

private:
    std::vector<Found> matches_on(int index, const std::string& text) const
    {
        std::vector<Found> matches;
        PopplerPage* page = m_pages[std::size_t(index)].get();
        if (!page)
            return matches;
        double height = m_heights[std::size_t(index)];
        GList* found = poppler_page_find_text_with_options(
            page, text.c_str(), static_cast<PopplerFindFlags>(POPPLER_FIND_CASE_SENSITIVE | POPPLER_FIND_MULTILINE));
        bool continues = false;
        for (GList* item = found; item; item = item->next) {
            auto* rect = static_cast<PopplerRectangle*>(item->data);
            Area area { std::min(rect->x1, rect->x2), height - std::max(rect->y1, rect->y2), std::abs(rect->x2 - rect->x1),
                        std::abs(rect->y2 - rect->y1) };
            if (!continues)
                matches.push_back(Found { index, {} });
            matches.back().areas.push_back(area);
            continues = poppler_rectangle_find_get_match_continued(rect);
        }
        g_list_free_full(found, reinterpret_cast<GDestroyNotify>(poppler_rectangle_free));
        std::stable_sort(matches.begin(), matches.end(), [](const Found& a, const Found& b) {
            const Area& x = a.areas.front();
            const Area& y = b.areas.front();
            if (std::abs(x.top - y.top) > SameLine)
                return x.top < y.top;
            return x.x < y.x;
        });
        return matches;
    }

    std::vector<GObjectPtr<PopplerPage>> m_pages;
    std::vector<double> m_heights;
};

struct PlacedHeading {
    const HeadingRecord* heading = nullptr;
    int page = 0;
    double top = 0;
};

struct PlacedLink {
    const PdfLink* link = nullptr;
    Found found;
    /// A heading link's target: its index among the placed headings.
    std::optional<std::size_t> target;
};

// Each heading on the page where its text is found after the previous one's; a
// heading whose text is not found stays with the previous one's page.
std::vector<PlacedHeading> place_headings(const PdfText& text, const std::vector<HeadingRecord>& headings)
{
    std::vector<PlacedHeading> placed;
    Cursor cursor;
    for (const auto& heading : headings) {
        PlacedHeading entry { &heading, cursor.page, std::max(0.0, cursor.top) };
        std::string wanted = searchable_text(heading.text);
        if (!wanted.empty()) {
            if (auto found = text.find_after(wanted, cursor)) {
                const Area& first = found->areas.front();
                entry = PlacedHeading { &heading, found->page, first.top };
                const Area& last = found->areas.back();
                cursor = Cursor { found->page, last.top, last.x };
            }
        }
        placed.push_back(entry);
    }
    return placed;
}

std::vector<PlacedLink> place_links(const PdfText& text, const std::vector<PdfLink>& links,
                                    const std::vector<PlacedHeading>& headings)
{
    std::vector<PlacedLink> placed;
    Cursor cursor;
    for (const auto& link : links) {
        std::string wanted = searchable_text(link.text);
        if (wanted.empty())
            continue;
        PlacedLink entry { &link, {}, std::nullopt };
        if (!link.anchor.empty()) {
            auto target = std::find_if(headings.begin(), headings.end(),
                                       [&](const PlacedHeading& h) { return h.heading->id == link.anchor; });
            if (target == headings.end())
                continue;
            entry.target = std::size_t(target - headings.begin());
        }
        auto found = text.find_after(wanted, cursor);
        if (!found)
            continue;
        const Area& last = found->areas.back();
        cursor = Cursor { found->page, last.top, last.x };
        entry.found = std::move(*found);
        placed.push_back(std::move(entry));
    }
    return placed;
}

// A text inside single quotes of a cairo tag's attributes.
std::string quoted_attribute(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

std::string number_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Links to headings go to named destinations, which may lie on later pages.
std::string heading_destination(std::size_t index)
{
    return "heading-" + std::to_string(index);
}

std::string link_attributes(const PlacedLink& link)
{
    std::string attributes = "rect=[";
    bool first = true;
    for (const auto& area : link.found.areas) {
        if (!first)
            attributes += ' ';
        first = false;
        attributes += number_text(area.x) + " " + number_text(area.top) + " " + number_text(area.width) + " "
            + number_text(area.height);
    }
    attributes += "]";
    if (link.target)
        attributes += " dest=" + quoted_attribute(heading_destination(*link.target));
    else
        attributes += " uri=" + quoted_attribute(link.link->uri);
    return attributes;
}

// "N / M" with half-em spaces round the slash: wide enough that a reader of the text
// takes them as spaces too.
void draw_page_number(cairo_t* cairo, const PdfMarks& marks, int number, int count, double width, double height)
{
    std::string parts[] = { std::to_string(number), "/", std::to_string(count) };
    cairo_save(cairo);
    cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cairo, PageNumberSize);
    double advances[3];
    double total = PageNumberSize;
    for (int i = 0; i < 3; ++i) {
        cairo_text_extents_t extents;
        cairo_text_extents(cairo, parts[i].c_str(), &extents);
        advances[i] = extents.x_advance;
        total += extents.x_advance;
    }
    cairo_set_source_rgb(cairo, marks.ink[0], marks.ink[1], marks.ink[2]);
    double baseline = height - std::max(marks.bottom_margin_pt / 2 - PageNumberSize / 3, PageNumberSize / 3);
    double x = (width - total) / 2;
    for (int i = 0; i < 3; ++i) {
        cairo_move_to(cairo, x, baseline);
        cairo_show_text(cairo, parts[i].c_str());
        x += advances[i] + PageNumberSize / 2;
    }
    cairo_restore(cairo);
}

void add_outline(cairo_surface_t* surface, const std::vector<PlacedHeading>& headings)
{
    // The open outline entries, outermost first, each with its level.
    std::vector<std::pair<int, int>> open;
    for (const auto& placed : headings) {
        int level = placed.heading->level;
        while (!open.empty() && open.back().first >= level)
            open.pop_back();
        int parent = open.empty() ? CAIRO_PDF_OUTLINE_ROOT : open.back().second;
        std::string title = text::utf8_lossy(placed.heading->text);
        std::string target = "page=" + std::to_string(placed.page + 1) + " pos=[0 " + number_text(placed.top) + "]";
        int id = cairo_pdf_surface_add_outline(surface, parent, title.c_str(), target.c_str(), CAIRO_PDF_OUTLINE_FLAG_OPEN);
        open.emplace_back(level, id);
    }
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}

std::string pdf_page(std::string page, bool break_before_h1)
{
    auto at = page.find("</body>");
    if (at == std::string::npos)
        return page;
    std::string style = "<style>";
    if (break_before_h1)
        style += HeadingBreakRule;
    style += "</style>";
    page.insert(at, style);
    return page;
}

PdfMarks collect_pdf_marks(const ConversionModel& model, const std::map<std::string, std::string>& palette,
                           bool page_numbers, bool bookmarks, double margin_mm)
{
    PdfMarks marks;
    marks.page_numbers = page_numbers;
    marks.bookmarks = bookmarks;
    collect_headings(model, marks.headings);
    collect_links(model, marks.links);
    if (auto ink = palette.find("ink-faint"); ink != palette.end())
        read_hex_colour(ink->second, marks.ink);
    marks.bottom_margin_pt = margin_mm * 72 / 25.4;
    return marks;
}

bool pdf_needs_rewrite(const PdfMarks& marks)
{
    return marks.page_numbers || (marks.bookmarks && !marks.headings.empty()) || !marks.links.empty();
}

Result<std::string> rewrite_pdf(const std::string& pdf_path, const PdfMarks& marks)
{
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(pdf_path.c_str(), nullptr, &error);
    if (!uri)
        return fail(pdf_failed(pdf_failure_detail(error)));
    GObjectPtr<PopplerDocument> document(poppler_document_new_from_file(uri, nullptr, &error));
    g_free(uri);
    if (!document)
        return fail(pdf_failed(pdf_failure_detail(error)));
    PdfText text(document.get());
    if (text.count() == 0)
        return fail(pdf_failed("the PDF has no pages"));

    auto headings = place_headings(text, marks.headings);
    auto links = place_links(text, marks.links, headings);

    std::string bytes;
    double width = 0;
    double height = 0;
    poppler_page_get_size(text.page(0), &width, &height);
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, width, height);
    cairo_t* cairo = cairo_create(surface);
    std::vector<bool> targeted(headings.size(), false);
    for (const auto& link : links)
        if (link.target)
            targeted[*link.target] = true;
    auto next_link = links.begin();
    for (int index = 0; index < text.count(); ++index) {
        PopplerPage* page = text.page(index);
        poppler_page_get_size(page, &width, &height);
        cairo_pdf_surface_set_size(surface, width, height);
        cairo_save(cairo);
        poppler_page_render_for_printing(page, cairo);
        cairo_restore(cairo);
        for (std::size_t h = 0; h < headings.size(); ++h) {
            if (!targeted[h] || headings[h].page != index)
                continue;
            std::string attributes = "name=" + quoted_attribute(heading_destination(h)) + " x=0 y=" + number_text(headings[h].top);
            cairo_tag_begin(cairo, CAIRO_TAG_DEST, attributes.c_str());
            cairo_tag_end(cairo, CAIRO_TAG_DEST);
        }
        for (; next_link != links.end() && next_link->found.page == index; ++next_link) {
            std::string attributes = link_attributes(*next_link);
            cairo_tag_begin(cairo, CAIRO_TAG_LINK, attributes.c_str());
            cairo_tag_end(cairo, CAIRO_TAG_LINK);
        }
        if (marks.page_numbers)
            draw_page_number(cairo, marks, index + 1, text.count(), width, height);
        cairo_show_page(cairo);
    }
    if (marks.bookmarks)
        add_outline(surface, headings);
    cairo_destroy(cairo);
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return fail(pdf_failed(cairo_status_to_string(status)));
    return bytes;
}

}
