/*
 * Implements dialogs, clipboard access and desktop launching on GTK and GIO, bundled in the one
 * object that create_linux_services returns. Choosing paths and reading text are asynchronous: the
 * caller's function is moved to the heap, travels through GTK as a plain pointer, and is deleted
 * by the callback after its single call. The shell calls are synchronous and hand back a Result.
 * They pass their targets through uri_for first, because both the default handler and the file
 * manager are addressed by URI.
 */
#include "platform/linux/linux_services.h"

#include "platform/linux/clipboard_picture.h"

#include <gtk/gtk.h>

namespace kavelu::platform {

namespace {

// Keeps a lookup from window label to window instead of a window, so the parent is found anew for
// each dialog.
class GtkDialogs final : public Dialogs {
public:
    explicit GtkDialogs(std::function<GtkWindow*(const std::string&)> window_of)
        : m_window_of(std::move(window_of))
    {
    }

    void choose_path(const std::string& window_label, PathDialog dialog,
                     std::function<void(std::optional<std::string>)> done) override
    {
        // Forces a single selection and reuses choose_paths; an empty list, as after a cancel,
        // becomes nullopt.
        dialog.multiple = false;
        choose_paths(window_label, std::move(dialog), [done = std::move(done)](std::vector<std::string> paths) {
            done(paths.empty() ? std::nullopt : std::optional<std::string>(std::move(paths.front())));
        });
    }

    // Returns as soon as the dialog is shown. `done` runs later, from the dialog's response.
    void choose_paths(const std::string& window_label, PathDialog dialog,
                      std::function<void(std::vector<std::string>)> done) override
    {
        // `save` wins over `directory` when both are set, and `multiple` counts only when neither
        // is.
        GtkFileChooserAction action = dialog.save ? GTK_FILE_CHOOSER_ACTION_SAVE
            : dialog.directory                    ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* title = dialog.title.empty() ? g_get_application_name() : dialog.title.c_str();
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, m_window_of(window_label), action, nullptr, nullptr);
        GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_select_multiple(file_chooser, dialog.multiple && !dialog.save && !dialog.directory);
        if (dialog.save)
            gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
        if (dialog.suggested) {
            // A save may name a file that does not exist yet, so folder and name are set apart:
            // "/tmp/a.txt" gives "/tmp" and "a.txt". For a bare "a.txt" the folder would be ".",
            // so it is not set and only the name is used.
            if (dialog.save) {
                gchar* folder = g_path_get_dirname(dialog.suggested->c_str());
                gchar* name = g_path_get_basename(dialog.suggested->c_str());
                if (g_path_is_absolute(dialog.suggested->c_str()))
                    gtk_file_chooser_set_current_folder(file_chooser, folder);
                gtk_file_chooser_set_current_name(file_chooser, name);
                g_free(folder);
                g_free(name);
            } else {
                gtk_file_chooser_set_filename(file_chooser, dialog.suggested->c_str());
            }
        }
        for (const auto& filter : dialog.filters) {
            GtkFileFilter* file_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(file_filter, filter.name.c_str());
            // A filter without extensions matches every file; an extension is given without its
            // dot, so "png" becomes "*.png".
            if (filter.extensions.empty())
                gtk_file_filter_add_pattern(file_filter, "*");
            for (const auto& extension : filter.extensions)
                gtk_file_filter_add_pattern(file_filter, ("*." + extension).c_str());
            // The chooser takes ownership of the filter, so it is not released here.
            gtk_file_chooser_add_filter(file_chooser, file_filter);
        }
        // A std::function does not fit in a gpointer, so a heap copy carries it to the response
        // handler.
        auto* callback = new std::function<void(std::vector<std::string>)>(std::move(done));
        g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
            auto* finish = static_cast<std::function<void(std::vector<std::string>)>*>(data);
            std::vector<std::string> paths;
            // Any other response, such as cancel, leaves the list empty, and the caller is still
            // told.
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                for (GSList* item = chosen; item; item = item->next)
                    paths.emplace_back(static_cast<const char*>(item->data));
                // The caller owns both the list and its strings, so both are freed once copied.
                g_slist_free_full(chosen, g_free);
            }
            (*finish)(std::move(paths));
            delete finish;
            // Releases the reference from gtk_file_chooser_native_new, which kept the dialog alive
            // after choose_paths returned.
            g_object_unref(native);
        }), callback);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }

private:
    std::function<GtkWindow*(const std::string&)> m_window_of;
};

class GtkClipboardAccess final : public Clipboard {
public:
    void read_text(std::function<void(std::optional<std::string>)> done) override
    {
        auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
        // GTK passes null when no text could be had, which becomes nullopt; an empty text stays an
        // empty string.
        gtk_clipboard_request_text(system_clipboard(), +[](GtkClipboard*, const gchar* text, gpointer data) {
            auto* finish = static_cast<std::function<void(std::optional<std::string>)>*>(data);
            (*finish)(text ? std::optional<std::string>(text) : std::nullopt);
            delete finish;
        }, callback);
    }

