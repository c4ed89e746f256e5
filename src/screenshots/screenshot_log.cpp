/*
 * Writes the screenshot log: a message is cut and flattened to one line, stamped in UTC and
 * appended to a file that starts over once it has grown too large. Stamp and text are built before
 * the lock is taken, so the lock covers just the file work.
 */
#include "screenshots/screenshot_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kavelu::screenshots {

namespace {

// Held from the size test to the close: otherwise two threads could both decide to truncate, and
// the second would wipe the first one's line.
std::mutex g_log_lock;

// Days since 1970-01-01 to the proleptic Gregorian date, counting eras of 146,097
// days from 0000-03-01.
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    // Moves day 0 to 0000-03-01. For 1970-01-01, days 0 becomes 719468: era 4, day of era 135080,
    // year of era 369, day of year 306, shifted month 10, which gives day 1, month 1 and year 369
    // + 1600 + 1 = 1970.
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    auto day_of_era = static_cast<unsigned>(days - era * 146097);
    unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Years begin in March here, so the leap day comes last and doesn't shift the other months.
    unsigned shifted_month = (5 * day_of_year + 2) / 153;
    day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
}

}

std::string log_stamp(std::int64_t unix_ms)
{
    if (unix_ms < 0)
        unix_ms = 0;
    std::int64_t seconds = unix_ms / 1000;
    auto millis = static_cast<unsigned>(unix_ms % 1000);
    std::int64_t days = seconds / 86400;
    auto of_day = static_cast<unsigned>(seconds % 86400);
    std::int64_t year;
    unsigned month, day;
    civil_from_days(days, year, month, day);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<long long>(year), month, day,
                  of_day / 3600, of_day / 60 % 60, of_day % 60, millis);
    return text;
}

std::string log_message(std::string_view message)
{
    std::string line;
    line.reserve(std::min(message.size(), LogMessageLimit * 4));
    std::size_t characters = 0;
    for (std::size_t i = 0; i < message.size(); ++i) {
        auto byte = static_cast<unsigned char>(message[i]);
        bool starts = (byte & 0xC0) != 0x80;
        // Only bytes that start a UTF-8 character count, so the cut falls between characters and
        // not inside one.
        if (starts && ++characters > LogMessageLimit)
            break;
        line.push_back(byte == '\r' || byte == '\n' ? ' ' : static_cast<char>(byte));
    }
    return line;
}

void append_screenshot_log(const std::filesystem::path& data_dir, std::string_view message)
{
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    std::string line = log_stamp(now) + " " + log_message(message) + "\n";
    std::string path = (data_dir / "screenshot.log").string();
    std::lock_guard lock(g_log_lock);
    struct stat st;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND;
    // The size is tested before the line is added, so the file may pass the limit by one line.
    if (::stat(path.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > LogRestartSize)
        flags |= O_TRUNC;
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return;
    std::size_t written = 0;
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (written < line.size()) {
        ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}
