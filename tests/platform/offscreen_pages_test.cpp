// Pages drawn and printed off screen by the real web engine under X, through the
// conversion job as a window asks for them: the PNG picture, the PDF file read back by
// poppler (pdfinfo, pdftotext, pdffonts, its outline and links) and pypdf (its text and
// its fonts' programs) beside Chromium's print of the same page, the print dialog, the
// limits, a web process that ends, and nothing left behind.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include <gtk/gtk.h>
#include <poppler.h>

#include "assets/png_reader.h"
#include "conversion/model/walkers.h"
#include "conversion/png_export.h"
#include "text/base64.h"
#include "exports/support/jobs.h"
#include "platform/linux/offscreen_capture.h"
#include "platform/support/main_loop.h"
#include "platform/linux/offscreen_print.h"
#include "publish/long_image.h"
#include "support/documents.h"
#include "webui/capture_pages.h"

namespace kavelu::testing {

namespace {

std::filesystem::path private_temporary;

// The web processes run without their sandbox as root; every temporary file of the
// program goes to a folder of this test's own, so that what is left there is ours.
class OffscreenEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (::geteuid() == 0)
            ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
        private_temporary = make_temporary_folder("kavelu-offscreen");
        ::setenv("TMPDIR", private_temporary.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(private_temporary, ignored);
    }
};

[[maybe_unused]] auto* const offscreen_environment = ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);

std::atomic<int> pages_served { 0 };

std::shared_ptr<platform::OffscreenPages> shared_pages()
{
    static auto pages = std::make_shared<platform::OffscreenPages>(
        [](const platform::SchemeRequest& request, platform::SchemeResponder respond) {
            ++pages_served;
            respond(webui::serve_capture_page(request));
        });
    return pages;
}

std::string squeezed(const std::string& text)
{
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

std::string decoded(std::string text)
{
    for (auto [entity, character] : { std::pair { "&lt;", "<" }, { "&gt;", ">" }, { "&quot;", "\"" }, { "&#39;", "'" }, { "&amp;", "&" } })
        text = std::regex_replace(text, std::regex(entity), character);
    return text;
}

// The plain texts of the headings of some HTML, in order.
std::vector<std::string> heading_texts(const std::string& html)
{
    std::vector<std::string> texts;
    std::regex heading("<h[1-6][^>]*>([\\s\\S]*?)</h[1-6]>");
    std::regex tag("<[^>]*>");
    for (std::sregex_iterator it(html.begin(), html.end(), heading), end; it != end; ++it)
        texts.push_back(squeezed(decoded(std::regex_replace((*it)[1].str(), tag, ""))));
    return texts;
}

// How many of the texts appear in order in `text`.
std::size_t found_in_order(const std::vector<std::string>& texts, const std::string& text)
{
    std::size_t at = 0;
    std::size_t found = 0;
    for (const auto& wanted : texts) {
        auto next = text.find(wanted, at);
        if (next == std::string::npos)
            break;
        at = next + wanted.size();
        ++found;
    }
    return found;
}

std::string field(const std::string& info, const std::string& name)
{
    std::smatch match;
    if (std::regex_search(info, match, std::regex(name + ":\\s*([^\\n]*)")))
        return match[1].str();
    return {};
}

struct Outlined {
    std::string title;
    int level;
    int page;
    bool operator==(const Outlined&) const = default;
};

// The page (from 1) a destination leads to, named or not.
int destination_page(PopplerDocument* document, PopplerDest* dest)
{
    if (dest->type != POPPLER_DEST_NAMED)
        return dest->page_num;
    PopplerDest* named = poppler_document_find_dest(document, dest->named_dest);
    int page = named ? named->page_num : -1;
    if (named)
        poppler_dest_free(named);
    return page;
}

void read_outline(PopplerDocument* document, PopplerIndexIter* iter, int level, std::vector<Outlined>& out)
{
    do {
        PopplerAction* action = poppler_index_iter_get_action(iter);
        int page = -1;
        if (action->type == POPPLER_ACTION_GOTO_DEST && action->goto_dest.dest)
            page = destination_page(document, action->goto_dest.dest);
        out.push_back({ action->any.title ? action->any.title : "", level, page });
        poppler_action_free(action);
        if (PopplerIndexIter* child = poppler_index_iter_get_child(iter)) {
            read_outline(document, child, level + 1, out);
            poppler_index_iter_free(child);
        }
    } while (poppler_index_iter_next(iter));
}

// The names under the folder that a temporary file or page of the program would have.
std::set<std::string> temporary_names(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".tmp") || name.starts_with("kavelu-export-"))
            names.insert(name);
    }
    return names;
}


// The box of the pixels in which two pictures of one size differ, in pixels.
struct InkBox {
    long left = -1, top = -1, right = -1, bottom = -1;
    bool empty() const { return left < 0; }
};

InkBox difference_box(const std::string& png_a, const std::string& png_b)
{
    auto a = assets::decode_png_rgba(png_a);
    auto b = assets::decode_png_rgba(png_b);
    InkBox box;
    EXPECT_TRUE(a && b && a->width == b->width && a->height == b->height);
    if (!a || !b || a->width != b->width || a->height != b->height)
        return box;
    for (std::uint32_t y = 0; y < a->height; ++y)
        for (std::uint32_t x = 0; x < a->width; ++x) {
            std::size_t at = (std::size_t(y) * a->width + x) * 4;
            int change = 0;
            for (int c = 0; c < 3; ++c)
                change = std::max(change, std::abs(int(std::uint8_t(a->rgba[at + c])) - int(std::uint8_t(b->rgba[at + c]))));
            if (change < 64)
                continue;
            if (box.empty()) {
                box = { long(x), long(y), long(x), long(y) };
                continue;
            }
            box.left = std::min(box.left, long(x));
            box.right = std::max(box.right, long(x));
            box.top = std::min(box.top, long(y));
            box.bottom = std::max(box.bottom, long(y));
        }
    return box;
}


// An outline entry: its title, depth, page (from 1) and the top of its destination in
// points from the page's top.
struct Bookmark {
    std::string title;
    int level = 0;
    int page = 0;
    double top = 0;
};

