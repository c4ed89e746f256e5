#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/system_shell.h"

typedef struct _GtkWindow GtkWindow;

namespace kavelu::platform {

/// The GTK and GIO implementations of the dialogs, the clipboard and the system shell.
class LinuxServices {
public:
    virtual ~LinuxServices() = default;
    virtual Dialogs& dialogs() = 0;
    virtual Clipboard& clipboard() = 0;
    virtual SystemShell& system_shell() = 0;
};

/// `window_of` finds the GTK window of a label (a dialog's parent), or null.
std::unique_ptr<LinuxServices> create_linux_services(std::function<GtkWindow*(const std::string&)> window_of);

}
