/*
 * Converts window snapshots to and from JSON and checks their limits. Reading and writing do not
 * run validate_window_snapshot, so a snapshot that parses can still be out of range until its
 * caller checks it.
 */
#include "records/window_snapshot.h"

#include <cmath>
#include <set>

namespace kavelu::records {

namespace {

constexpr std::size_t MaximumTabs = 1000;
constexpr double MinimumWidth = 420;
constexpr double MinimumHeight = 320;
constexpr double MaximumSide = 20000;
// These two limits are compared with std::string::size and so count bytes: a name of 2000
// three-byte characters takes 6000 and is refused.
constexpr std::size_t MaximumTabKeyBytes = 128;
constexpr std::size_t MaximumTabNameBytes = 4096;

Error invalid_with_subject(std::string_view subject)
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", subject));
}

// Both ends are included, so a width of 420 passes and 419.9 does not; infinities fail the
// comparisons.
bool within(double value, double low, double high) { return !std::isnan(value) && value >= low && value <= high; }

}

Result<WindowSnapshot> parse_window_snapshot(std::string_view text)
{
    auto snapshot = read_text<WindowSnapshot>(text);
    if (!snapshot)
        return fail(json_error_to_invalid(std::move(snapshot.error())));
    return std::move(*snapshot);
}

json::Expected<WindowSnapshot> read_window_snapshot(const nlohmann::json& value) { return read_value<WindowSnapshot>(value); }

Result<std::string> write_window_snapshot(const WindowSnapshot& snapshot)
{
    auto text = write_text(snapshot);
    if (!text)
        return fail(json_error_to_invalid(std::move(text.error())));
    return std::move(*text);
}

Result<void> validate_window_snapshot(const WindowSnapshot& snapshot)
{
    // An absent coordinate passes, and a finite one has no range, so negative positions are
    // accepted.
    if ((snapshot.x && !std::isfinite(*snapshot.x)) || (snapshot.y && !std::isfinite(*snapshot.y)))
        return fail(invalid_with_subject("backend.window"));
    if (snapshot.tabs.size() > MaximumTabs || !within(snapshot.height, MinimumHeight, MaximumSide)
        || !within(snapshot.width, MinimumWidth, MaximumSide))
        return fail(invalid_with_subject("ui.restoreSession"));
    std::set<std::string_view> keys;
    for (const auto& tab : snapshot.tabs) {
        // `second` is false when the key was already in the set, which refuses duplicate tab keys.
        if (!keys.insert(tab.key).second || tab.key.size() > MaximumTabKeyBytes || tab.name.size() > MaximumTabNameBytes
            || !std::isfinite(tab.location.source_scroll) || !std::isfinite(tab.location.writing_scroll))
            return fail(invalid_with_subject("ui.restoreSession"));
    }
    return {};
}

}
