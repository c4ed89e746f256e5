#include "platform/linux/clipboard_picture.h"

#include <memory>
#include <mutex>
#include <utility>

#include <gtk/gtk.h>

#include "assets/png_reader.h"
#include "platform/linux/main_loop.h"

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

struct PngToOffer {
    std::string png;
    std::function<void(Result<void>)> done;
};

std::mutex g_clipboard_decode_hook_mutex;
std::function<void()> g_clipboard_decode_hook;

// The picture's pixels as 8-bit RGBA, or `Invalid` with the PNG decoder's message.
// A pixbuf may be made on any thread; it owns the decoded rows.
Result<GdkPixbuf*> decode_offered_png(const std::string& png)
{
    auto decoded = TRY(assets::decode_png_rgba(png));
    auto* rows = new std::string(std::move(decoded.rgba));
    return gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(rows->data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                    static_cast<int>(decoded.width), static_cast<int>(decoded.height),
                                    static_cast<int>(decoded.width * 4),
                                    +[](guchar*, gpointer data) { delete static_cast<std::string*>(data); }, rows);
}

// On the decoding thread: decodes, then hands the pixels to the main loop, which
// alone may touch the clipboard.
void decode_then_offer(gpointer data, gpointer)
{
    std::shared_ptr<PngToOffer> job(static_cast<PngToOffer*>(data));
    std::function<void()> hook;
    {
        std::lock_guard lock(g_clipboard_decode_hook_mutex);
        hook = g_clipboard_decode_hook;
    }
    if (hook)
        hook();
    auto pixels = decode_offered_png(job->png);
    post_to_main([job, pixels = std::move(pixels)] {
        if (!pixels)
            return job->done(fail(pixels.error()));
        // Whoever pastes image/png gets the page's own bytes, the other types GTK can
        // write are made from the pixels decoded here.
        auto taken = write_clipboard_png(std::move(job->png), *pixels);
        g_object_unref(*pixels);
        job->done(std::move(taken));
    });
}

}

void offer_clipboard_png(std::string png, std::function<void(Result<void>)> done)
{
    // One thread, so the pictures reach the main loop, and the clipboard, in order.
    static GThreadPool* decoder = g_thread_pool_new(decode_then_offer, nullptr, 1, FALSE, nullptr);
    auto* job = new PngToOffer { std::move(png), std::move(done) };
    if (!decoder || !g_thread_pool_push(decoder, job, nullptr)) {
        std::shared_ptr<PngToOffer> refused(job);
        post_to_main([refused] { refused->done(fail(Error::io("the picture could not be queued for the clipboard"))); });
    }
}

void set_clipboard_decode_hook(std::function<void()> hook)
{
    std::lock_guard lock(g_clipboard_decode_hook_mutex);
    g_clipboard_decode_hook = std::move(hook);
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

Result<void> write_clipboard_png(std::string png, GdkPixbuf* pixels)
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
    if (!taken) {
        forget_offered_picture(offered);
        return fail(Error::io("the desktop would not hand the clipboard over"));
    }
    return {};
}

}
