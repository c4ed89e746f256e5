/*
 * Appends timestamped lines to a log file and keeps it from growing without end. Under one lock,
 * append_conflict_log builds the entry, then either adds it to the file or, once the file is over
 * the size limit, rewrites it with only its newest lines.
 */
#include "filesystem/conflict_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace kavelu::filesystem {

namespace {

constexpr std::uint64_t LogSizeLimit = 65536;
constexpr std::size_t LinesKept = 199;

std::mutex& log_lock()
{
    static std::mutex lock;
    return lock;
}

}

std::string utc_timestamp_now()
{
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // A clock set before 1970 counts as the epoch, which keeps the remainder below from going
    // negative.
    if (ms < 0)
        ms = 0;
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    char text[64];
    // For example, 1500 ms gives 1970-01-01T00:00:01.500Z.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

void append_conflict_log(const std::string& log_path, std::string_view line)
{
    std::lock_guard guard(log_lock());
    std::string entry = utc_timestamp_now() + " ";
    // Line breaks become spaces so that an entry stays one line, which the trimming below counts
    // on.
    for (char c : line)
        entry += (c == '\r' || c == '\n') ? ' ' : c;
    entry += '\n';
    struct stat st;
    // Checked before the entry is added: a file of exactly 65536 bytes is still appended to, and
    // the next call trims it.
    if (::stat(log_path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > LogSizeLimit) {
        std::string old;
        {
            std::ifstream in(log_path, std::ios::binary);
            std::ostringstream buffer;
            buffer << in.rdbuf();
            old = buffer.str();
        }
        std::vector<std::string_view> lines;
        std::string_view rest = old;
        while (!rest.empty()) {
            auto end = rest.find('\n');
            lines.push_back(rest.substr(0, end));
            // A final line break leaves nothing behind it, so no empty line is counted.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        std::size_t first = lines.size() > LinesKept ? lines.size() - LinesKept : 0;
        std::string rewritten;
        for (std::size_t i = first; i < lines.size(); ++i) {
            rewritten.append(lines[i]);
            rewritten += '\n';
        }
        rewritten += entry;
        std::ofstream out(log_path, std::ios::binary | std::ios::trunc);
        out << rewritten;
        return;
    }
    std::ofstream out(log_path, std::ios::binary | std::ios::app);
    out << entry;
}

}
