/*
 * Matches a language tag by its case-folded prefix and the character behind it, so "ja-JP" counts
 * as "ja" but "jam" does not.
 */
#include "publish/language_tag.h"

#include "base/ascii.h"

namespace kavelu::publish {

bool language_tag_is(std::string_view tag, std::string_view range)
{
    return !range.empty() && kavelu::ascii_starts_with_folded(tag, range) &&
           (tag.size() == range.size() || tag[range.size()] == '-');
}

bool is_cjk_article_language(std::string_view tag)
{
    return language_tag_is(tag, "zh") || language_tag_is(tag, "ja") || language_tag_is(tag, "ko");
}

}
