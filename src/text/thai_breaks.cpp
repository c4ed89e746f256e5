#include "text/thai_breaks.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace kavelu::text {

std::vector<std::size_t> thai_word_breaks(std::u32string_view run, bool preceded)
{
    (void)preceded;
    std::vector<std::size_t> breaks;
    if (run.size() < 2)
        return breaks;
    // Making a break iterator loads its rules and dictionary: one per thread, reused.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale("th"), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    if (!iterator)
        return breaks;
    icu::UnicodeString text = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(run.data()),
                                                             static_cast<int32_t>(run.size()));
    iterator->setText(text);
    // Thai letters are all in the Basic Multilingual Plane: UTF-16 index = character index.
    for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next())
        if (at > 0 && static_cast<std::size_t>(at) < run.size())
            breaks.push_back(static_cast<std::size_t>(at));
    return breaks;
}

}
