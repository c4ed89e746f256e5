#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

typedef struct _GtkWidget GtkWidget;

namespace kavelu::platform::linux_shell {

/// The editors' context menus drawn by GTK. A menu is described by the page as a list
/// of entries: `{"kind":"separator"}`, `{"kind":"item","id","text","enabled",
/// "accelerator"?}` (accelerators as "CmdOrCtrl+Shift+S") and `{"kind":"submenu",
/// "id","text","items"}`. The whole menu is built before it is shown, so it is not
/// late to appear. One menu is current at a time: it stays until the next one opens,
/// which closes it first.
class ContextMenus {
public:
    ~ContextMenus();

    /// Shows the menu at the pointer over the window. `done` is called once, on the
    /// main loop, after the menu has been dismissed, with the chosen item's id or none.
    /// False (and `done` never called) when the description is not a menu or GTK
    /// could not show it: the page then draws its own.
    bool popup(GtkWidget* window, const nlohmann::json& entries, std::function<void(std::optional<std::string>)> done);

private:
    void close_current();

    GtkWidget* m_current { nullptr };
};

}