void read_bookmarks(PopplerDocument* document, PopplerIndexIter* iter, int level, std::vector<Bookmark>& out)
{
    do {
        PopplerAction* action = poppler_index_iter_get_action(iter);
        Bookmark mark { action->any.title ? action->any.title : "", level, -1, 0 };
        if (action->type == POPPLER_ACTION_GOTO_DEST && action->goto_dest.dest) {
            PopplerDest* dest = action->goto_dest.dest;
            PopplerDest* named = dest->type == POPPLER_DEST_NAMED ? poppler_document_find_dest(document, dest->named_dest) : nullptr;
            PopplerDest* place = named ? named : dest;
            mark.page = place->page_num;
            if (PopplerPage* page = poppler_document_get_page(document, place->page_num - 1)) {
                double width = 0, height = 0;
                poppler_page_get_size(page, &width, &height);
                mark.top = height - place->top;
                g_object_unref(page);
            }
            if (named)
                poppler_dest_free(named);
        }
        out.push_back(mark);
        poppler_action_free(action);
        if (PopplerIndexIter* child = poppler_index_iter_get_child(iter)) {
            read_bookmarks(document, child, level + 1, out);
            poppler_index_iter_free(child);
        }
    } while (poppler_index_iter_next(iter));
}

std::vector<Bookmark> bookmarks_of(const std::string& pdf)
{
    std::vector<Bookmark> marks;
    gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    if (!document)
        return marks;
    if (PopplerIndexIter* iter = poppler_index_iter_new(document)) {
        read_bookmarks(document, iter, 1, marks);
        poppler_index_iter_free(iter);
    }
    g_object_unref(document);
    return marks;
}

// The first line of text poppler finds whose characters stand below `top` (points
// from the page's top), with the face and size of its first character.
struct DrawnLine {
    std::string text;
    std::string font;
    double size = 0;
    double top = 0;
};

DrawnLine line_below(const std::string& pdf, int page_number, double top)
{
    DrawnLine line;
    gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    if (!document)
        return line;
    PopplerPage* page = poppler_document_get_page(document, page_number - 1);
    if (!page) {
        g_object_unref(document);
        return line;
    }
    gchar* text = poppler_page_get_text(page);
    PopplerRectangle* rects = nullptr;
    guint count = 0;
    poppler_page_get_text_layout(page, &rects, &count);
    std::u32string characters = conversion::to_u32(text ? text : "");
    std::size_t first = characters.size();
    for (std::size_t i = 0; i < characters.size() && i < count; ++i) {
        double middle = (rects[i].y1 + rects[i].y2) / 2;
        if (middle < top || characters[i] == U' ' || characters[i] == U'\n')
            continue;
        if (first == characters.size() || middle < (rects[first].y1 + rects[first].y2) / 2 - 1)
            first = i;
    }
    if (first < characters.size()) {
        line.top = rects[first].y1;
        // The characters beside it, whatever order poppler reads them in, left to right.
        std::vector<std::pair<double, char32_t>> beside;
        for (std::size_t i = 0; i < characters.size() && i < count; ++i) {
            double middle = (rects[i].y1 + rects[i].y2) / 2;
            if (characters[i] != U'\n' && middle >= rects[first].y1 && middle <= rects[first].y2)
                beside.push_back({ rects[i].x1, characters[i] });
        }
        std::stable_sort(beside.begin(), beside.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::u32string taken;
        for (const auto& [x, character] : beside)
            taken += character;
        line.text = conversion::to_utf8(taken);
        GList* attributes = poppler_page_get_text_attributes(page);
        for (GList* item = attributes; item; item = item->next) {
            auto* attribute = static_cast<PopplerTextAttributes*>(item->data);
            if (attribute->start_index <= int(first) && int(first) <= attribute->end_index) {
                line.font = attribute->font_name ? attribute->font_name : "";
                line.size = attribute->font_size;
                break;
            }
        }
        poppler_page_free_text_attributes(attributes);
    }
    g_free(rects);
    g_free(text);
    g_object_unref(page);
    g_object_unref(document);
    return line;
}

class Offscreen : public ExportSession {
protected:
    void SetUp() override
    {
        ExportSession::SetUp();
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no X display";
        install(shared_pages());
    }

    void TearDown() override
    {
        // Closed views go on the main loop.
        if (gdk_display_get_default())
            pump_main_loop(std::chrono::milliseconds(50));
        ExportSession::TearDown();
        EXPECT_EQ(webui::capture_page_count(), 0u);
        EXPECT_EQ(temporary_names(private_temporary), std::set<std::string> {});
    }

    void install(std::shared_ptr<platform::OffscreenPages> pages)
    {
        capturer = std::make_shared<platform::DesktopPageCapturer>(pages);
        engine->pages.install(capturer, std::make_shared<platform::DesktopPagePrinter>(pages, nullptr));
    }

    /// Polls as the window does, its main loop running, until the job leaves "running".
    json finished_pumping(const json& id)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        json state = progress(id);
        while (state.value("state", "") == "running" && std::chrono::steady_clock::now() < until) {
            while (g_main_context_iteration(nullptr, FALSE)) { }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            state = progress(id);
        }
        return state;
    }

    json export_job(const Opened& doc, const json& path, const std::string& format, const json& extra = json::object())
    {
        json input = export_input(doc, path, format);
        input.update(extra);
        return finished_pumping(convert(input));
    }

    std::string exported(const Opened& doc, const std::string& name, const std::string& format,
                         const json& extra = json::object())
    {
        auto path = (files / name).string();
        auto state = export_job(doc, path, format, extra);
        EXPECT_EQ(state["state"], "done") << state;
        EXPECT_EQ(state["path"], path);
        return path;
    }

    static std::vector<std::string> page_texts(const std::string& pdf)
    {
        int pages = std::stoi("0" + field(run_command("pdfinfo " + pdf), "Pages"));
        std::vector<std::string> texts;
        for (int page = 1; page <= pages; ++page)
            texts.push_back(run_command("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + pdf + " -"));
        return texts;
    }

    std::shared_ptr<platform::DesktopPageCapturer> capturer;
};

std::string readme()
{
    std::ifstream in(std::string(KAVELU_SOURCE_DIR) + "/README.md", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr std::string_view Fixture = "# A picture of a page\n\nA paragraph with **strong** words.\n\n## Second\n\n"
                                     "| a | b |\n|---|---|\n| 1 | 2 |\n\n```c\nint x = 1;\n```\n\n- one\n- two\n";

}

TEST_F(Offscreen, PngIsSixteenHundredWideAndTwiceTheLayoutTall)
{
    auto doc = open("doc.md", std::string(Fixture));
    auto html = exported(doc, "doc.html", "html");
    std::string page = conversion::png_page(read_file(html));
    auto measured = beside_main_loop([&] { return capturer->capture(page, 800, 2, platform::CaptureClip { 0, 800, 1 }); });
    capturer->release();
    ASSERT_TRUE(measured) << display_error(measured.error());
    ASSERT_GT(measured->layout.height, 100u);
    EXPECT_EQ(measured->layout.blocks.front().level, 1);

    auto png = exported(doc, "doc.png", "png");
    auto size = run_command("identify -format '%w %h %[channels]' " + png);
    EXPECT_EQ(size, "1600 " + std::to_string(2 * measured->layout.height) + " srgba") << size;
}

TEST_F(Offscreen, APageOverTheTallestPictureIsRefused)
{
    std::string code = "```\n";
    for (int line = 0; line < 2500; ++line)
        code += "line " + std::to_string(line) + "\n";
    auto doc = open("long.md", code + "```\n");
    auto state = export_job(doc, (files / "long.png").string(), "png");
    EXPECT_EQ(state["error"], localized("backend.pngTooTall")) << state;
    EXPECT_FALSE(std::filesystem::exists(files / "long.png"));
}

TEST_F(Offscreen, ScriptsAndNavigationInThePageDoNothingAndAPageLoadsOnce)
{
    std::string page = "<!doctype html><body style=\"margin:0\"><article><p style=\"height:100px;margin:0\">a</p></article>"
                       "<script>document.body.style.height='5000px'</script>"
                       "<meta http-equiv=\"refresh\" content=\"0;url=https://example.com/\"></body>";
    int before = pages_served;
    auto first = beside_main_loop([&] { return capturer->capture(page, 400, 2, platform::CaptureClip { 0, 400, 10 }); });
    ASSERT_TRUE(first) << display_error(first.error());
    EXPECT_LT(first->layout.height, 1000u) << "the page's own script ran";
    pump_main_loop(std::chrono::milliseconds(300));
    auto again = beside_main_loop([&] { return capturer->capture(page, 400, 2, platform::CaptureClip { 5, 400, 10 }); });
    ASSERT_TRUE(again) << display_error(again.error());
    EXPECT_EQ(again->layout, first->layout) << "the page navigated away";
    EXPECT_EQ(pages_served - before, 1);
    auto rescaled = beside_main_loop([&] { return capturer->capture(page, 400, 1, platform::CaptureClip { 0, 400, 10 }); });
    ASSERT_TRUE(rescaled);
    EXPECT_EQ(pages_served - before, 2);
    auto picture = assets::decode_png_rgba(rescaled->png);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 400u);
    EXPECT_EQ(picture->height, 10u);
    capturer->release();
}

TEST_F(Offscreen, APageThatNeverLoadsTimesOutAndLeavesNothing)
{
    // The scheme takes the requests and never answers them.
    auto held = std::make_shared<std::vector<platform::SchemeResponder>>();
    install(std::make_shared<platform::OffscreenPages>(
        [held](const platform::SchemeRequest&, platform::SchemeResponder respond) { held->push_back(std::move(respond)); },
        std::chrono::milliseconds(1500)));
    auto doc = open("doc.md", "# Never\n");
    json timed_out = { { "code", "Localized" }, { "message", { { "key", "backend.timedOut" }, { "values", { { "subject", "PNG" } } } } } };
    EXPECT_EQ(export_job(doc, (files / "doc.png").string(), "png")["error"], timed_out);
    EXPECT_EQ(webui::capture_page_count(), 0u);
    EXPECT_EQ(export_job(doc, (files / "doc.pdf").string(), "pdf")["error"], timed_out);
    EXPECT_EQ(webui::capture_page_count(), 0u);
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(files))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string> { "doc.md" });
    for (auto& respond : *held)
        respond(platform::SchemeResponse { 404, {}, "text/plain", {} });
}

