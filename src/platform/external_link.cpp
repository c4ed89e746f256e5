/*
 * Checks an address in steps and returns it unchanged or gives one and the same refusal for every
 * failure. Cheap checks on the first byte come first, then the encoding, the characters, and last
 * the scheme with what follows it.
 */
#include "platform/external_link.h"

#include <cstdint>

#include "base/ascii.h"
#include "base/utf8.h"
#include "text/white_space.h"

namespace kavelu::platform {

namespace {

bool is_control_or_space(char32_t c)
{
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || text::is_white_space(c);
}

// Decodes well-formed UTF-8 one scalar at a time; the caller checked the bytes.
bool any_control_or_space(std::string_view text)
{
    // The lead byte gives the length and the top bits, and each following byte adds six more: E2
    // 80 A8 starts as 0x2, becomes 0x80, then 0x2028.
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        char32_t c = byte;
        std::size_t length = 1;
        if (byte >= 0xF0) {
            c = byte & 0x07;
            length = 4;
        } else if (byte >= 0xE0) {
            c = byte & 0x0F;
            length = 3;
        } else if (byte >= 0xC0) {
            c = byte & 0x1F;
            length = 2;
        }
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (is_control_or_space(c))
            return true;
        i += length;
    }
    return false;
}

Error refused() { return localized_error("backend.linkRefused"); }

}

Result<std::string> check_external_link(std::string_view address)
{
    if (address.empty() || address.front() == '-')
        return fail(refused());
    // The order matters: the scan trusts lead bytes for its step width, so the bytes must be known
    // to be valid UTF-8 first.
    if (!text::is_valid_utf8(address) || any_control_or_space(address))
        return fail(refused());
    auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return fail(refused());
    auto scheme = address.substr(0, colon);
    auto rest = address.substr(colon + 1);
    // A bare "mailto:" has an empty rest and falls through to the refusal.
    if (kavelu::ascii_equal_folded(scheme, "mailto") && !rest.empty())
        return std::string(address);
    bool web = kavelu::ascii_equal_folded(scheme, "http") || kavelu::ascii_equal_folded(scheme, "https");
    if (web && rest.starts_with("//") && rest.size() > 2)
        return std::string(address);
    return fail(refused());
}

}
