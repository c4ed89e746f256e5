#include "publish/language_tag.h"

#include <string>

#include "base/ascii.h"
#include "conversion/model/walkers.h"

namespace kavelu::publish {

bool language_tag_is(std::string_view tag, std::string_view range)
{
    range = conversion::trim_unicode_space(range);
    if (range.size() >= 2 && (range.front() == '"' || range.front() == '\'') && range.back() == range.front())
        range = range.substr(1, range.size() - 2);
    std::string wanted = kavelu::ascii_lower(range);
    std::string lowered = kavelu::ascii_lower(tag);
    if (wanted.empty())
        return false;
    return lowered == wanted || (lowered.starts_with(wanted) && lowered.size() > wanted.size() && lowered[wanted.size()] == '-');
}

bool is_cjk_article_language(std::string_view tag)
{
    return language_tag_is(tag, "zh") || language_tag_is(tag, "ja") || language_tag_is(tag, "ko");
}

}
