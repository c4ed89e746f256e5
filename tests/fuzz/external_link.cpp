// The address check over outside bytes: never a crash, and whatever passes is handed
// on unchanged and is a web or mail address with no white space or control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/ascii.h"
#include "platform/external_link.h"

namespace {

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view address(reinterpret_cast<const char*>(data), size);
    auto checked = kavelu::platform::check_external_link(address);
    if (!checked)
        return 0;
    if (*checked != address)
        std::abort();
    bool web = (kavelu::ascii_starts_with_folded(address, "http://") && address.size() > 7) || (kavelu::ascii_starts_with_folded(address, "https://") && address.size() > 8);
    bool mail = kavelu::ascii_starts_with_folded(address, "mailto:") && address.size() > 7;
    if (!web && !mail)
        std::abort();
    for (char c : address) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            std::abort();
    }
    return 0;
}
