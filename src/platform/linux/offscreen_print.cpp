#include "platform/linux/offscreen_print.h"

#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "webui/capture_pages.h"

namespace kavelu::platform {

namespace {

// A print page has no viewport of its own to wait for: the paper decides its width.
constexpr std::string_view PrintReadyScript =
    "document.readyState==='complete'&&document.fonts.status==='loaded'&&Array.from(document.images).every(i=>i.complete)";
constexpr std::uint32_t PrintViewWidth = 800;
constexpr std::uint32_t PrintViewHeight = 600;

GtkPageSetup* page_setup_for(const PrintSetup& setup)
{
    GtkPageSetup* page = gtk_page_setup_new();
    GtkPaperSize* paper = gtk_paper_size_new(setup.letter ? GTK_PAPER_NAME_LETTER : GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(page, paper);
    gtk_paper_size_free(paper);
    gtk_page_setup_set_top_margin(page, setup.margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(page, setup.margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(page, setup.margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(page, setup.margin_mm, GTK_UNIT_MM);
    return page;
}

// GTK's file printer, under the name it has in the interface's language.
GtkPrintSettings* file_settings_for(const std::string& uri)
{
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    return settings;
}

// One print operation on the main loop: it keeps the operation and the page until the
// printing has ended (or the dialog was cancelled), then lets both go.
struct PrintRun {
    std::function<void(Result<bool>)> answer;
    std::shared_ptr<OffscreenView> view;
    WebKitPrintOperation* operation { nullptr };

    // The operation's last reference goes after the signal is over, and with it this.
    void end()
    {
        if (auto* held = std::exchange(operation, nullptr))
            post_to_main([held] { g_object_unref(held); });
    }
};

PrintRun* start_print_run(WebKitWebView* web, std::function<void(Result<bool>)> answer, std::shared_ptr<OffscreenView> view)
{
    auto* run = new PrintRun { std::move(answer), std::move(view), webkit_print_operation_new(web) };
    // The answer waits until the view knows whether its web process ended: a print
    // whose page's process ended fails (or even finishes) before the view hears of it.
    g_signal_connect(run->operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
        auto* run = static_cast<PrintRun*>(data);
        std::string text = error && error->message ? error->message : "the page could not be printed";
        after_page_news(run->view->state(), [answer = std::exchange(run->answer, nullptr), text](std::optional<Error> ended) {
            if (answer)
                answer(fail(ended ? std::move(*ended) : Error::io(text)));
        });
        run->end();
    }), run);
    g_signal_connect_data(run->operation, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
        auto* run = static_cast<PrintRun*>(data);
        after_page_news(run->view->state(), [answer = std::exchange(run->answer, nullptr)](std::optional<Error> ended) {
            if (!answer)
                return;
            if (ended)
                return answer(fail(std::move(*ended)));
            answer(true);
        });
        run->end();
    }), run, [](gpointer data, GClosure*) { delete static_cast<PrintRun*>(data); }, G_CONNECT_DEFAULT);
    return run;
}

}

DesktopPagePrinter::DesktopPagePrinter(std::shared_ptr<OffscreenPages> pages,
                                       std::function<GtkWindow*(const std::string&)> window_of)
    : m_pages(std::move(pages))
    , m_window_of(std::move(window_of))
{
}

Result<std::shared_ptr<OffscreenView>> DesktopPagePrinter::load(const std::string& html)
{
    std::string key = new_capture_key();
    webui::register_capture_page(key, html);
    auto loaded = [&]() -> Result<std::shared_ptr<OffscreenView>> {
        auto view = TRY(m_pages->open(key, PrintViewWidth, PrintViewHeight, 1.0, "PDF"));
        TRY(m_pages->wait_until_ready(*view, std::string(PrintReadyScript)));
        return view;
    }();
    webui::remove_capture_page(key);
    return loaded;
}

Result<void> DesktopPagePrinter::print_to_pdf(const std::string& html, const PrintSetup& setup, const std::string& pdf_path)
{
    auto view = TRY(load(html));
    gchar* raw_uri = g_filename_to_uri(pdf_path.c_str(), nullptr, nullptr);
    if (!raw_uri)
        return fail(Error::io("the PDF's path is no file name"));
    std::string uri = raw_uri;
    g_free(raw_uri);
    TRY(m_pages->with_view<bool>(*view, [setup, uri, view](WebKitWebView* web, std::function<void(Result<bool>)> answer) {
        PrintRun* run = start_print_run(web, std::move(answer), view);
        GtkPageSetup* page = page_setup_for(setup);
        GtkPrintSettings* settings = file_settings_for(uri);
        webkit_print_operation_set_page_setup(run->operation, page);
        webkit_print_operation_set_print_settings(run->operation, settings);
        g_object_unref(page);
        g_object_unref(settings);
        webkit_print_operation_print(run->operation);
    }));
    return {};
}

Result<void> DesktopPagePrinter::show_print_dialog(const std::string& html, const PrintSetup& setup,
                                                   const std::string& window_label)
{
    auto view = TRY(load(html));
    auto window_of = m_window_of;
    TRY(m_pages->with_view<bool>(*view, [setup, window_label, view, window_of](WebKitWebView* web, std::function<void(Result<bool>)> answer) {
        // The job is done once the dialog is up: the writer may keep it open as long as
        // they like, and the page stays until the printing has ended.
        answer(true);
        PrintRun* run = start_print_run(web, nullptr, view);
        GtkPageSetup* page = page_setup_for(setup);
        webkit_print_operation_set_page_setup(run->operation, page);
        g_object_unref(page);
        GtkWindow* parent = window_of ? window_of(window_label) : nullptr;
        // The dialog runs its own loop until the writer answers it; a cancelled one
        // never finishes, so the page goes at once.
        if (webkit_print_operation_run_dialog(run->operation, parent) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
            run->end();
    }));
    return {};
}

}
