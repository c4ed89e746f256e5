#include "platform/linux/recent_documents.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include <gtk/gtk.h>

namespace kavelu::platform {

namespace {

// The name the desktop's list keeps with each entry this program registers; clearing
// removes only entries registered under it alone.
constexpr char const* RecentApplicationName = "Kavelu";
constexpr char const* RecentApplicationExec = "kavelu %u";
constexpr char const* MarkdownMimeType = "text/markdown";

void add_now(const std::string& path)
{
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return;
    GtkRecentData data {};
    data.mime_type = const_cast<gchar*>(MarkdownMimeType);
    data.app_name = const_cast<gchar*>(RecentApplicationName);
    data.app_exec = const_cast<gchar*>(RecentApplicationExec);
    gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri, &data);
    g_free(uri);
}

bool registered_by_this_program_alone(GtkRecentInfo* info)
{
    gsize count = 0;
    gchar** applications = gtk_recent_info_get_applications(info, &count);
    bool alone = count == 1 && g_strcmp0(applications[0], RecentApplicationName) == 0;
    g_strfreev(applications);
    return alone;
}

// An entry that another program registered too stays: removing it would take it from
// that program's list as well.
void clear_now()
{
    GtkRecentManager* manager = gtk_recent_manager_get_default();
    GList* items = gtk_recent_manager_get_items(manager);
    for (GList* item = items; item; item = item->next) {
        auto* info = static_cast<GtkRecentInfo*>(item->data);
        if (registered_by_this_program_alone(info))
            gtk_recent_manager_remove_item(manager, gtk_recent_info_get_uri(info), nullptr);
        gtk_recent_info_unref(info);
    }
    g_list_free(items);
}

class GtkRecentDocuments final : public database::ShellRecentDocuments {
public:
    void add(const std::string& path) override
    {
        enqueue([path] { add_now(path); });
    }
    void clear() override { enqueue(clear_now); }

private:
    struct Queue {
        std::mutex lock;
        std::deque<std::function<void()>> steps;
        bool scheduled = false;
    };

    // One flush on the main loop runs every queued step in order, so a clear and the
    // adds that rebuild the list after it never overtake each other.
    void enqueue(std::function<void()> step)
    {
        bool schedule = false;
        {
            std::lock_guard guard(m_queue->lock);
            m_queue->steps.push_back(std::move(step));
            schedule = !m_queue->scheduled;
            m_queue->scheduled = true;
        }
        if (schedule) {
            auto* held = new std::shared_ptr<Queue>(m_queue);
            g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, flush, held, [](gpointer data) {
                delete static_cast<std::shared_ptr<Queue>*>(data);
            });
        }
    }

    static gboolean flush(gpointer data)
    {
        auto& queue = **static_cast<std::shared_ptr<Queue>*>(data);
        for (;;) {
            std::function<void()> step;
            {
                std::lock_guard guard(queue.lock);
                if (queue.steps.empty()) {
                    queue.scheduled = false;
                    return G_SOURCE_REMOVE;
                }
                step = std::move(queue.steps.front());
                queue.steps.pop_front();
            }
            step();
        }
    }

    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
};

}

std::shared_ptr<database::ShellRecentDocuments> create_gtk_recent_documents()
{
    return std::make_shared<GtkRecentDocuments>();
}

}
