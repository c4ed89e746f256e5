#include "session/session_state.h"

namespace kavelu::session {

void note_focused_window(SessionState& state, const std::string& label)
{
    if (label.starts_with(OverlayLabelPrefix))
        return;
    state.focused = label;
}

std::vector<std::string> take_queued_paths(SessionState& state, const std::string& label)
{
    auto entry = state.queued.find(label);
    if (entry == state.queued.end())
        return {};
    auto paths = std::move(entry->second);
    state.queued.erase(entry);
    return paths;
}

}
