/*
 * Keeps the record of which window holds which document, as plain functions over a state that the
 * caller passes in and locks. A claim that meets another holder leaves its path in that holder's
 * queue, which is emptied when taken. The recovery lists are a separate record, consulted together
 * with the owners when a journal's holder is looked for.
 */
#include "session/session_state.h"

#include <algorithm>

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
    // The list is moved out first because erasing the entry destroys it; a second call finds no
    // entry and answers with an empty list.
    auto paths = std::move(entry->second);
    state.queued.erase(entry);
    return paths;
}

Result<void> owner_elsewhere(const SessionState& state, const std::string& id, const std::string& label)
{
    auto owner = state.owners.find(id);
    if (owner == state.owners.end() || owner->second == label)
        return {};
    return fail(Error::other_window(owner->second));
}

Result<void> claim_document(SessionState& state, const std::string& id, const std::string& label,
                            const std::optional<std::string>& path)
{
    auto owner = state.owners.find(id);
    if (owner == state.owners.end() || owner->second == label) {
        // Also reached when the asking window is already the holder, so claiming twice is
        // harmless.
        state.owners[id] = label;
        return {};
    }
    if (path)
        state.queued[owner->second].push_back(*path);
    return fail(Error::other_window(owner->second));
}

void release_document(SessionState& state, const std::string& id)
{
    state.owners.erase(id);
}

std::vector<std::string> documents_of_window(const SessionState& state, const std::string& label)
{
    std::vector<std::string> ids;
    for (const auto& [id, owner] : state.owners) {
        if (owner == label)
            ids.push_back(id);
    }
    return ids;
}

void note_window_recoveries(SessionState& state, const std::string& label, std::vector<std::string> ids)
{
    // An empty list removes the key, so only windows with journals to name stay in the map.
    if (ids.empty())
        state.recoveries.erase(label);
    else
        state.recoveries[label] = std::move(ids);
}

bool recovery_held_elsewhere(const SessionState& state, const std::string& id, const std::string& label)
{
    if (auto owner = state.owners.find(id); owner != state.owners.end() && owner->second != label)
        return true;
    // The asking window's own list is skipped: its own tabs naming the journal are no conflict.
    for (const auto& [window, ids] : state.recoveries) {
        if (window != label && std::ranges::find(ids, id) != ids.end())
            return true;
    }
    return false;
}

void forget_window_recoveries(SessionState& state, const std::string& label)
{
    state.recoveries.erase(label);
}

}
