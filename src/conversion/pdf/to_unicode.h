#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kavelu::conversion {

/// A font's ToUnicode map: each code (of `code_bytes` bytes) to the text a reader
/// copies for it.
struct ToUnicodeMap {
    unsigned code_bytes { 2 };
    std::map<std::uint32_t, std::u32string> texts;
};

/// Reads the code space and the bfchar and bfrange entries of a ToUnicode CMap. What
/// it cannot read is left out; it never fails, and never reads past the text.
ToUnicodeMap read_to_unicode(std::string_view cmap);

/// The CMap of a map, every code written as its own bfchar entry (UTF-16BE), the code
/// space that of the map's code size; a code too wide for that space is left out.
std::string write_to_unicode(const ToUnicodeMap& map);

}