TEST_F(Offscreen, TheReadmeAsPdfOnA4AndLetterReadsLikeChromiumsPrint)
{
    auto doc = open("README.md", readme());
    auto html = exported(doc, "readme.html", "html");
    auto headings = heading_texts(read_file(html));
    ASSERT_GT(headings.size(), 3u);

    auto a4 = exported(doc, "readme.pdf", "pdf");
    auto info = run_command("pdfinfo " + a4);
    EXPECT_NE(field(info, "Page size").find("(A4)"), std::string::npos) << info;
    int pages = std::stoi("0" + field(info, "Pages"));
    EXPECT_GT(pages, 1);
    std::string ours = squeezed(run_command("pdftotext " + a4 + " -"));
    EXPECT_EQ(found_in_order(headings, ours), headings.size()) << ours.substr(0, 2000);
    auto fonts = run_command("pdffonts " + a4 + " | tail -n +3");
    ASSERT_FALSE(fonts.empty());
    std::istringstream lines(fonts);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(line.find(" yes "), std::string::npos) << "a font is not embedded: " << line;

    auto letter = exported(doc, "letter.pdf", "pdf", { { "letter", true }, { "margin_mm", 25.4 } });
    EXPECT_NE(field(run_command("pdfinfo " + letter), "Page size").find("(letter)"), std::string::npos);

    // Chromium's print of the very same page holds the same headings in the same order.
    std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    auto profile = make_temporary_folder("kavelu-chromium");
    auto theirs_pdf = (files / "chromium.pdf").string();
    run_command("chromium --headless" + sandbox + " --disable-gpu --no-first-run --disable-background-networking"
                " --disable-component-update --disable-sync --user-data-dir=" + profile.string()
                + " --no-pdf-header-footer --print-to-pdf=" + theirs_pdf + " file://" + html + " 2>/dev/null");
    std::filesystem::remove_all(profile);
    std::string theirs = squeezed(run_command("pdftotext " + theirs_pdf + " -"));
    ASSERT_EQ(found_in_order(headings, theirs), headings.size()) << theirs.substr(0, 500);

    // Each TrueType face carries about the glyphs it draws, as Chromium's fonts do, not
    // the whole face (Noto Sans has over 3,000 glyphs). The two may set the page in other
    // faces (Chromium takes Liberation Sans where it is installed), so what they share is
    // the text: all the outlines of one file's faces (each face's program that holds the
    // most) against all of the other's.
    auto outlines = [](const std::string& pdf) {
        std::map<std::string, int> most;
        std::istringstream lines(run_command("/usr/bin/python3 '" KAVELU_SOURCE_DIR "/tests/platform/peers/pdf_font_glyphs.py' '" + pdf + "'"));
        std::string name;
        for (int count; lines >> name >> count;)
            most[name] = std::max(most[name], count);
        int total = 0;
        for (const auto& [face, count] : most)
            total += count;
        return std::pair(total, most.size());
    };
    auto [ours_total, ours_faces] = outlines(a4);
    auto [theirs_total, theirs_faces] = outlines(theirs_pdf);
    ASSERT_GT(ours_faces, 0u);
    ASSERT_GT(theirs_faces, 0u);
    EXPECT_LE(ours_total, theirs_total * 5 / 4 + 4 * int(ours_faces)) << "Chromium's faces hold " << theirs_total;
}

