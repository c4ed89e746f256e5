/*
 * Keeps two small files in the data folder: the state of the last telemetry session as JSON and
 * the installation's identifier as one line of text. Reading is forgiving: a missing, oversized or
 * malformed file counts as no value, so callers start afresh instead of handling an error. Writing
 * goes through an atomic file write and reports failure. install_id ties the identifier's steps
 * together: read, else make from random bytes, then store.
 */
#include "telemetry/state.h"

#include <array>
#include <fstream>
#include <iterator>

#include "base/codecs.h"
#include "base/record.h"
#include "filesystem/file_writer.h"

namespace kavelu::records {

template<> struct RecordTraits<telemetry::TelemetryState> {
    using R = telemetry::TelemetryState;
    static constexpr std::string_view name = "TelemetryState";
    // The quoted names are the keys in files already on disk: a member may be renamed freely, but
    // changing its key cuts off the value stored under the old one.
    static constexpr auto fields = std::make_tuple(
        defaulted("running", &R::running), defaulted("started", &R::started), defaulted("minutes", &R::minutes),
        defaulted("last_version", &R::last_version), defaulted("install_pending", &R::install_pending));
};

}

namespace kavelu::telemetry {

namespace {

// Both files are a few dozen bytes; anything much larger is not ours.
constexpr std::size_t MaxFileBytes = 64 * 1024;

std::optional<std::string> read_small_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    // The last read usually comes up short and fails, yet has bytes to hand over, hence the test
    // of gcount. A file of 5,000 bytes gives 4,096, then 904 from a failed read, then nothing.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (text.size() > MaxFileBytes)
            return std::nullopt;
    }
    // Reaching the end sets only the end and fail bits; the bad bit means a real read error, and
    // then the partial text is dropped.
    if (file.bad())
        return std::nullopt;
    return text;
}

bool is_lower_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}

std::optional<TelemetryState> parse_telemetry_state(std::string_view text)
{
    // The record reader also takes the array form; the file is only ever an object.
    auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos || text[first] != '{')
        return std::nullopt;
    auto state = records::read_text<TelemetryState>(text);
    if (!state)
        return std::nullopt;
    return *state;
}

std::optional<TelemetryState> read_telemetry_state(const std::filesystem::path& data_folder)
{
    auto text = read_small_file(data_folder / StateFileName);
    if (!text)
        return std::nullopt;
    return parse_telemetry_state(*text);
}

std::string telemetry_state_json(const TelemetryState& state)
{
    auto text = records::write_text(state);
    return text ? *text : std::string();
}

Result<void> write_telemetry_state(const TelemetryState& state, const std::filesystem::path& data_folder)
{
    return filesystem::write_file_atomically(data_folder.string(), StateFileName, telemetry_state_json(state));
}

bool is_install_id_text(std::string_view text)
{
    if (text.size() != 36)
        return false;
    // Only the shape is checked: the version and variant digits may be any hexadecimal digit, but
    // upper case is refused.
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !is_lower_hex(text[i]))
            return false;
    }
    return true;
}

std::optional<std::string> read_install_id(const std::filesystem::path& data_folder)
{
    auto text = read_small_file(data_folder / InstallIdFileName);
    if (!text)
        return std::nullopt;
    std::string_view id = *text;
    // install_id writes this line feed. A second one, or a carriage return, makes the text the
    // wrong length.
    if (id.ends_with('\n'))
        id.remove_suffix(1);
    if (!is_install_id_text(id))
        return std::nullopt;
    return std::string(id);
}

std::optional<std::string> new_install_id(const std::function<bool(std::span<std::uint8_t>)>& random)
{
    std::array<std::uint8_t, 16> bytes {};
    if (!random || !random(bytes))
        return std::nullopt;
    // Version 4 goes in the high half of byte 6 and the variant bits 10 at the top of byte 8: with
    // 0xff in both, they become 0x4f and 0xbf.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Two digits a byte put these hyphens at positions 8, 13, 18 and 23, where
        // is_install_id_text expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += Digits[bytes[i] >> 4];
        text += Digits[bytes[i] & 0x0f];
    }
    return text;
}

Result<InstallId> install_id(const std::filesystem::path& data_folder,
                             const std::function<bool(std::span<std::uint8_t>)>& random)
{
    if (auto stored = read_install_id(data_folder))
        return InstallId { std::move(*stored), false };
    auto made = new_install_id(random);
    if (!made)
        return fail(Error::io("the system's random source failed"));
    // A failed write returns here, so a new identifier is handed out only once it is stored.
    TRY(filesystem::write_file_atomically(data_folder.string(), InstallIdFileName, *made + "\n"));
    return InstallId { std::move(*made), true };
}

}
