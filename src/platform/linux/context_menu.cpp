/*
 * Turns a page's JSON list of entries into a GTK menu, shows it at the pointer and reports the
 * chosen id through a callback. The whole widget tree is built first, and one entry that cannot be
 * read refuses the whole menu. Each menu carries its own answer record, which the items write to
 * and a queued main loop callback reads once the menu has closed. A closed menu stays current, and
 * alive, until the next one replaces it or the owner goes.
 */
#include "platform/linux/context_menu.h"

#include <map>
#include <memory>
#include <string_view>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace kavelu::platform::linux_shell {

namespace {

using nlohmann::json;

// What one shown menu answers: the item chosen (if any) and where to say so.
struct MenuAnswer {
    std::optional<std::string> chosen;
    std::function<void(std::optional<std::string>)> done;
    // Set before `done` runs or when a menu fails to open, so that answers queued later do
    // nothing.
    bool answered { false };
};

const std::map<std::string_view, guint>& key_names()
{
    static const std::map<std::string_view, guint> names {
        { "Comma", GDK_KEY_comma }, { "Period", GDK_KEY_period }, { "Backslash", GDK_KEY_backslash },
        { "Slash", GDK_KEY_slash }, { "Equal", GDK_KEY_equal }, { "Minus", GDK_KEY_minus },
        { "Semicolon", GDK_KEY_semicolon }, { "Quote", GDK_KEY_apostrophe }, { "BracketLeft", GDK_KEY_bracketleft },
        { "BracketRight", GDK_KEY_bracketright }, { "Backquote", GDK_KEY_grave }, { "Tab", GDK_KEY_Tab },
        { "Enter", GDK_KEY_Return }, { "Space", GDK_KEY_space }, { "ArrowUp", GDK_KEY_Up },
        { "ArrowDown", GDK_KEY_Down }, { "ArrowLeft", GDK_KEY_Left }, { "ArrowRight", GDK_KEY_Right },
    };
    return names;
}

// Shown beside the item's text only; the keys themselves are the page's.
void show_accelerator(GtkWidget* item, std::string_view accelerator)
{
    guint key = 0;
    auto modifiers = static_cast<GdkModifierType>(0);
    while (!accelerator.empty()) {
        auto plus = accelerator.find('+');
        auto part = accelerator.substr(0, plus);
        // Takes one part off the front per turn. "CmdOrCtrl+Shift+S" sets the control mask and
        // leaves "Shift+S", then sets the shift mask and leaves "S"; that part has no plus after
        // it, so it is the key, looked up as a lower-case "s". An unknown modifier is passed over.
        accelerator = plus == std::string_view::npos ? std::string_view() : accelerator.substr(plus + 1);
        if (plus != std::string_view::npos && !part.empty()) {
            if (part == "CmdOrCtrl" || part == "Control")
                modifiers = static_cast<GdkModifierType>(modifiers | GDK_CONTROL_MASK);
            else if (part == "Shift")
                modifiers = static_cast<GdkModifierType>(modifiers | GDK_SHIFT_MASK);
            else if (part == "Alt")
                modifiers = static_cast<GdkModifierType>(modifiers | GDK_MOD1_MASK);
            continue;
        }
        if (auto named = key_names().find(part); named != key_names().end())
            key = named->second;
        else if (part.size() == 1)
            key = gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(part.front())));
    }
    // A key that was not recognised leaves the item with its text alone, even when modifiers were
    // read.
    if (key == 0)
        return;
    if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); label && GTK_IS_ACCEL_LABEL(label))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
}

std::string text_member(const json& entry, const char* name)
{
    auto found = entry.find(name);
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool fill_menu(GtkMenuShell* menu, const json& entries, MenuAnswer* answer, int depth);

// Makes the widget for one entry, calling `fill_menu` again for a submenu. Null means the entry is
// not an object, has an unknown kind or holds a bad submenu, and the caller then gives up the
// whole menu.
GtkWidget* build_entry(const json& entry, MenuAnswer* answer, int depth)
{
    if (!entry.is_object())
        return nullptr;
    std::string kind = text_member(entry, "kind");
    if (kind == "separator")
        return gtk_separator_menu_item_new();
    std::string id = text_member(entry, "id");
    GtkWidget* item = gtk_menu_item_new_with_label(text_member(entry, "text").c_str());
    if (kind == "submenu") {
        GtkWidget* submenu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        auto items = entry.find("items");
        if (items == entry.end() || !fill_menu(GTK_MENU_SHELL(submenu), *items, answer, depth + 1)) {
            // The submenu is attached already, so destroying the item destroys it too.
            gtk_widget_destroy(item);
            return nullptr;
        }
        return item;
    }
    if (kind != "item") {
        gtk_widget_destroy(item);
        return nullptr;
    }
    auto enabled = entry.find("enabled");
    // Only an explicit false greys the item out; a missing or non-boolean value leaves it usable.
    gtk_widget_set_sensitive(item, enabled == entry.end() || !enabled->is_boolean() || enabled->get<bool>());
    if (auto accelerator = text_member(entry, "accelerator"); !accelerator.empty())
        show_accelerator(item, accelerator);
    // The item keeps its own copy of the id, because the JSON entries need not outlive `popup`
    // while the choice comes later.
    g_object_set_data_full(G_OBJECT(item), "kavelu-item", g_strdup(id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer data) {
        auto* chosen = static_cast<MenuAnswer*>(data);
        chosen->chosen = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "kavelu-item"));
    }), answer);
    return item;
}

