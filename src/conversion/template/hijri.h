#pragma once

#include <cstdint>

namespace kavelu::conversion {

struct HijriDate {
    std::int32_t year = 0;
    std::uint32_t month = 1;
    std::uint32_t day = 1;
    bool operator==(const HijriDate&) const = default;
};

/// The Umm al-Qura date of a proleptic Gregorian date (month 1 to 12, day 1 to 31; a
/// day past the month's end counts on into the next). From 1 Muharram 1300 to the end
/// of 1600 by the month table the build takes from ICU; outside it by the arithmetic
/// (civil) Islamic calendar.
HijriDate gregorian_to_hijri(std::int32_t year, std::uint32_t month, std::uint32_t day);

/// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day);

}
