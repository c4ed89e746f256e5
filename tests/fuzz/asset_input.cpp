// The picture-import input over outside bytes: the `kind`-tagged record reader, the
// stem a proposed name gives, the Base64 reader and the picture kinds never crash;
// a stem is never empty, is valid UTF-8 within 80 characters and 200 bytes, holds none
// of the characters a name may not have, and does not begin or end with a space or a
// full stop; what the Base64 reader takes, the writer gives back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "assets/asset_store.h"
#include "assets/image_kind.h"
#include "base/utf8.h"
#include "records/tagged_inputs.h"
#include "text/base64.h"

namespace {

void check_stem(std::string_view proposed)
{
    auto stem = kavelu::assets::clean_stem(proposed);
    if (stem.empty() || stem.size() > 200 || !kavelu::text::is_valid_utf8(stem))
        std::abort();
    if (stem.front() == ' ' || stem.front() == '.' || stem.back() == ' ' || stem.back() == '.')
        std::abort();
    std::size_t characters = 0;
    for (char c : stem) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            ++characters;
        if (byte < 0x20 || byte == 0x7F || std::string_view("/\\:*?\"<>|#%").find(c) != std::string_view::npos)
            std::abort();
    }
    if (characters > 80 || stem.find("\xC2\x85") != std::string::npos)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_stem(bytes);
    (void)kavelu::assets::image_kind(bytes);
    if (auto decoded = kavelu::text::base64_decode(bytes)) {
        if (kavelu::text::base64_encode(*decoded) != bytes)
            std::abort();
    }
    auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded())
        return 0;
    auto input = kavelu::records::read_asset_input(value);
    if (!input)
        return 0;
    check_stem(input->name);
    check_stem(input->path.native());
    return 0;
}