// Menus nest only as deep as a page would ever draw them.
constexpr int MaximumDepth = 8;

// The top menu has depth 0, so submenus are accepted at depths 1 to 8 and a ninth level of them is
// refused. On false the items appended so far stay in the menu, for the caller to destroy.
bool fill_menu(GtkMenuShell* menu, const json& entries, MenuAnswer* answer, int depth)
{
    if (!entries.is_array() || depth > MaximumDepth)
        return false;
    for (const auto& entry : entries) {
        GtkWidget* item = build_entry(entry, answer, depth);
        if (!item)
            return false;
        gtk_menu_shell_append(menu, item);
    }
    return true;
}

// Answers the menu's caller on the main loop's next turn, once: GTK deactivates a
// menu before it activates the chosen item, so only then is the choice known.
void queue_answer(GtkWidget* menu)
{
    // This reference keeps the menu, and the answer record attached to it, alive until the
    // callback has run, even if the menu is destroyed in between.
    g_object_ref(menu);
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
        auto* closed = static_cast<GtkWidget*>(data);
        if (auto* pending = static_cast<MenuAnswer*>(g_object_get_data(G_OBJECT(closed), "kavelu-answer")); pending && !pending->answered) {
            // Marked before the call, since one menu can have two answers queued (from its
            // deactivation and from `close_current`) and `done` may itself open another menu.
            pending->answered = true;
            pending->done(pending->chosen);
        }
        return G_SOURCE_REMOVE;
    }, menu, [](gpointer data) { g_object_unref(data); });
}

GdkDevice* pointer_of(GdkWindow* surface)
{
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// The pointer over the window, as the rectangle the menu opens from.
GdkRectangle pointer_rectangle(GdkWindow* surface)
{
    GdkRectangle point { 0, 0, 1, 1 };
    if (GdkDevice* pointer = pointer_of(surface))
        gdk_window_get_device_position(surface, pointer, &point.x, &point.y, nullptr);
    return point;
}

// The page's request arrives outside any input event, but GTK wants the press that
// opened a menu to know its seat for the grab: a press of the pointer, now.
GdkEvent* opening_press(GdkWindow* surface)
{
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    // Freeing the event drops a reference to its window, so the event needs one of its own.
    press->button.window = GDK_WINDOW(g_object_ref(surface));
    press->button.send_event = TRUE;
    press->button.time = GDK_CURRENT_TIME;
    press->button.button = 3;
    if (GdkDevice* pointer = pointer_of(surface))
        gdk_event_set_device(press, pointer);
    return press;
}

}

ContextMenus::~ContextMenus()
{
    if (m_current) {
        gtk_widget_destroy(m_current);
        g_object_unref(m_current);
    }
}

void ContextMenus::close_current()
{
    if (!m_current)
        return;
    GtkWidget* menu = m_current;
    m_current = nullptr;
    // A menu still open when the next one comes is dismissed: its caller hears so.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    // Queued before the menu is destroyed and the reference held by `m_current` is dropped, while
    // the pointer is still good.
    queue_answer(menu);
    gtk_widget_destroy(menu);
    g_object_unref(menu);
}

bool ContextMenus::popup(GtkWidget* window, const json& entries, std::function<void(std::optional<std::string>)> done)
{
    GdkWindow* surface = window ? gtk_widget_get_window(window) : nullptr;
    if (!surface)
        return false;
    auto* answer = new MenuAnswer { std::nullopt, std::move(done), false };
    GtkWidget* menu = gtk_menu_new();
    // The reference `m_current` will stand for; each failure below has to drop it itself.
    g_object_ref_sink(menu);
    // From here the menu owns the record, which is deleted with it.
    g_object_set_data_full(G_OBJECT(menu), "kavelu-answer", answer, [](gpointer data) { delete static_cast<MenuAnswer*>(data); });
    if (!fill_menu(GTK_MENU_SHELL(menu), entries, answer, 0)) {
        gtk_widget_destroy(menu);
        g_object_unref(menu);
        return false;
    }
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) { queue_answer(GTK_WIDGET(shell)); }), nullptr);

    // The earlier menu is closed only now, so a description that is refused leaves it open.
    close_current();
    gtk_menu_attach_to_widget(GTK_MENU(menu), window, nullptr);
    gtk_widget_show_all(menu);
    GdkRectangle point = pointer_rectangle(surface);
    GdkEvent* press = opening_press(surface);
    // With both corners north-west, a pointer at 120, 80 puts the menu's top left corner there,
    // unless GTK has to shift it to fit the screen.
    gtk_menu_popup_at_rect(GTK_MENU(menu), surface, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, press);
    gdk_event_free(press);
    if (!gtk_widget_get_mapped(menu) && !gtk_widget_get_visible(gtk_widget_get_toplevel(menu))) {
        // False promises that `done` is never called, so the record is closed before destroying
        // the menu can set off any answer.
        answer->answered = true;
        gtk_widget_destroy(menu);
        g_object_unref(menu);
        return false;
    }
    m_current = menu;
    return true;
}

}
