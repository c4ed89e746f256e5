#pragma once

#include <string>
#include <string_view>

namespace kavelu {

/// The text with A–Z made a–z and every other byte as it was: for names that HTML,
/// CSS, XML packages and URL schemes compare without regard to ASCII case.
inline std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

}
