/*
 * Works out whether the desktop prefers dark from two sources: GTK's settings, read once, and the
 * settings portal, read over the session bus whenever its name appears and then followed by
 * signal. Each portal answer, failure or disappearance updates the stored portal value and then
 * calls `settle`, the one place that weighs the sources and reports a change. The bus callbacks
 * hold a plain pointer to the state, so the destructor has to cut them off before the state goes.
 */
#include "platform/linux/appearance.h"

#include <optional>
#include <string>

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace kavelu::platform::linux_shell {

namespace {

constexpr const char* PortalName = "org.freedesktop.portal.Desktop";
constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* SettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* AppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* ColorSchemeKey = "color-scheme";

// GTK's reading, taken before any window could have changed it.
bool gtk_prefers_dark()
{
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return false;
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    std::string name = theme ? theme : "";
    g_free(theme);
    // Lower-casing first lets a name such as "Adwaita-Dark" match the endings below.
    for (auto& c : name)
        c = static_cast<char>(g_ascii_tolower(c));
    return prefer_dark || name.ends_with("-dark") || name.ends_with(":dark");
}

// The portal's scheme inside however many variants wrap it: 0 none, 1 dark, 2 light.
std::optional<guint32> scheme_of(GVariant* value)
{
    // Takes its own reference, so each turn of the loop can release the level it leaves and the
    // caller's value stays untouched.
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    // Stays none when the innermost value is not a uint32, which makes `settle` use GTK's reading.
    std::optional<guint32> scheme;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
        scheme = g_variant_get_uint32(inner);
    g_variant_unref(inner);
    return scheme;
}

}

// Lives on the heap behind the unique_ptr, so the address given to the bus callbacks stays the
// same for the object's whole life.
struct SystemAppearance::State {
    std::function<void(bool)> changed;
    bool gtk_dark = false;
    std::optional<guint32> portal;
    bool dark = false;
    GDBusConnection* bus = nullptr;
    guint watch = 0;
    guint subscription = 0;
    GCancellable* cancellable = g_cancellable_new();

    void settle()
    {
        // The portal counts only when it states a preference. With GTK dark, a portal value of 2
        // gives light, while 0 or none gives dark; any other non-zero value but 1 also means
        // light.
        bool now = portal && *portal != 0 ? *portal == 1 : gtk_dark;
        if (now == dark)
            return;
        // Stored before the callback runs, so a callback that asks `dark()` gets the new value.
        dark = now;
        if (changed)
            changed(dark);
    }

    void read_portal()
    {
        // Asynchronous with a two-second limit, so a slow portal does not hold up the main loop;
        // the last known preference stands until the answer comes.
        g_dbus_connection_call(bus, PortalName, PortalPath, SettingsInterface, "Read",
            g_variant_new("(ss)", AppearanceNamespace, ColorSchemeKey), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000,
            cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (!reply) {
                    // Cancellation comes from the destructor, so the state may already be gone and
                    // `data` must not be touched. On any other error the state still lives and
                    // falls back to GTK's reading.
                    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
                    g_error_free(error);
                    if (!cancelled) {
                        auto* state = static_cast<State*>(data);
                        state->portal.reset();
                        state->settle();
                    }
                    return;
                }
                auto* state = static_cast<State*>(data);
                GVariant* value = nullptr;
                g_variant_get(reply, "(v)", &value);
                state->portal = scheme_of(value);
                g_variant_unref(value);
                g_variant_unref(reply);
                state->settle();
            },
            this);
    }
};

SystemAppearance::SystemAppearance(std::function<void(bool dark)> changed)
    : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    state.gtk_dark = gtk_prefers_dark();
    // The starting value is set directly, without a report; `changed` first runs when a portal
    // answer differs from it.
    state.dark = state.gtk_dark;
    state.changed = std::move(changed);
    // GTK is told not to talk to portals in some sessions; the appearance is still
    // worth reading, so the bus is asked directly.
    state.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without a session bus GTK's reading stays in force, and both ids remain 0 for the
    // destructor.
    if (!state.bus)
        return;
    state.subscription = g_dbus_connection_signal_subscribe(state.bus, nullptr, SettingsInterface, "SettingChanged", PortalPath,
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
            const gchar* space = nullptr;
            const gchar* key = nullptr;
            GVariant* value = nullptr;
            // "&s" borrows the strings from the parameters, but "v" hands over a new reference, so
            // only `value` is released, and on both paths.
            g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
            if (g_strcmp0(space, AppearanceNamespace) == 0 && g_strcmp0(key, ColorSchemeKey) == 0) {
                auto* state = static_cast<State*>(data);
                state->portal = scheme_of(value);
                state->settle();
            }
            g_variant_unref(value);
        },
        &state, nullptr);
    // A portal that starts (or restarts) later is read when its name appears.
    state.watch = g_bus_watch_name_on_connection(state.bus, PortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) { static_cast<State*>(data)->read_portal(); },
        [](GDBusConnection*, const gchar*, gpointer data) {
            // The name has lost its owner, so the portal's last word is dropped and GTK's reading
            // applies again.
            auto* state = static_cast<State*>(data);
            state->portal.reset();
            state->settle();
        },
        &state, nullptr);
}

SystemAppearance::~SystemAppearance()
{
    State& state = *m_state;
    // Cancelled first, so that a read still in flight finishes as cancelled and its callback
    // leaves the state alone.
    g_cancellable_cancel(state.cancellable);
    if (state.bus) {
        // An id of 0 means the registration was never made.
        if (state.watch)
            g_bus_unwatch_name(state.watch);
        if (state.subscription)
            g_dbus_connection_signal_unsubscribe(state.bus, state.subscription);
        g_object_unref(state.bus);
    }
    g_object_unref(state.cancellable);
}

bool SystemAppearance::dark() const
{
    return m_state->dark;
}

}