TEST_F(Offscreen, ChaptersPageNumbersOutlineAndLinks)
{
    auto doc = open("book.md", "# First chapter\n\nSee [the site](https://example.com/first) or [the last one](#third-chapter).\n\n"
                               "## A section\n\nText.\n\n# Second chapter\n\nMore.\n\n# Third chapter\n\nThe end.\n");
    auto pdf = exported(doc, "book.pdf", "pdf", { { "breakBeforeH1", true }, { "pageNumbers", true }, { "bookmarks", true } });
    auto texts = page_texts(pdf);
    ASSERT_EQ(texts.size(), 3u);
    const char* chapters[] = { "First chapter", "Second chapter", "Third chapter" };
    for (std::size_t page = 0; page < texts.size(); ++page) {
        std::string text = squeezed(texts[page]);
        EXPECT_TRUE(text.starts_with(std::string(" ") + chapters[page]) || text.starts_with(chapters[page])) << text;
        std::string number = std::to_string(page + 1) + " / 3";
        while (!text.empty() && (text.back() == ' ' || text.back() == '\f'))
            text.pop_back();
        EXPECT_TRUE(text.ends_with(number)) << text;
    }

    gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    ASSERT_NE(document, nullptr);
    std::vector<Outlined> outline;
    if (PopplerIndexIter* iter = poppler_index_iter_new(document)) {
        read_outline(document, iter, 1, outline);
        poppler_index_iter_free(iter);
    }
    EXPECT_EQ(outline, (std::vector<Outlined> { { "First chapter", 1, 1 }, { "A section", 2, 1 }, { "Second chapter", 1, 2 },
                                                 { "Third chapter", 1, 3 } }));
    PopplerPage* first = poppler_document_get_page(document, 0);
    std::set<std::string> uris;
    std::set<int> pages;
    GList* links = poppler_page_get_link_mapping(first);
    for (GList* item = links; item; item = item->next) {
        auto* mapping = static_cast<PopplerLinkMapping*>(item->data);
        if (mapping->action->type == POPPLER_ACTION_URI)
            uris.insert(mapping->action->uri.uri);
        if (mapping->action->type == POPPLER_ACTION_GOTO_DEST && mapping->action->goto_dest.dest)
            pages.insert(destination_page(document, mapping->action->goto_dest.dest));
    }
    poppler_page_free_link_mapping(links);
    g_object_unref(first);
    g_object_unref(document);
    EXPECT_EQ(uris, std::set<std::string> { "https://example.com/first" });
    EXPECT_EQ(pages, std::set<int> { 3 });
}

// Emphasis marks of Chinese stand just under their characters in the pictures and the
// PDF the web engine draws, where headless Chromium draws them for the same page: the
// only ink an emphasis adds is two dots below "强调", above the next line.
TEST_F(Offscreen, EmphasisDotsStandUnderTheirCharacters)
{
    const std::string lines = "这是强调文字，后面还有一些文字。\n\n第二段落的文字。\n";
    auto plain = open("plain.md", lines);
    auto marked = open("marked.md", "这是*强调*文字，后面还有一些文字。\n\n第二段落的文字。\n");
    json chinese = { { "lang", "zh-Hans" } };
    auto ours_plain = read_file(exported(plain, "plain.png", "png", chinese));
    auto ours_marked = read_file(exported(marked, "marked.png", "png", chinese));
    InkBox ours = difference_box(ours_plain, ours_marked);
    ASSERT_FALSE(ours.empty());

    // Chromium's picture of the same two pages, 800 CSS pixels wide at scale 2.
    std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    auto profile = make_temporary_folder("kavelu-chromium");
    auto chromium_png = [&](const Opened& doc, const std::string& name) {
        auto page = files / (name + ".html");
        write_file(page.filename().string(), conversion::png_page(read_file(exported(doc, name + "-export.html", "html", chinese))));
        auto shot = files / (name + "-chromium.png");
        run_command("chromium --headless" + sandbox + " --disable-gpu --no-first-run --user-data-dir=" + profile.string()
                    + " --hide-scrollbars --force-device-scale-factor=2 --window-size=800,600 --screenshot=" + shot.string()
                    + " file://" + page.string() + " 2>/dev/null");
        return read_file(shot.string());
    };
    InkBox theirs = difference_box(chromium_png(plain, "plain"), chromium_png(marked, "marked"));
    std::filesystem::remove_all(profile);
    ASSERT_FALSE(theirs.empty());
    EXPECT_NEAR(ours.top, theirs.top, 8) << "ours " << ours.top << "–" << ours.bottom << ", Chromium's " << theirs.top << "–" << theirs.bottom;
    EXPECT_NEAR(ours.bottom, theirs.bottom, 8);
    EXPECT_NEAR(ours.left, theirs.left, 8);
    EXPECT_NEAR(ours.right, theirs.right, 8);

    // In the PDF, drawn at 144 dots per inch: under the first line's characters, above
    // the second paragraph.
    auto pdf_picture = [&](const Opened& doc, const std::string& name) {
        auto pdf = exported(doc, name + ".pdf", "pdf", chinese);
        run_command("pdftoppm -r 144 -png -singlefile '" + pdf + "' '" + (files / name).string() + "-pdf'");
        return read_file((files / (name + "-pdf.png")).string());
    };
    InkBox dots = difference_box(pdf_picture(plain, "plain"), pdf_picture(marked, "marked"));
    ASSERT_FALSE(dots.empty());
    std::vector<std::pair<double, double>> rows;
    std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">");
    std::string boxes = run_command("pdftotext -bbox '" + (files / "plain.pdf").string() + "' -");
    for (std::sregex_iterator it(boxes.begin(), boxes.end(), word), end; it != end; ++it)
        rows.push_back({ std::stod((*it)[2]) * 2, std::stod((*it)[4]) * 2 });
    ASSERT_EQ(rows.size(), 2u) << boxes;
    double first_bottom = rows[0].second, second_top = rows[1].first;
    double em = rows[0].second - rows[0].first;
    EXPECT_GT(dots.top, first_bottom - em / 3) << dots.top << " " << first_bottom;
    EXPECT_LT(dots.bottom, first_bottom + em / 3) << dots.bottom << " " << first_bottom;
    EXPECT_LT(dots.bottom, second_top);
}

