/*
 * Builds usage events and writes them as JSON by appending to one string. A launch event is an
 * ordinary event with the previous session's facts added. Optional members left unset are absent
 * from the output, so a receiver can tell an unknown fact from a zero.
 */
#include "telemetry/event.h"

#include "base/json_writer.h"

namespace kavelu::telemetry {

namespace {

std::string_view kind_name(EventKind kind)
{
    switch (kind) {
    case EventKind::Install:
        return "install";
    case EventKind::Launch:
        return "launch";
    case EventKind::Beat:
        return "beat";
    case EventKind::Off:
        return "off";
    }
    // Reached only by a value outside the enumerators; a new kind needs its own case above, or it
    // would be sent as an install.
    return "install";
}

// The statistics name the view modes by what the writer does in them.
std::string_view view_mode_name(records::EditorMode mode)
{
    switch (mode) {
    case records::EditorMode::Writing:
        return "write";
    case records::EditorMode::Source:
        return "source";
    case records::EditorMode::Split:
        return "split";
    }
    return "write";
}

// Begins with a comma, so another member must already be written. The key goes out unescaped and
// must be plain text; only the value is escaped. Key "v" with text "1.2" appends ,"v":"1.2".
void append_text_member(std::string& out, std::string_view key, std::string_view text)
{
    out += ",\"";
    out += key;
    out += "\":";
    json::append_json_string(text, out);
}

// The number goes out without quotes: key "up" with 5 appends ,"up":5.
void append_number_member(std::string& out, std::string_view key, std::uint64_t number)
{
    out += ",\"";
    out += key;
    out += "\":";
    out += std::to_string(number);
}

}

TelemetryEvent new_telemetry_event(const std::string& install_id, EventKind kind, const PlatformDescription& platform)
{
    TelemetryEvent event;
    event.id = install_id;
    event.kind = kind;
    event.version = platform.version;
    event.dev = platform.dev;
    event.os = platform.os;
    event.os_version = platform.os_version;
    event.arch = platform.arch;
    event.language = platform.language;
    return event;
}

TelemetryEvent new_launch_event(const std::string& install_id, const PlatformDescription& platform,
                                const PreviousSession& previous)
{
    auto event = new_telemetry_event(install_id, EventKind::Launch, platform);
    // Facts not known stay unset here and drop out of the JSON.
    event.pv = previous.last_version;
    event.pc = previous.closed;
    event.pm = previous.minutes;
    return event;
}

std::string telemetry_event_json(const TelemetryEvent& event)
{
    // The identifier is written by hand because the first member takes no comma.
    std::string out = "{\"id\":";
    json::append_json_string(event.id, out);
    append_text_member(out, "k", kind_name(event.kind));
    append_text_member(out, "v", event.version);
    append_text_member(out, "ch", event.dev ? "dev" : "release");
    append_text_member(out, "os", event.os);
    append_text_member(out, "osv", event.os_version);
    append_text_member(out, "arch", event.arch);
    append_text_member(out, "lang", event.language);
    // Tests whether the value is set, not whether it is zero: 0 minutes still gives "up":0.
    if (event.up)
        append_number_member(out, "up", *event.up);
    if (event.act)
        append_number_member(out, "act", *event.act ? 1 : 0);
    if (event.mode)
        append_text_member(out, "mode", view_mode_name(*event.mode));
    if (event.pv)
        append_text_member(out, "pv", *event.pv);
    if (event.pc)
        append_number_member(out, "pc", *event.pc ? 1 : 0);
    if (event.pm)
        append_number_member(out, "pm", *event.pm);
    out += '}';
    return out;
}

}
