#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/linux/offscreen_view.h"
#include "platform/page_printer.h"

typedef struct _GtkWindow GtkWindow;

namespace kavelu::platform {

/// The desktop's page printer: the page is loaded into a hidden web view and printed by
/// the web engine, to a PDF file through GTK's file printer, or through the system's
/// print dialog over the window that asked. The page is never written to a file of its
/// own; its registry entry lasts only while it loads.
class DesktopPagePrinter final : public PagePrinter {
public:
    /// `window_of` finds the GTK window of a label, on the main loop (null when there
    /// is none; the dialog then has no parent).
    DesktopPagePrinter(std::shared_ptr<OffscreenPages> pages, std::function<GtkWindow*(const std::string&)> window_of);

    Result<void> print_to_pdf(const std::string& html, const PrintSetup& setup, const std::string& pdf_path) override;
    Result<void> show_print_dialog(const std::string& html, const PrintSetup& setup,
                                   const std::string& window_label) override;

private:
    Result<std::shared_ptr<OffscreenView>> load(const std::string& html);

    std::shared_ptr<OffscreenPages> m_pages;
    std::function<GtkWindow*(const std::string&)> m_window_of;
};

}
