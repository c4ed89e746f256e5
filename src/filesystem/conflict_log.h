#pragma once

#include <string>
#include <string_view>

namespace kavelu::filesystem {

/// Appends one entry to the conflicts log: the UTC time with milliseconds, a space
/// and the line with every CR and LF made a space. A log over 65,536 bytes is first
/// cut to its last 199 lines. Appends of the whole process are taken one at a time;
/// failures are ignored, since the log never changes what a save answers.
void append_conflict_log(const std::string& log_path, std::string_view line);

/// The current UTC time as YYYY-MM-DDTHH:MM:SS.mmmZ.
std::string utc_timestamp_now();

}
