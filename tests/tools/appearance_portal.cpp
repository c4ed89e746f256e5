// A stand-in for the desktop's settings portal on the session bus, for the end-to-end
// tests: it answers "org.freedesktop.appearance" "color-scheme" and, for each line read
// on standard input ("dark", "light" or "none"), changes it and sends SettingChanged.
// It prints "ready" once it owns the portal's name and ends when its input closes; it
// never waits in line for the name: if another program holds it, it ends with status 1.
//
//   appearance_portal [dark|light|none]
#include <cstdio>
#include <cstring>
#include <string>

#include <gio/gio.h>

namespace {

constexpr const char* Introspection = R"(<node>
  <interface name='org.freedesktop.portal.Settings'>
    <method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>
    <method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>
    <signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>
    <property name='version' type='u' access='read'/>
  </interface>
</node>)";

struct Portal {
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    guint32 scheme = 0;
    bool lost = false;
};

guint32 scheme_of(const std::string& word)
{
    return word == "dark" ? 1 : word == "light" ? 2 : 0;
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data)
{
    auto* portal = static_cast<Portal*>(data);
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &space, &key);
    if (g_strcmp0(space, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
        return;
    }
    GVariant* value = g_variant_new_uint32(portal->scheme);
    // Read wraps the value once more than ReadOne, as the portal has always done.
    if (g_strcmp0(method, "Read") == 0)
        value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer)
{
    return g_variant_new_uint32(2);
}

gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data)
{
    auto* portal = static_cast<Portal*>(data);
    gchar* line = nullptr;
    if ((condition & G_IO_IN) && g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) == G_IO_STATUS_NORMAL && line) {
        std::string word = g_strstrip(line);
        g_free(line);
        portal->scheme = scheme_of(word);
        g_dbus_connection_emit_signal(portal->bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
            "SettingChanged", g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(portal->scheme)),
            nullptr);
        g_dbus_connection_flush_sync(portal->bus, nullptr, nullptr);
        std::printf("changed %s\n", word.c_str());
        std::fflush(stdout);
        return G_SOURCE_CONTINUE;
    }
    g_main_loop_quit(portal->loop);
    return G_SOURCE_REMOVE;
}

}

int main(int argc, char** argv)
{
    Portal portal;
    portal.scheme = scheme_of(argc > 1 ? argv[1] : "none");
    portal.loop = g_main_loop_new(nullptr, FALSE);
    GError* error = nullptr;
    portal.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!portal.bus) {
        std::fprintf(stderr, "appearance_portal: no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(Introspection, nullptr);
    static const GDBusInterfaceVTable table = { on_call, on_property, nullptr, { nullptr } };
    g_dbus_connection_register_object(portal.bus, "/org/freedesktop/portal/desktop", node->interfaces[0], &table, &portal, nullptr, nullptr);
    g_bus_own_name_on_connection(portal.bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer) {
            std::puts("ready");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            // Another program answers for the portal on this bus: a test that waits for
            // this one must fail, never talk to that one.
            std::fprintf(stderr, "appearance_portal: the portal's name is owned by another program\n");
            auto* portal = static_cast<Portal*>(data);
            portal->lost = true;
            g_main_loop_quit(portal->loop);
        },
        &portal, nullptr);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &portal);
    g_main_loop_run(portal.loop);
    g_io_channel_unref(input);
    g_dbus_node_info_unref(node);
    g_object_unref(portal.bus);
    return portal.lost ? 1 : 0;
}
