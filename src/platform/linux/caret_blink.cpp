#include "platform/linux/caret_blink.h"

#include <gtk/gtk.h>

namespace kavelu::platform::linux_shell {

namespace {

/// GTK's own ceiling for the timeout: a desktop that sets it this high never stops.
constexpr int NeverStops = G_MAXINT;

gboolean on_event(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<CaretBlinkTimeout*>(data)->wake();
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
    if (blinks && timeout > 0 && timeout < NeverStops)
        m_timeout = timeout;
    restart();
}

CaretBlinkTimeout::~CaretBlinkTimeout()
{
    if (m_timer)
        g_source_remove(m_timer);
}

void CaretBlinkTimeout::watch(GtkWidget* window, GtkWidget* view)
{
    if (!m_timeout)
        return;
    // Keys reach the window before the web view, and clicks the view itself: the
    // desktop's value is back before WebKit moves the caret for them.
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_event), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_event), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_event), this);
}

void CaretBlinkTimeout::wake()
{
    if (!m_timeout)
        return;
    if (m_stopped) {
        m_stopped = false;
        gtk_settings_reset_property(gtk_settings_get_default(), "gtk-cursor-blink");
    }
    restart();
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
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
    if (self->m_stilled)
        self->m_stilled();
    return G_SOURCE_REMOVE;
}

}
