#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavelu::screenshots {

/// Files past this size are started afresh before the next line.
inline constexpr std::uintmax_t LogRestartSize = 1'048'576;
/// Characters (scalar values) kept of one message.
inline constexpr std::size_t LogMessageLimit = 2000;

/// "2026-03-14T09:05:07.042Z" for milliseconds since 1970 (UTC); earlier times give
/// the first millisecond of 1970.
std::string log_stamp(std::int64_t unix_ms);

/// The message as one line: at most 2000 characters, CR and LF turned into spaces.
std::string log_message(std::string_view message);

/// Appends one stamped line to "screenshot.log" in the data folder. Never fails: a
/// missing folder or a failed write loses the line. One process-wide lock, taken last.
void append_screenshot_log(const std::filesystem::path& data_dir, std::string_view message);

}
