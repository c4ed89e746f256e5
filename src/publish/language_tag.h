#pragma once

#include <string_view>

namespace kavelu::publish {

/// Whether a language tag is in the language range `range`, ASCII case ignored: the tag
/// equals the range or begins with it and "-" ("zh-Hant" is "zh"; "zhx" is not, nor is
/// "zh" "zh-Hant"); an empty range holds no tag.
bool language_tag_is(std::string_view tag, std::string_view range);

/// Whether an article in this language is Chinese, Japanese or Korean, which take
/// fullwidth punctuation in the texts the passes write.
bool is_cjk_article_language(std::string_view tag);

}
