#include "platform/linux/caret_blink.h"

#include <gtk/gtk.h>

namespace kavelu::platform::linux_shell {

namespace {

/// GTK's own ceiling for the timeout: a desktop that sets it this high never stops.
constexpr int NeverStops = G_MAXINT;

/// The blink period, in ms, that holds a caret still: one blink a day. Turning
/// `gtk-cursor-blink` off instead would leave WebKit updating a focused page's
/// rendering at every display frame for as long as the caret stays.
constexpr int StillBlinkTime = 24 * 60 * 60 * 1000;

gboolean on_event(GtkWidget* widget, GdkEvent*, gpointer data)
{
    static_cast<CaretBlinkTimeout*>(data)->wake(gtk_widget_get_toplevel(widget));
    return FALSE;
}

}

CaretBlinkTimeout::CaretBlinkTimeout(std::function<void()> stilled)
    : m_stilled(std::move(stilled))
{
    GtkSettings* settings = gtk_settings_get_default();
    gboolean blinks = FALSE;
    int timeout = 0;
    if (settings)
        g_object_get(settings, "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout, nullptr);
    m_blinks = blinks;
    if (blinks && timeout > 0 && timeout < NeverStops)
        m_timeout = timeout;
    restart();
}

CaretBlinkTimeout::~CaretBlinkTimeout()
{
    if (m_timer)
        g_source_remove(m_timer);
    // A window that outlives this must not reach it.
    for (GtkWidget* widget : m_watched)
        g_signal_handlers_disconnect_by_data(widget, this);
}

void CaretBlinkTimeout::watch(GtkWidget* window, GtkWidget* view)
{
    if (!m_blinks)
        return;
    // Keys reach the window before the web view, and clicks the view itself: the
    // desktop's value is back before WebKit moves the caret for them.
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_event), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_event), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_event), this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
        static_cast<CaretBlinkTimeout*>(data)->forget(widget);
    }), this);
    m_watched.insert(window);
    m_watched.insert(view);
}

void CaretBlinkTimeout::wake(GtkWidget* window)
{
    if (!m_blinks)
        return;
    m_focused = window;
    m_stopped = false;
    apply();
    restart();
}

void CaretBlinkTimeout::page_draws_caret(GtkWidget* window, bool drawn)
{
    if (!m_blinks)
        return;
    if (drawn)
        m_drawn_by_page.insert(window);
    else
        m_drawn_by_page.erase(window);
    apply();
}

void CaretBlinkTimeout::forget(GtkWidget* window)
{
    // The view goes with its window; neither is disconnected from any more.
    std::erase_if(m_watched, [window](GtkWidget* widget) { return gtk_widget_get_toplevel(widget) == window; });
    m_drawn_by_page.erase(window);
    if (m_focused == window)
        m_focused = nullptr;
    apply();
}

void CaretBlinkTimeout::apply()
{
    bool held = m_stopped || (m_focused && m_drawn_by_page.contains(m_focused));
    if (held == m_held)
        return;
    m_held = held;
    GtkSettings* settings = gtk_settings_get_default();
    if (held)
        g_object_set(settings, "gtk-cursor-blink-time", StillBlinkTime, nullptr);
    else
        gtk_settings_reset_property(settings, "gtk-cursor-blink-time");
}

void CaretBlinkTimeout::restart()
{
    if (!m_timeout)
        return;
    if (m_timer)
        g_source_remove(m_timer);
    m_timer = g_timeout_add_seconds(static_cast<guint>(m_timeout), reinterpret_cast<GSourceFunc>(&CaretBlinkTimeout::expired), this);
}

int CaretBlinkTimeout::expired(void* data)
{
    auto* self = static_cast<CaretBlinkTimeout*>(data);
    self->m_timer = 0;
    self->m_stopped = true;
    self->apply();
    if (self->m_stilled)
        self->m_stilled();
    return G_SOURCE_REMOVE;
}

}
