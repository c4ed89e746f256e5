#pragma once

#include <functional>
#include <memory>

namespace kavelu::platform::linux_shell {

/// The desktop's light or dark preference: the freedesktop settings portal's
/// "org.freedesktop.appearance" "color-scheme" while a portal answers on the session
/// bus (1 dark, 2 light), else what GTK's own settings said when the program started
/// (a theme name ending in "-dark", or the dark variant preferred). Read once at start
/// and followed afterwards; the program never writes the preference itself, so a
/// window's own theme cannot feed back into what the system is said to prefer.
class SystemAppearance {
public:
    /// Starts reading on the main loop's context; `changed` runs there with the new
    /// preference whenever it changes.
    explicit SystemAppearance(std::function<void(bool dark)> changed);
    ~SystemAppearance();
    SystemAppearance(const SystemAppearance&) = delete;
    SystemAppearance& operator=(const SystemAppearance&) = delete;

    bool dark() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}
