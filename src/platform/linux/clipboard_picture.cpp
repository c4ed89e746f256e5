#include "platform/linux/clipboard_picture.h"

#include <gtk/gtk.h>

namespace kavelu::platform {

namespace {

std::optional<ClipboardPicture> rgba_of(GdkPixbuf* pixbuf)
{
    if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return std::nullopt;
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (width < 0 || height < 0 || (channels != 3 && channels != 4) || (channels == 4) != alpha)
        return std::nullopt;
    const guchar* rows = gdk_pixbuf_read_pixels(pixbuf);
    ClipboardPicture picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    char* to = picture.rgba.data();
    for (int y = 0; y < height; ++y) {
        const guchar* from = rows + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < width; ++x, from += channels, to += 4) {
            to[0] = static_cast<char>(from[0]);
            to[1] = static_cast<char>(from[1]);
            to[2] = static_cast<char>(from[2]);
            to[3] = static_cast<char>(alpha ? from[3] : 0xFF);
        }
    }
    return picture;
}

struct OfferedPicture {
    std::string png;
    GdkPixbuf* pixels;
};

// Serves one request for the offered picture: the PNG's own bytes as "image/png",
// any other picture type made from the pixels.
void serve_offered_picture(GtkSelectionData* selection, const OfferedPicture& picture)
{
    GdkAtom target = gtk_selection_data_get_target(selection);
    if (target == gdk_atom_intern_static_string("image/png")) {
        gtk_selection_data_set(selection, target, 8, reinterpret_cast<const guchar*>(picture.png.data()),
                               static_cast<gint>(picture.png.size()));
        return;
    }
    gtk_selection_data_set_pixbuf(selection, picture.pixels);
}

void forget_offered_picture(OfferedPicture* picture)
{
    g_object_unref(picture->pixels);
    delete picture;
}

}

void read_clipboard_picture(std::function<void(std::optional<ClipboardPicture>)> done)
{
    auto* callback = new std::function<void(std::optional<ClipboardPicture>)>(std::move(done));
    // The asynchronous request keeps the main loop from running nested inside a
    // command while the owner of the clipboard answers.
    gtk_clipboard_request_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), +[](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
        auto* finish = static_cast<std::function<void(std::optional<ClipboardPicture>)>*>(data);
        (*finish)(rgba_of(pixbuf));
        delete finish;
    }, callback);
}

bool write_clipboard_png(std::string png, GdkPixbuf* pixels)
{
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string("image/png"), 0, 0);
    gtk_target_list_add_image_targets(list, 0, TRUE);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto* offered = new OfferedPicture { std::move(png), GDK_PIXBUF(g_object_ref(pixels)) };
    gboolean taken = gtk_clipboard_set_with_data(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, static_cast<guint>(count),
        +[](GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
            serve_offered_picture(selection, *static_cast<OfferedPicture*>(data));
        },
        +[](GtkClipboard*, gpointer data) { forget_offered_picture(static_cast<OfferedPicture*>(data)); },
        offered);
    gtk_target_table_free(targets, count);
    // A refused offer never calls the clearing function.
    if (!taken)
        forget_offered_picture(offered);
    return taken;
}

}
