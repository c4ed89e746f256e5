// The URL parser over outside bytes: never a crash; a URL it accepts is written in
// printable ASCII and reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto url = kavelu::net::parse_url(text);
    if (!url)
        return 0;
    std::string written = url->text();
    for (char c : written) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f)
            std::abort();
    }
    auto again = kavelu::net::parse_url(written);
    if (!again || *again != *url)
        std::abort();
    return 0;
}