    void write_text(const std::string& text) override
    {
        gtk_clipboard_set_text(system_clipboard(), text.c_str(), static_cast<gint>(text.size()));
    }

    void read_image(std::function<void(std::optional<ClipboardPicture>)> done) override
    {
        read_clipboard_picture(std::move(done));
    }

    void write_html(const std::string& html, const std::string& text) override
    {
        // The last number of each entry comes back as `info` on a request: 0 asks for the HTML, 1
        // for the plain text under any of its three names.
        static const GtkTargetEntry targets[] = {
            { const_cast<gchar*>("text/html"), 0, 0 },
            { const_cast<gchar*>("UTF8_STRING"), 0, 1 },
            { const_cast<gchar*>("text/plain;charset=utf-8"), 0, 1 },
            { const_cast<gchar*>("text/plain"), 0, 1 },
        };
        // The clipboard fetches contents only when someone pastes, so copies must outlive this
        // call. The second callback deletes them when the clipboard is given other contents.
        auto* flavours = new std::pair<std::string, std::string>(html, text);
        gtk_clipboard_set_with_data(
            system_clipboard(), targets, G_N_ELEMENTS(targets),
            +[](GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
                auto* content = static_cast<std::pair<std::string, std::string>*>(data);
                const std::string& bytes = info == 0 ? content->first : content->second;
                // The 8 is the number of bits per unit, meaning plain bytes.
                gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                                       reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
            },
            +[](GtkClipboard*, gpointer data) { delete static_cast<std::pair<std::string, std::string>*>(data); },
            flavours);
    }

    void write_png(std::string png, std::function<void(Result<void>)> done) override
    {
        offer_clipboard_png(std::move(png), std::move(done));
    }

private:
    static GtkClipboard* system_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }
};

Result<void> launch_uri(const std::string& uri)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return {};
    // The message is copied before g_clear_error frees it.
    std::string text = error ? error->message : "cannot open";
    g_clear_error(&error);
    return fail(Error::io(text));
}

std::string uri_for(const std::string& target)
{
    if (!g_path_is_absolute(target.c_str()))
        return target;
    GFile* file = g_file_new_for_path(target.c_str());
    gchar* uri = g_file_get_uri(file);
    std::string result = uri ? uri : target;
    g_free(uri);
    g_object_unref(file);
    return result;
}

class GioSystemShell final : public SystemShell {
public:
    Result<void> open_with_default_handler(const std::string& target) override
    {
        return launch_uri(uri_for(target));
    }

    Result<void> reveal_in_file_manager(const std::string& path) override
    {
        if (call_file_manager("ShowItems", uri_for(path)))
            return {};
        // The fallback cannot point at the item itself and opens its parent folder: "/tmp" for
        // "/tmp/a.txt".
        gchar* folder = g_path_get_dirname(path.c_str());
        auto result = launch_uri(uri_for(folder));
        g_free(folder);
        return result;
    }

    Result<void> open_folder(const std::string& path) override
    {
        if (call_file_manager("ShowFolders", uri_for(path)))
            return {};
        return launch_uri(uri_for(path));
    }

private:
    // The file managers' own interface on the session bus: one item's URI and an empty
    // start-up id. False when no file manager answers, so the caller falls back to
    // opening the folder with its default handler.
    static bool call_file_manager(const char* method, const std::string& uri)
    {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            return false;
        // The "^as" format reads a C array up to its null entry, so the terminator is required.
        const gchar* uris[] = { uri.c_str(), nullptr };
        // Blocks the calling thread for up to 3000 milliseconds. A timeout or any other error
        // gives a null reply, and so false.
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                      "org.freedesktop.FileManager1", method,
                                                      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                      3000, nullptr, nullptr);
        g_object_unref(bus);
        if (!reply)
            return false;
        g_variant_unref(reply);
        return true;
    }
};

// Owns the three services by value, so the references it hands out are valid only as long as this
// object lives.
class Services final : public LinuxServices {
public:
    explicit Services(std::function<GtkWindow*(const std::string&)> window_of)
        : m_dialogs(std::move(window_of))
    {
    }
    Dialogs& dialogs() override { return m_dialogs; }
    Clipboard& clipboard() override { return m_clipboard; }
    SystemShell& system_shell() override { return m_shell; }

private:
    GtkDialogs m_dialogs;
    GtkClipboardAccess m_clipboard;
    GioSystemShell m_shell;
};

}

// `window_of` is kept and called for each dialog, so whatever it captures must live as long as the
// returned object.
std::unique_ptr<LinuxServices> create_linux_services(std::function<GtkWindow*(const std::string&)> window_of)
{
    return std::make_unique<Services>(std::move(window_of));
}

}