// A long image of many short lines and a long paragraph is cut between its lines:
// the rows just above every page's footer and the first rows of the next page are
// the page's background, so no line shows in part on one page and again on the next.
TEST_F(Offscreen, LongImagePagesAreCutBetweenLines)
{
    std::string text = "# Steps\n\n";
    for (int item = 1; item <= 160; ++item)
        text += "- step " + std::to_string(item) + " of the long list\n";
    text += "\n";
    for (int word = 0; word < 900; ++word)
        text += word % 13 == 12 ? "sentence. " : "word ";
    auto doc = open("lines.md", text + "\n");
    json request = { { "type", "publishLongImage" }, { "id", doc.id }, { "revision", doc.revision }, { "preset", "long-image" },
                     { "long", { { "width", 1080 }, { "scale", 3 }, { "ratio", "3:4" }, { "pageNumbers", true } } } };
    json reply = beside_main_loop([&] { return ask(request); });
    ASSERT_TRUE(reply.contains("pages")) << reply.dump().substr(0, 300);
    std::vector<assets::RgbaPicture> pages;
    for (const auto& page : reply["pages"]) {
        auto bytes = text::base64_decode(page["png"].get<std::string>());
        ASSERT_TRUE(bytes);
        auto picture = assets::decode_png_rgba(*bytes);
        ASSERT_TRUE(picture);
        pages.push_back(std::move(*picture));
    }
    ASSERT_GT(pages.size(), 8u);
    // A margin of 32 CSS pixels at scale 3 above the article and under it, for the footer.
    constexpr std::uint32_t Margin = 96;
    constexpr std::uint32_t Rows = 3;
    auto blank = [](const assets::RgbaPicture& picture, std::uint32_t first) {
        const char* background = picture.rgba.data();
        for (std::uint32_t y = first; y < first + Rows; ++y)
            for (std::uint32_t x = 0; x < picture.width; ++x)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(std::uint8_t(picture.rgba[(std::size_t(y) * picture.width + x) * 4 + c])) - int(std::uint8_t(background[c]))) > 24)
                        return false;
        return true;
    };
    for (std::size_t k = 0; k + 1 < pages.size(); ++k) {
        EXPECT_TRUE(blank(pages[k], pages[k].height - Margin - Rows)) << "the bottom of page " << k + 1;
        EXPECT_TRUE(blank(pages[k + 1], Margin)) << "the top of page " << k + 2;
    }
}

// The desktop capturer, showing each capture it makes to `seen` on its way back.
class WatchedCapturer : public platform::PageCapturer {
public:
    WatchedCapturer(std::shared_ptr<platform::PageCapturer> inner, std::function<void(const platform::PageCapture&)> seen)
        : m_inner(std::move(inner))
        , m_seen(std::move(seen))
    {
    }
    Result<platform::PageCapture> capture(const std::string& html, std::uint32_t width, float scale,
                                          const std::optional<platform::CaptureClip>& clip) override
    {
        return shown(m_inner->capture(html, width, scale, clip));
    }
    Result<platform::PageCapture> capture_pixels(const std::string& html, std::uint32_t width, float scale,
                                                 const std::optional<platform::CaptureClip>& clip) override
    {
        return shown(m_inner->capture_pixels(html, width, scale, clip));
    }
    std::uint32_t max_capture_height() const override { return m_inner->max_capture_height(); }
    void release() override { m_inner->release(); }

private:
    Result<platform::PageCapture> shown(Result<platform::PageCapture> captured)
    {
        if (captured)
            m_seen(*captured);
        return captured;
    }

    std::shared_ptr<platform::PageCapturer> m_inner;
    std::function<void(const platform::PageCapture&)> m_seen;
};

// A heading never ends a page of a long image: on every page that shows a heading the
// article goes on below it, drawn, whether the block it heads is a long list (taller
// than a page), a short one or a paragraph that does not fit under it.
TEST_F(Offscreen, LongImagePagesNeverEndWithAHeading)
{
    std::string text = "# A README\n\n";
    for (int section = 1; section <= 6; ++section) {
        for (int word = 0; word < 40 + 37 * section; ++word)
            text += word % 11 == 10 ? "sentence. " : "word ";
        text += "\n\n## Table of contents " + std::to_string(section) + "\n\n";
        for (int item = 1; item <= (section % 2 ? 40 : 6); ++item)
            text += "- [Entry " + std::to_string(item) + "](#entry)\n";
        text += "\n### Release types " + std::to_string(section) + "\n\n";
        for (int word = 0; word < 90; ++word)
            text += "more ";
        text += "\n\n";
    }
    // The layout of the first page the capturer is asked for.
    std::optional<platform::Layout> layout;
    auto keeper = std::make_shared<WatchedCapturer>(capturer, [&layout](const platform::PageCapture& captured) {
        if (!layout)
            layout = captured.layout;
    });
    engine->pages.install(keeper, std::make_shared<platform::DesktopPagePrinter>(shared_pages(), nullptr));
    auto doc = open("readme.md", text);
    json request = { { "type", "publishLongImage" }, { "id", doc.id }, { "revision", doc.revision }, { "preset", "long-image" },
                     { "long", { { "width", 1080 }, { "scale", 3 }, { "ratio", "3:4" }, { "pageNumbers", true } } } };
    json reply = beside_main_loop([&] { return ask(request); });
    ASSERT_TRUE(reply.contains("pages")) << reply.dump().substr(0, 300);
    ASSERT_TRUE(layout);
    const auto& blocks = layout->blocks;
    std::uint32_t content = 1;
    for (const auto& block : blocks)
        content = std::max(content, block.bottom);
    content = std::min(content, layout->height);
    // 3:4 pages at 1080 pixels and scale 3: 480 CSS pixels, 32 of them a margin above and below.
    constexpr std::uint32_t Scale = 3, Margin = 32;
    auto ranges = publish::long_image_page_ranges(blocks, content, 480 - 2 * Margin, records::LongImageBreaks::Auto);
    ASSERT_EQ(ranges.size(), reply["pages"].size());
    std::size_t headings = 0;
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        auto bytes = text::base64_decode(reply["pages"][k]["png"].get<std::string>());
        ASSERT_TRUE(bytes);
        auto page = assets::decode_png_rgba(*bytes);
        ASSERT_TRUE(page);
        // The lowest row of the page's article that is drawn in something other than
        // the page's background.
        std::uint32_t lowest = 0;
        const char* background = page->rgba.data();
        for (std::uint32_t y = Margin * Scale; y + Margin * Scale < page->height; ++y)
            for (std::uint32_t x = 0; x < page->width && lowest != y; ++x)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(std::uint8_t(page->rgba[(std::size_t(y) * page->width + x) * 4 + c])) - int(std::uint8_t(background[c]))) > 24)
                        lowest = y;
        for (const auto& block : blocks) {
            if (block.level == 0 || block.top < ranges[k].top || block.top >= ranges[k].bottom)
                continue;
            ++headings;
            std::uint32_t under = (Margin + block.bottom - ranges[k].top) * Scale;
            EXPECT_GT(lowest, under + 4 * Scale) << "page " << k + 1 << " ends with the heading at " << block.top;
        }
    }
    EXPECT_EQ(headings, 13u);
}

