/*
 * Answers both printing calls with the capturer's desktop error, without looking at the page, the
 * setup or the last argument.
 */
#include "platform/page_printer.h"

#include "platform/page_capturer.h"

namespace kavelu::platform {

Result<void> UnavailablePagePrinter::print_to_pdf(const std::string&, const PrintSetup&, const std::string&)
{
    return fail(pdf_desktop_error());
}

Result<void> UnavailablePagePrinter::show_print_dialog(const std::string&, const PrintSetup&, const std::string&)
{
    return fail(pdf_desktop_error());
}

}
