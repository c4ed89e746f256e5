#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace kavelu::session {

/// The label of the first editor window.
inline constexpr std::string_view MainWindowLabel = "main";
/// Labels of screenshot overlays begin so; an overlay never becomes the focused window.
inline constexpr std::string_view OverlayLabelPrefix = "shot-";

/// Which editor window holds which open document, which one had the focus last, and
/// the paths queued for each window. Guarded by the engine's session lock, the
/// innermost lock: only the launch-file list is ever locked inside it.
struct SessionState {
    std::string focused { MainWindowLabel };
    /// Document id to the label of the window that holds it.
    std::map<std::string, std::string> owners;
    /// Window label to the paths other windows asked it to open.
    std::map<std::string, std::vector<std::string>> queued;
    /// Window label to the recovery journals its tabs name, as the snapshot it saved last
    /// (or was restored from) says: a tab not shown yet holds its journal unopened.
    std::map<std::string, std::vector<std::string>> recoveries;
};

/// Makes `label` the focused window unless it is a screenshot overlay.
void note_focused_window(SessionState& state, const std::string& label);

/// Removes and returns the paths queued for `label`.
std::vector<std::string> take_queued_paths(SessionState& state, const std::string& label);

/// Passes when nobody or the asking window holds the document; otherwise `OtherWindow`
/// with the holder's label. Changes nothing.
Result<void> owner_elsewhere(const SessionState& state, const std::string& id, const std::string& label);

/// Makes the asking window the document's holder, unless another window holds it:
/// then the path (when given) is queued for the holder and the answer is `OtherWindow`.
Result<void> claim_document(SessionState& state, const std::string& id, const std::string& label,
                            const std::optional<std::string>& path);

/// Afterwards nobody holds the document.
void release_document(SessionState& state, const std::string& id);

/// The documents the window holds, in no particular order.
std::vector<std::string> documents_of_window(const SessionState& state, const std::string& label);

/// Notes the recovery journals the tabs of `label` name now, in place of those noted before.
void note_window_recoveries(SessionState& state, const std::string& label, std::vector<std::string> ids);

/// Whether a window other than `label` holds the recovery journal `id`: one of its tabs
/// names it, or it holds the document of that id open.
bool recovery_held_elsewhere(const SessionState& state, const std::string& id, const std::string& label);

/// Forgets what the window held: its documents stay with whoever claims them next.
void forget_window_recoveries(SessionState& state, const std::string& label);

}
