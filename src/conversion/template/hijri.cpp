/*
 * Converts Gregorian dates to Hijri dates by way of a day count from 1970-01-01. Days covered by
 * the Umm al-Qura table are looked up there; days before or after it fall back to the arithmetic
 * civil calendar with its 30-year cycle. Both paths take the same day count.
 */
#include "conversion/template/hijri.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace kavelu::conversion {

namespace {

#include "umalqura_table.inc"

constexpr std::size_t TableMonths = std::size(UmmAlQuraMonthStart);
// Twelve entries for each year, without gaps, are what lets an index be split into year and month
// by dividing by 12.
static_assert(TableMonths == (UmmAlQuraLastYear - UmmAlQuraFirstYear + 1) * 12);
static_assert(std::size(UmmAlQuraMonthLength) == TableMonths);

// Julian day number of 1970-01-01 and of 1 Muharram AH 1 in the civil reckoning.
constexpr std::int64_t UnixEpochJulianDay = 2440588;
constexpr std::int64_t CivilEpochJulianDay = 1948440;

// C++ division rounds toward zero: -1 / 400 is 0, while the calendar arithmetic needs -1 for days
// and years before an epoch.
std::int64_t floor_divide(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days from the civil epoch to the first day of `month` (0 to 11) of `year`.
std::int64_t civil_month_start(std::int64_t year, std::int64_t month)
{
    return static_cast<std::int64_t>(std::ceil(29.5 * static_cast<double>(month))) + (year - 1) * 354
        + floor_divide(3 + 11 * year, 30);
}

HijriDate civil_hijri(std::int64_t days_since_unix)
{
    std::int64_t days = days_since_unix + UnixEpochJulianDay - CivilEpochJulianDay;
    // Thirty years hold 30 * 354 + 11 = 10631 days. Day 0 (1970-01-01) gives `days` 492148 and
    // year 1389; the steps below then find month index 9 and day 22.
    std::int64_t year = floor_divide(30 * days + 10646, 10631);
    std::int64_t month = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(days - 29 - civil_month_start(year, 0)) / 29.5));
    // The 355th day of a leap year gives ceil(325 / 29.5) = 12, one past the last month index.
    month = std::clamp<std::int64_t>(month, 0, 11);
    std::int64_t day = days - civil_month_start(year, month) + 1;
    // Only Gregorian years near the ends of the 32-bit range reach Hijri years past it.
    year = std::clamp<std::int64_t>(year, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    return { static_cast<std::int32_t>(year), static_cast<std::uint32_t>(month + 1), static_cast<std::uint32_t>(day) };
}

}

std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day)
{
    // Howard Hinnant's days_from_civil: March-based years make February the last month.
    year -= month <= 2;
    std::int64_t era = floor_divide(year, 400);
    std::int64_t year_of_era = year - era * 400;
    std::int64_t shifted_month = month > 2 ? month - 3 : month + 9;
    std::int64_t day_of_year = (153 * shifted_month + 2) / 5 + static_cast<std::int64_t>(day) - 1;
    std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 146097 is the number of days in 400 years; 719468 moves day 0 to 1970-01-01. For that date,
    // era 4 and day 135080 of the era give 584388 + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

HijriDate gregorian_to_hijri(std::int32_t year, std::uint32_t month, std::uint32_t day)
{
    std::int64_t days = days_from_civil(year, month, day);
    // The first day after the table, so the upper bound is exclusive.
    std::int64_t table_end = UmmAlQuraMonthStart[TableMonths - 1] + UmmAlQuraMonthLength[TableMonths - 1];
    if (days < UmmAlQuraMonthStart[0] || days >= table_end)
        return civil_hijri(days);
    // Finds the first month that starts after `days`; the one before it contains the day. The
    // range check above guarantees that there is one before it.
    auto after = std::upper_bound(std::begin(UmmAlQuraMonthStart), std::end(UmmAlQuraMonthStart), days);
    auto index = static_cast<std::size_t>(after - std::begin(UmmAlQuraMonthStart)) - 1;
    // Index 14, for example, is the third month of the table's second year.
    return { static_cast<std::int32_t>(UmmAlQuraFirstYear + index / 12), static_cast<std::uint32_t>(index % 12 + 1),
             static_cast<std::uint32_t>(days - UmmAlQuraMonthStart[index] + 1) };
}

}
