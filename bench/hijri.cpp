// Hijri dates of 100,000 consecutive days inside the Umm al-Qura table and outside it,
// against ICU's islamic-umalqura calendar converting the same days.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "conversion/template/hijri.h"
#include "timing.h"

using namespace kavelu;

namespace {

constexpr int Days = 100000;

struct Span {
    const char* name;
    std::int32_t first_year;
};

struct Civil {
    std::int32_t year;
    std::uint32_t month, day;
};

// Howard Hinnant's civil_from_days.
Civil civil_from_days(std::int64_t z)
{
    // Counts from 1 March of year 0, which puts the leap day at the end of a year. Day 0 (1
    // January 1970) becomes 719468: era 4, day 135080 of the era, year 369, day 306 of that year,
    // month index 10, which gives 1970-1-1.
    z += 719468;
    // Division truncates towards zero, so negative days are shifted first: -1 gives era -1, not 0.
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    auto doe = static_cast<std::uint32_t>(z - era * 146097);
    std::uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::uint32_t mp = (5 * doy + 2) / 153;
    std::uint32_t d = doy - (153 * mp + 2) / 5 + 1;
    std::uint32_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, hence the added one.
    return { static_cast<std::int32_t>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2)), m, d };
}

}

int main()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        icu::TimeZone::getGMT()->clone(), icu::Locale("ar@calendar=islamic-umalqura"), status));
    if (U_FAILURE(status))
        return 1;
    const Span spans[] = { { "hijri table (1900 on)", 1900 }, { "hijri civil (2200 on)", 2200 } };
    for (const auto& span : spans) {
        std::int64_t first = conversion::days_from_civil(span.first_year, 1, 1);
        std::vector<Civil> dates;
        for (int i = 0; i < Days; ++i)
            dates.push_back(civil_from_days(first + i));
        // Both sums run through all five repeats, so the check below allows for 5 × 100,000 =
        // 500,000 months. Using them also keeps the conversions from being optimised away.
        std::uint64_t ours_sum = 0, peer_sum = 0;
        double ours = bench::best_seconds(5, [&] {
            for (const auto& d : dates) {
                auto h = conversion::gregorian_to_hijri(d.year, d.month, d.day);
                ours_sum += static_cast<std::uint64_t>(h.year) + h.month + h.day;
            }
        });
        double peer = bench::best_seconds(5, [&] {
            for (int i = 0; i < Days; ++i) {
                UErrorCode s = U_ZERO_ERROR;
                calendar->setTime(static_cast<double>(first + i) * 86400000.0, s);
                peer_sum += static_cast<std::uint64_t>(calendar->get(UCAL_EXTENDED_YEAR, s)) + calendar->get(UCAL_MONTH, s)
                    + calendar->get(UCAL_DATE, s);
            }
        });
        std::printf("%s: ours %.2f ms, peer %.2f ms (ICU islamic-umalqura), ratio %.3f\n", span.name, ours * 1e3, peer * 1e3,
                    ours / peer);
        // ICU counts months from 0; the sums must agree once that is allowed for.
        if (ours_sum != peer_sum + 5ull * Days) {
            std::fprintf(stderr, "the dates differ from ICU's\n");
            return 1;
        }
    }
    return 0;
}
