/*
 * Turns GTK's drag signals on one widget into "over", "drop" and "leave" records for file drags
 * from other programs. A DropState attached to the widget holds the current drag, and all four
 * handlers look it up there. on_motion claims the drag and asks for its URI list, on_data_received
 * decides from that list, on_drop delivers at once or waits for the list, and on_leave cleans up
 * from an idle call. A handler that returns FALSE, or returns without stopping the emission,
 * leaves the event to WebKit.
 */
#include "platform/linux/file_drops.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "platform/uri_list.h"

namespace kavelu::platform::linux_shell {

namespace {

using nlohmann::json;

constexpr const char* StateKey = "kavelu-file-drops";

// Files means `paths` has been filled. Other makes the handlers leave the drag alone, and it
// outlasts a leave, so the same context is not examined again when it comes back.
enum class Decision { Unknown, Files, Other };

// The one drag over the view: the context it is told by, and what was found of it.
struct DropState {
    std::function<void(const json&)> deliver;
    // An owned reference: while it is held no new drag can have the same address, so comparing
    // pointers tells drags apart.
    GdkDragContext* context { nullptr };
    Decision decision { Decision::Unknown };
    bool requested { false };
    // The drop came before the list, so on_data_received still owes the source a gtk_drag_finish
    // with `drop_time`.
    bool drop_pending { false };
    bool dropped { false };
    guint drop_time { 0 };
    int x { 0 };
    int y { 0 };
    std::vector<std::string> paths;

    ~DropState() { forget(); }

    // Keeps `deliver`, which belongs to the view and not to one drag.
    void forget()
    {
        if (context)
            g_object_unref(context);
        context = nullptr;
        decision = Decision::Unknown;
        requested = drop_pending = dropped = false;
        paths.clear();
    }

    void follow(GdkDragContext* next)
    {
        if (next == context)
            return;
        forget();
        context = GDK_DRAG_CONTEXT(g_object_ref(next));
    }
};

DropState* state_of(GtkWidget* view)
{
    return static_cast<DropState*>(g_object_get_data(G_OBJECT(view), StateKey));
}

GdkAtom uri_list_atom()
{
    return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_uri_list(GdkDragContext* context)
{
    for (GList* item = gdk_drag_context_list_targets(context); item; item = item->next) {
        if (GDK_POINTER_TO_ATOM(item->data) == uri_list_atom())
            return true;
    }
    return false;
}

// GTK reports logical pixels: at scale factor 2, the point (100, 40) is delivered as (200, 80).
void send(GtkWidget* view, DropState& state, const char* kind)
{
    int scale = gtk_widget_get_scale_factor(view);
    state.deliver(json { { "kind", kind }, { "paths", state.paths }, { "x", state.x * scale }, { "y", state.y * scale } });
}

gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer)
{
    DropState* state = state_of(view);
    if (!state || gtk_drag_get_source_widget(context))
        return FALSE;
    state->follow(context);
    if (state->decision == Decision::Unknown && !offers_uri_list(context))
        state->decision = Decision::Other;
    if (state->decision == Decision::Other)
        return FALSE;
    state->x = x;
    state->y = y;
    if (state->decision == Decision::Files) {
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        send(view, *state, "over");
        return TRUE;
    }
    // One request serves the whole drag, however many motions follow. The flag is set first
    // because on_data_received ignores data while it is false.
    if (!state->requested) {
        state->requested = true;
        gtk_drag_get_data(view, context, uri_list_atom(), time);
    }
    // Taken while the list is read: a source drops only where it was last told it may,
    // and a drop before the list arrives waits for it.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

// Takes only the answer to this drag's own request, and only while undecided; data that arrives
// otherwise goes on to WebKit.
void on_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time, gpointer)
{
    DropState* state = state_of(view);
    if (!state || context != state->context || !state->requested || state->decision != Decision::Unknown)
        return;
    // The list was asked for here, not by WebKit: its handler must not take it for a drop.
    g_signal_stop_emission_by_name(view, "drag-data-received");
    const guchar* bytes = gtk_selection_data_get_data(data);
    gint length = gtk_selection_data_get_length(data);
    std::optional<std::vector<std::string>> paths;
    // Null bytes or a length of zero or less leave `paths` without a value, and the drag then
    // counts as Other.
    if (bytes && length > 0)
        paths = local_paths_of_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
    if (!paths) {
        state->decision = Decision::Other;
        // A drop that waited for the list cannot go back to WebKit any more.
        if (state->drop_pending)
            gtk_drag_finish(context, FALSE, FALSE, state->drop_time);
        return;
    }
    state->decision = Decision::Files;
    state->paths = std::move(*paths);
    // The position sent is the one on_drop stored. The FALSE passed to gtk_drag_finish tells the
    // source not to delete its files.
    if (state->drop_pending) {
        send(view, *state, "drop");
        gtk_drag_finish(context, TRUE, FALSE, state->drop_time);
        return;
    }
    // Reports at once, so a pointer that rests while the list is read still produces an "over".
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    send(view, *state, "over");
}

// Returning TRUE promises GTK a gtk_drag_finish, made here when the paths are known and otherwise
// in on_data_received.
gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer)
{
    DropState* state = state_of(view);
    if (!state || gtk_drag_get_source_widget(context) || context != state->context || state->decision == Decision::Other)
        return FALSE;
    state->dropped = true;
    state->x = x;
    state->y = y;
    if (state->decision == Decision::Files) {
        send(view, *state, "drop");
        gtk_drag_finish(context, TRUE, FALSE, time);
        return TRUE;
    }
    state->drop_pending = true;
    state->drop_time = time;
    if (!state->requested) {
        state->requested = true;
        gtk_drag_get_data(view, context, uri_list_atom(), time);
    }
    return TRUE;
}

void on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer)
{
    DropState* state = state_of(view);
    if (!state || context != state->context || state->decision == Decision::Other)
        return;
    g_signal_stop_emission_by_name(view, "drag-leave");
    // GTK tells of a leave just before a drop too: the leave is only one when no drop follows.
    g_object_ref(view);
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* widget = static_cast<GtkWidget*>(data);
            DropState* current = state_of(widget);
            // An undecided drag is forgotten silently, since no "over" was sent for it. The record
            // goes out before forget(), which clears the paths. A dropped drag stays until
            // follow() meets another context.
            if (current && !current->dropped && !current->drop_pending) {
                if (current->decision == Decision::Files)
                    send(widget, *current, "leave");
                current->forget();
            }
            g_object_unref(widget);
            return G_SOURCE_REMOVE;
        },
        view);
}

}

void watch_file_drops(GtkWidget* view, std::function<void(const json&)> deliver)
{
    auto* state = new DropState();
    state->deliver = std::move(deliver);
    // The widget owns the state and deletes it with itself. Call this once per view: a second call
    // would replace the state but connect the handlers twice.
    g_object_set_data_full(G_OBJECT(view), StateKey, state, [](gpointer data) { delete static_cast<DropState*>(data); });
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
}

}