// A README of the tests' fixed set of packaged documents, by its path under
// /usr/share/doc; empty when the set is not unpacked.
std::string documentation(const std::string& relative)
{
    std::ifstream in(kavelu::testing::document(relative), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every bookmark leads to its own heading, never to a line of the contents or to an
// earlier heading with the same words: at the destination stands the first line of
// the heading, drawn in a heading's size. Cases: a contents link three pages before
// its heading, and two real READMEs with contents lists.
TEST_F(Offscreen, EveryBookmarkLeadsToItsOwnHeading)
{
    std::string filler;
    for (int paragraph = 1; paragraph <= 60; ++paragraph)
        filler += "Filler paragraph " + std::to_string(paragraph) + " with words enough to fill a line of the page.\n\n";
    struct Case {
        std::string name;
        std::string text;
    } cases[] = {
        { "contents.md", "# Title\n\n- [Second](#second)\n\n" + filler + "## Second\n\nThe end.\n" },
        { "user_guide.md", documentation("libbenchmark-dev/benchmark/user_guide.md") },
        { "undici.md", documentation("node-undici/README.md") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.text.empty()) << kavelu::testing::missing_document_packages();
        auto doc = open(c.name, c.text);
        auto headings = heading_texts(read_file(exported(doc, c.name + ".html", "html")));
        auto pdf = exported(doc, c.name + ".pdf", "pdf", { { "bookmarks", true } });
        auto marks = bookmarks_of(pdf);
        ASSERT_EQ(marks.size(), headings.size());
        for (std::size_t i = 0; i < marks.size(); ++i) {
            const auto& mark = marks[i];
            SCOPED_TRACE(mark.title);
            EXPECT_EQ(squeezed(mark.title), headings[i]);
            // At the destination stands the heading's first line, in the headings' bold face.
            DrawnLine line = line_below(pdf, mark.page, mark.top);
            std::string drawn = squeezed(line.text);
            while (!drawn.empty() && drawn.back() == ' ')
                drawn.pop_back();
            EXPECT_FALSE(drawn.empty());
            EXPECT_TRUE(headings[i].starts_with(drawn) || drawn.starts_with(headings[i])) << drawn;
            EXPECT_NE(line.font.find("Bold"), std::string::npos) << drawn << " in " << line.font;
            EXPECT_LT(line.top - mark.top, 40) << "the heading stands far below its destination";
        }
        if (c.name == "contents.md") {
            int pages = std::stoi("0" + field(run_command("pdfinfo " + pdf), "Pages"));
            EXPECT_EQ(marks.back().page, pages);
            EXPECT_GT(pages, 2);
        }
    }
}

// A README's row of badges: linked pictures on the web, which an export cannot carry.
std::string badge_row()
{
    const char* alts[] = { "Build Status", "Ubuntu", "macOS", "Windows", "Coverage Status", "Coverity Scan Build Status",
                           "Codacy Badge", "Language grade: C/C++", "Fuzzing Status", "Try online", "Documentation",
                           "GitHub license", "GitHub Releases", "Packaging status", "GitHub Downloads", "GitHub Issues",
                           "Average time to resolve an issue", "CII Best Practices", "GitHub Sponsors", "REUSE status", "Discord" };
    std::string row;
    int number = 0;
    for (const char* alt : alts) {
        ++number;
        row += "[![" + std::string(alt) + "](https://badges.example/" + std::to_string(number) + ".svg)](https://example.com/"
            + std::to_string(number) + ")\n";
    }
    return row;
}

// The PDF's text is the page's text, every character of it, read by poppler and by
// pypdf: the figures, the letters of ligatures, Arabic letters in their joining forms
// and Chinese ideographs copy as they were written (not as nothing, compatibility or
// Kangxi and supplement radical characters: 户, 风 and 长 share their glyphs with
// radicals), in five READMEs of the system's packages, a Chinese, a simplified Chinese
// and an Arabic document and an English one with a row of badges; every font is
// embedded as a font, none as Type 3 glyphs.
TEST_F(Offscreen, ThePdfTextHoldsEveryCharacterOfThePage)
{
    struct Case {
        std::string name;
        std::string text;
        std::string lang;
    } cases[] = {
        { "user_guide.md", documentation("libbenchmark-dev/benchmark/user_guide.md"), "en" },
        { "libcbor.md", documentation("libcbor0.8/README.md"), "en" },
        { "ccache.md", documentation("ccache/README.md"), "en" },
        { "git.md", documentation("git/README.md"), "en" },
        { "gcr.md", documentation("gcr/README.md"), "en" },
        { "chinese.md", "# 中文文档\n\n这是一段中文，其中有*强调*文字和数字 18.04，还有“引号”和（括号）。文字之间。\n\n"
                        "1. 第一\n2. 第二\n\n| 名称 | 版本 |\n|---|---|\n| 乌班图 | 18.04 |\n", "zh-Hans" },
        { "arabic.md", "# مستند عربي\n\nهذه فقرة عربية فيها أرقام ١٢٣ و 18.04 وكلمة **مهمة**.\n\n- عنصر أول\n- عنصر ثان\n", "ar" },
        { "radicals.md", "# 设置\n\n用户可以选择风格和长度，長度与戶口。\n", "zh-Hans" },
        { "badges.md", "# Badges\n\n" + badge_row() + "\nA paragraph after the badges.\n", "en" },
    };
    // White space and the marks of line breaking and direction are not text a reader
    // compares: soft hyphens, the hyphen drawn at a break, zero-width spaces, bidi marks.
    auto folded = [](const std::string& text) {
        std::string out = std::regex_replace(text, std::regex("\\s+|\u00a0|\u00ad|\u2010|\u200b|\u202a|\u202b|\u202c|\u202d|\u202e|\u2066|\u2067|\u2068|\u2069"), "");
        std::u32string characters = conversion::to_u32(out);
        std::sort(characters.begin(), characters.end());
        return characters;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.text.empty()) << kavelu::testing::missing_document_packages();
        auto doc = open(c.name, c.text);
        json lang = { { "lang", c.lang } };
        auto html = exported(doc, c.name + ".html", "html", lang);
        auto pdf = exported(doc, c.name + ".pdf", "pdf", lang);
        std::string page_text = run_command("/usr/bin/python3 '" KAVELU_SOURCE_DIR "/tests/platform/peers/page_text.py' '" + html + "'");
        ASSERT_FALSE(page_text.empty());
        auto theirs = folded(page_text);
        for (std::string reader : { "pdftotext -raw", "/usr/bin/python3 '" KAVELU_SOURCE_DIR "/tests/platform/peers/pdf_text.py'" }) {
            SCOPED_TRACE(reader);
            auto ours = folded(run_command(reader + " '" + pdf + "'" + (reader.starts_with("pdftotext") ? " -" : "")));
            EXPECT_EQ(ours.size(), theirs.size());
            std::u32string missing, extra;
            std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(missing));
            std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(extra));
            EXPECT_EQ(conversion::to_utf8(missing), "") << "the PDF's text lacks these";
            EXPECT_EQ(conversion::to_utf8(extra), "") << "the PDF's text has these instead";
        }
        auto fonts = run_command("pdffonts '" + pdf + "' | tail -n +3");
        ASSERT_FALSE(fonts.empty());
        EXPECT_EQ(fonts.find("Type 3"), std::string::npos) << fonts;
    }
}

