#pragma once

#include <functional>

#include <nlohmann/json_fwd.hpp>

typedef struct _GtkWidget GtkWidget;

namespace kavelu::platform::linux_shell {

/// Files dragged onto a web view from another program, taken before WebKit sees them,
/// so that the page learns their paths (a page's own drop event only has their bytes).
/// A drag is taken when it comes from outside the process and offers a
/// "text/uri-list" whose every entry is a local file; its list is read while the
/// pointer moves, before the drop. Every other drag (text, addresses, one from inside
/// the page) goes to WebKit untouched. `deliver` is called on the main loop with
/// `{"kind": "over" | "drop" | "leave", "paths": [...], "x", "y"}`, the position in
/// device pixels of the view; the list is in the "drop" record and, once read, in
/// every "over".
void watch_file_drops(GtkWidget* view, std::function<void(const nlohmann::json&)> deliver);

}
