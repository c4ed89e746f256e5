/*
 * Turns names into byte strings that sort in a language's order, by way of an ICU collator. The
 * constructor opens the collator once; key() converts a name to UTF-16 and asks that collator for
 * its sort key. When no collator could be opened, key() returns the name's own bytes, which sort
 * in plain byte order. Keys are comparable only when made for the same language.
 */
#include "text/name_order.h"

#include <vector>

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

namespace kavelu::text {

struct NameOrder::Collator {
    UCollator* collator = nullptr;
    ~Collator()
    {
        if (collator)
            ucol_close(collator);
    }
};

namespace {

// The page's comparison of names: primary strength without a case level, digits by
// value, canonically equivalent texts equal.
UCollator* open_collator(const std::string& language)
{
    UErrorCode status = U_ZERO_ERROR;
    char locale[ULOC_FULLNAME_CAPACITY] = "";
    if (!language.empty()) {
        uloc_forLanguageTag(language.c_str(), locale, sizeof locale, nullptr, &status);
        // The second status is only a warning, which U_FAILURE lets through, but the locale would
        // then lack the closing zero ucol_open needs.
        if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
            locale[0] = '\0';
        // ICU calls do nothing when handed a failed status, so it is cleared first.
        status = U_ZERO_ERROR;
    }
    UCollator* collator = ucol_open(locale, &status);
    if (U_FAILURE(status)) {
        if (collator)
            ucol_close(collator);
        status = U_ZERO_ERROR;
        collator = ucol_open("", &status);
        if (U_FAILURE(status))
            return nullptr;
    }
    ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_PRIMARY, &status);
    ucol_setAttribute(collator, UCOL_CASE_LEVEL, UCOL_OFF, &status);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return nullptr;
    }
    return collator;
}

std::vector<UChar> utf16_of(std::string_view utf8)
{
    // No byte makes more than one unit (three bytes give one, four give two), so this always has
    // room, closing zero included.
    std::vector<UChar> units(utf8.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), int32_t(units.size()), &length, utf8.data(), int32_t(utf8.size()), 0xFFFD, nullptr,
                         &status);
    units.resize(U_SUCCESS(status) ? std::size_t(length) : 0);
    return units;
}

}

NameOrder::NameOrder(std::string_view language)
    : m_collator(std::make_unique<Collator>())
{
    m_collator->collator = open_collator(std::string(language));
}

// Defined here because the unique_ptr needs the complete Collator to delete it.
NameOrder::~NameOrder() = default;

std::string NameOrder::key(std::string_view name) const
{
    if (!m_collator->collator)
        return std::string(name);
    auto units = utf16_of(name);
    std::string key(units.size() * 2 + 16, '\0');
    for (;;) {
        auto* bytes = reinterpret_cast<uint8_t*>(key.data());
        // A key too long for the buffer still reports its full size, so a second pass with that
        // size fits.
        int32_t needed = ucol_getSortKey(m_collator->collator, units.data(), int32_t(units.size()), bytes, int32_t(key.size()));
        if (needed <= 0)
            return std::string(name);
        if (std::size_t(needed) <= key.size()) {
            // The count takes in the key's closing zero byte, which orders nothing.
            key.resize(std::size_t(needed) - 1);
            return key;
        }
        key.resize(std::size_t(needed));
    }
}

}