// A zero width non-joiner draws nothing, and the web engine prints no glyph for it; the
// text a reader copies keeps it where it stands, in Persian, Hindi and German words,
// as in Chromium's print.
TEST_F(Offscreen, ThePdfTextKeepsEveryZeroWidthNonJoiner)
{
    const std::string zwnj = "\u200c";
    std::string text = "# نامه\n\nمی" + zwnj + "خواهم **این" + zwnj + "ها** را در [کتاب" + zwnj + "ها](https://example.com) بنویسم.\n\n"
        + "Auf" + zwnj + "lage und क्" + zwnj + "ष.\n";
    auto doc = open("joiners.md", text);
    auto pdf = exported(doc, "joiners.pdf", "pdf", { { "lang", "fa" } });
    std::string copied = run_command("pdftotext '" + pdf + "' -");
    for (std::string word : { "می" + zwnj + "خواهم", "این" + zwnj + "ها", "کتاب" + zwnj + "ها", "Auf" + zwnj + "lage", "क्" + zwnj + "ष" })
        EXPECT_NE(copied.find(word), std::string::npos) << word << " in " << copied;
    std::size_t joiners = 0;
    for (std::size_t at = copied.find(zwnj); at != std::string::npos; at = copied.find(zwnj, at + 1))
        ++joiners;
    EXPECT_EQ(joiners, 5u) << copied;
}

// Pages whose lines once ended the web process that set them (its "pretty" line
// breaking, which the export pages ask for in English, read past its own tables) come
// out in every form: a row of badges that an export cannot carry, and a code block
// with one long line after short ones. The PDF holds the text after them for poppler
// and pypdf; the PNG and the long image at both its scales are drawn.
TEST_F(Offscreen, PagesThatEndedTheWebProcessComeOutInEveryForm)
{
    std::string report = "A report:\n\n```json\n{\n";
    for (int line = 0; line < 5; ++line)
        report += "  \"line" + std::to_string(line) + "\": " + std::to_string(line) + ",\n";
    report += "      \"symbol\": \"report::GetNodeReport(v8::Isolate*, node::Environment*, char const*, char const*, "
              "v8::Local<v8::String>, std::ostream&) [./node]\"\n}\n```\n\nThe end of the report.\n";
    struct Case {
        std::string name;
        std::string text;
        std::string last;
    } cases[] = {
        { "badges.md", "# Badges\n\n" + badge_row() + "\nA paragraph after the badges.\n", "A paragraph after the badges." },
        { "report.md", report, "The end of the report." },
    };
    json english = { { "lang", "en" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = open(c.name, c.text);
        auto pdf = exported(doc, c.name + ".pdf", "pdf", english);
        // pypdf puts a space wherever glyphs stand apart: the texts are compared without.
        auto unspaced = [](const std::string& text) { return std::regex_replace(text, std::regex("\\s+"), ""); };
        EXPECT_NE(unspaced(run_command("pdftotext '" + pdf + "' -")).find(unspaced(c.last)), std::string::npos);
        EXPECT_NE(unspaced(run_command("/usr/bin/python3 '" KAVELU_SOURCE_DIR "/tests/platform/peers/pdf_text.py' '" + pdf + "'"))
                      .find(unspaced(c.last)),
                  std::string::npos);
        auto fonts = run_command("pdffonts '" + pdf + "' | tail -n +3");
        EXPECT_FALSE(fonts.empty());
        EXPECT_EQ(fonts.find(" no "), std::string::npos) << fonts;

        auto png = exported(doc, c.name + ".png", "png", english);
        EXPECT_EQ(run_command("identify -format '%w' '" + png + "'"), "1600");
        for (int scale : { 2, 3 }) {
            json request = { { "type", "publishLongImage" }, { "id", doc.id }, { "revision", doc.revision }, { "preset", "long-image" },
                             { "lang", "en" }, { "long", { { "width", 1080 }, { "scale", scale }, { "ratio", "3:4" } } } };
            json reply = beside_main_loop([&] { return ask(request); });
            EXPECT_TRUE(reply.contains("pages") && !reply["pages"].empty()) << scale << ": " << reply.dump().substr(0, 300);
        }
    }
}

// The web processes of this program's views, found by walking its descendants.
std::vector<pid_t> web_processes()
{
    std::map<pid_t, std::pair<pid_t, std::string>> processes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto open_paren = stat.find('('), close_paren = stat.rfind(')');
        if (open_paren == std::string::npos || close_paren == std::string::npos || close_paren + 4 > stat.size())
            continue;
        pid_t pid = std::atoi(stat.c_str());
        pid_t parent = std::atoi(stat.c_str() + close_paren + 4);
        processes[pid] = { parent, stat.substr(open_paren + 1, close_paren - open_paren - 1) };
    }
    std::vector<pid_t> found;
    for (const auto& [pid, process] : processes) {
        if (process.second != "WebKitWebProces")
            continue;
        for (pid_t up = process.first; up > 1; up = processes.count(up) ? processes[up].first : 0)
            if (up == ::getpid()) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

// Ends the web processes of this program as a crash ends them.
void end_web_processes()
{
    auto found = web_processes();
    ASSERT_FALSE(found.empty());
    for (pid_t pid : found)
        ::kill(pid, SIGKILL);
}

// A page whose web process ends while it is drawn fails its job with the error that
// names the end and the format, never WebKit's own words, and leaves no file: the
// process ends as a crash ends it, as the page asks for its document (PDF), or after
// the first band of a picture taller than one band (PNG).
TEST_F(Offscreen, AnEndedWebProcessFailsItsJobByName)
{
    std::string tall = "# Tall\n\n";
    for (int item = 1; item <= 400; ++item)
        tall += "- item " + std::to_string(item) + "\n";
    auto doc = open("tall.md", tall);
    auto ended = [](const char* subject) {
        return json { { "code", "Localized" },
                      { "message", { { "key", "backend.webProcessEnded" }, { "values", { { "subject", subject } } } } } };
    };

    install(std::make_shared<platform::OffscreenPages>([](const platform::SchemeRequest& request, platform::SchemeResponder respond) {
        end_web_processes();
        respond(webui::serve_capture_page(request));
    }));
    EXPECT_EQ(export_job(doc, (files / "tall.pdf").string(), "pdf")["error"], ended("PDF"));

    install(shared_pages());
    bool first_band = true;
    auto ending = std::make_shared<WatchedCapturer>(capturer, [&first_band](const platform::PageCapture&) {
        if (std::exchange(first_band, false))
            platform::post_to_main([] { end_web_processes(); });
    });
    engine->pages.install(ending, std::make_shared<platform::DesktopPagePrinter>(shared_pages(), nullptr));
    EXPECT_EQ(export_job(doc, (files / "tall.png").string(), "png")["error"], ended("PNG"));

    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(files))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string> { "tall.md" });
}

