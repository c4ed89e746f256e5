// Finishing a printed PDF over outside bytes read as the printed file, with a heading,
// an anchor and an address to mark: the reader and the content pass never crash or
// run away, and whatever is finished is a PDF again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "conversion/pdf/pdf_finish.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavelu::conversion;
    PdfFinishing finishing;
    finishing.title = "Title";
    finishing.lang = "en";
    finishing.bookmarks = true;
    finishing.page_numbers = size % 2 == 1;
    finishing.headings = { { "Title", 1, "title" } };
    finishing.targets.anchors = { "title" };
    finishing.targets.addresses = { "#title", "https://example.com/" };
    auto finished = finish_pdf(std::string_view(reinterpret_cast<const char*>(data), size), finishing);
    if (finished && !finished->starts_with("%PDF-"))
        std::abort();
    return 0;
}
