#pragma once

#include <string_view>

namespace kavelu::publish {

/// Whether a language tag names the language of `range`: the tag, in ASCII lower case,
/// equals the range (trimmed, quotes around it removed, lowered) or begins with it and
/// "-" ("zh-Hant" is "zh"; "zhx" is not).
bool language_tag_is(std::string_view tag, std::string_view range);

/// Whether an article in this language is Chinese, Japanese or Korean, which take
/// fullwidth punctuation in the texts the passes write.
bool is_cjk_article_language(std::string_view tag);

}