// The information dictionary names the document by its first heading and the program
// that made it; the catalog holds the language.
TEST_F(Offscreen, ThePdfIsTitledByItsFirstHeading)
{
    auto doc = open("notes.md", "Intro text.\n\n## Field   notes\n\nBody.\n");
    auto pdf = exported(doc, "notes.pdf", "pdf", { { "lang", "en-GB" } });
    auto info = run_command("pdfinfo '" + pdf + "'");
    EXPECT_EQ(field(info, "Title"), "Field notes") << info;
    EXPECT_EQ(field(info, "Creator"), "Kavelu") << info;
    auto bytes = read_file(pdf);
    EXPECT_NE(bytes.find("/Lang (en-GB)"), std::string::npos);
    auto untitled = open("plain.md", "Only a paragraph.\n");
    EXPECT_EQ(field(run_command("pdfinfo '" + exported(untitled, "Trip plan.pdf", "pdf") + "'"), "Title"), "Trip plan");
}

// Raw HTML over several lines reaches the printed page whole: a writer's hidden note is
// in no line poppler reads, and an HTML table's cells stand in one row.
TEST_F(Offscreen, AHiddenNoteStaysOutOfThePdfAndAnHtmlTableStaysATable)
{
    auto doc = open("notes.md", "Before.\n\n<!-- YAML\nadded: v10.0.0\nprivate note: do not publish\n-->\n\n"
                                "<table>\n  <tr>\n    <th>Constant</th>\n    <th>Description</th>\n  </tr>\n"
                                "  <tr>\n    <td><code>F_OK</code></td>\n    <td>Visible.</td>\n  </tr>\n</table>\n\nAfter.\n");
    auto text = run_command("pdftotext -layout '" + exported(doc, "notes.pdf", "pdf") + "' -");
    for (const char* hidden : { "added", "private note", "-->" })
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << "\n" << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("Constant +Description"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("F_OK +Visible\\."))) << text;
    EXPECT_LT(text.find("Before."), text.find("Constant")) << text;
    EXPECT_LT(text.find("Visible."), text.find("After.")) << text;
}

TEST_F(Offscreen, APagePreviewIsAPrivateFileThatGoesWithItsJob)
{
    auto doc = open("doc.md", "# Preview\n\ntext\n");
    auto id = convert(export_input(doc, nullptr, "pdf"));
    auto state = finished_pumping(id);
    ASSERT_EQ(state["state"], "done") << state;
    std::filesystem::path preview = state["path"].get<std::string>();
    EXPECT_EQ(preview.filename(), "preview.pdf");
    EXPECT_EQ(preview.parent_path().parent_path(), private_temporary);
    EXPECT_TRUE(preview.parent_path().filename().string().starts_with(".tmp"));
    struct stat info {};
    ASSERT_EQ(::stat(preview.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(field(run_command("pdfinfo " + preview.string()), "Pages"), "1");
    EXPECT_EQ(ask({ { "type", "releaseConversion" }, { "id", id } }), json(nullptr));
    EXPECT_FALSE(std::filesystem::exists(preview.parent_path()));
}

TEST_F(Offscreen, ACancelledPdfLeavesNothingBehind)
{
    auto doc = open("doc.md", "# Cancelled\n\ntext\n");
    auto gate = std::make_unique<StageGate>("backend.writing");
    auto id = convert(export_input(doc, (files / "doc.pdf").string(), "pdf"));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!gate->reached(1) && std::chrono::steady_clock::now() < until)
        while (g_main_context_iteration(nullptr, FALSE)) { }
    EXPECT_EQ(ask({ { "type", "cancelConversion" }, { "id", id } }), json(nullptr));
    gate.reset();
    EXPECT_EQ(finished_pumping(id)["state"], "cancelled");
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(files))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string> { "doc.md" });
}

TEST_F(Offscreen, PrintShowsTheSystemDialogAndWritesNothing)
{
    auto doc = open("doc.md", "# Printed\n\ntext\n");
    // The dialog runs its own loop; this answers it from inside, as the writer would.
    static bool dialog_seen;
    dialog_seen = false;
    guint watcher = g_timeout_add(50, [](gpointer) -> gboolean {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            if (std::string_view(G_OBJECT_TYPE_NAME(item->data)) == "GtkPrintUnixDialog" && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
                dialog_seen = true;
                gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
            }
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
    }, nullptr);
    auto state = export_job(doc, nullptr, "print", { { "margin_mm", 12 } });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!dialog_seen && std::chrono::steady_clock::now() < until)
        pump_main_loop(std::chrono::milliseconds(20));
    g_source_remove(watcher);
    EXPECT_EQ(state["state"], "done") << state;
    EXPECT_EQ(state["path"], nullptr);
    EXPECT_TRUE(dialog_seen);
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(files))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string> { "doc.md" });
}

}
