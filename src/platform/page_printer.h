#pragma once

#include <string>

#include "base/result.h"

namespace kavelu::platform {

/// The paper and margins a page is printed on.
struct PrintSetup {
    /// US Letter instead of A4.
    bool letter { false };
    /// The same margin on every side, in millimetres.
    double margin_mm { 20 };
};

/// Prints HTML pages drawn off screen: to a PDF file, or through the system's print
/// dialog. Calls run on worker threads, never on the window thread.
class PagePrinter {
public:
    virtual ~PagePrinter() = default;
    /// Writes the page as a PDF file at `pdf_path`, inside a folder only the caller
    /// uses. Every wait on the page is limited to 60 s ("backend.timedOut").
    virtual Result<void> print_to_pdf(const std::string& html, const PrintSetup& setup, const std::string& pdf_path) = 0;
    /// Loads the page and shows the print dialog over the window with this label; it
    /// answers once the dialog is up, and the page goes when the dialog is done.
    virtual Result<void> show_print_dialog(const std::string& html, const PrintSetup& setup,
                                           const std::string& window_label) = 0;
};

/// The printer of an engine without a desktop: every call is "backend.pdfDesktop".
class UnavailablePagePrinter final : public PagePrinter {
public:
    Result<void> print_to_pdf(const std::string& html, const PrintSetup& setup, const std::string& pdf_path) override;
    Result<void> show_print_dialog(const std::string& html, const PrintSetup& setup,
                                   const std::string& window_label) override;
};

}
