#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavelu::conversion {

/// Appends `text` as HWPX element text: XML's special characters as entities, a tab
/// as a space, a line feed as `<hp:lineBreak/>`; other control characters, the
/// non-characters U+FFFE and U+FFFF and bytes that are not well-formed UTF-8 are
/// dropped, so the part stays well-formed XML. Attribute values go through it too,
/// their line feeds first turned into spaces.
void hwpx_escape_text(std::string& buffer, std::string_view text);

/// The text as an attribute value or a one-line element text: every line feed a
/// space, then escaped as above.
std::string hwpx_attribute_text(std::string_view text);

/// Appends a run of character property `id` holding `text` to the paragraph being
/// written, or continues the buffer's last run when it has the same property, ends
/// the buffer and holds no control element. An empty text appends nothing.
void hwpx_append_run(std::string& buffer, std::uint32_t id, std::string_view text);

/// The Korean name of one of the nine Korean faces named by their Latin name
/// ("Malgun Gothic" is "맑은 고딕"); any other name comes back as it is.
std::string_view korean_font_name(std::string_view name);

/// The attributes giving one value to each of HWPX's seven font-face language groups,
/// `hangul` to `user`, values inserted as they are.
std::string hwpx_font_languages(std::string hangul, std::string latin, std::string hanja, std::string japanese,
                                std::string other, std::string symbol, std::string user);

}
