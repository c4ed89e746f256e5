#pragma once

#include <string>
#include <tuple>

#include "base/record.h"

namespace kavelu::records {

/// The fonts a user theme gives to the interface, the writing view and code; an
/// empty text gives that slot nothing.
struct ThemeFonts {
    std::string interface_font;
    std::string writing;
    std::string code;
    bool operator==(const ThemeFonts&) const = default;
};

template<> struct RecordTraits<ThemeFonts> {
    static constexpr std::string_view name = "Fonts";
    static constexpr auto fields = std::make_tuple(
        defaulted("interface", &ThemeFonts::interface_font),
        defaulted("writing", &ThemeFonts::writing),
        defaulted("code", &ThemeFonts::code));
};

}
