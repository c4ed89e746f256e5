#pragma once

#include <functional>
#include <set>

typedef struct _GtkWidget GtkWidget;

namespace kavelu::platform::linux_shell {

/// The desktop's text fields stop blinking their caret `gtk-cursor-blink-timeout`
/// seconds after the last key or click; WebKit's carets blink for as long as they are
/// shown, and every blink has a web view draw and composite a frame, which costs an
/// idle window a share of a core. This gives the program's web views the desktop's
/// rule: once no window has had a key, a click or the focus for that long, the carets
/// are held still for the program (an application value of `gtk-cursor-blink-time`
/// of a day, which WebKit hands to its web processes) and `stilled` runs, so that the
/// pages draw their carets anew, steady; the next key, click or focus gives the
/// desktop's own value back. A page that draws its focused caret itself (the source
/// view) hides WebKit's, which would go on blinking unseen, a frame at every blink:
/// while the focused window's page says so, the carets are held still as well.
/// Nothing changes where the desktop does not blink carets at all. Main loop only.
class CaretBlinkTimeout {
public:
    explicit CaretBlinkTimeout(std::function<void()> stilled);
    ~CaretBlinkTimeout();
    CaretBlinkTimeout(const CaretBlinkTimeout&) = delete;
    CaretBlinkTimeout& operator=(const CaretBlinkTimeout&) = delete;

    /// Counts the window's keys, clicks and focus as the writer's.
    void watch(GtkWidget* window, GtkWidget* view);
    /// The writer did something in `window`: carets blink again, and the wait starts over.
    void wake(GtkWidget* window);
    /// Whether the page in `window` draws its focused caret itself.
    void page_draws_caret(GtkWidget* window, bool drawn);

private:
    void restart();
    void apply();
    void forget(GtkWidget* window);
    static int expired(void* data);

    std::function<void()> m_stilled;
    /// Whether the desktop blinks carets at all.
    bool m_blinks { false };
    /// Seconds of stillness before carets stop blinking; 0 when they never stop.
    int m_timeout { 0 };
    unsigned m_timer { 0 };
    bool m_stopped { false };
    /// Whether the carets are held still for the program now.
    bool m_held { false };
    /// The window that had the writer's last key, click or focus.
    GtkWidget* m_focused { nullptr };
    std::set<GtkWidget*> m_drawn_by_page;
    /// The windows and views whose signals reach this.
    std::set<GtkWidget*> m_watched;
};

}
