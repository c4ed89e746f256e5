/* The floor of this stack for the start-up benchmark: a GTK window with one WebKitGTK
 * web view that loads a static page from a custom scheme and prints, when the load has
 * finished, the milliseconds since main began. With --idle (the idle benchmark) the
 * page is a text field filling the window, and the window stays until it is killed. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static struct timespec started;
static gboolean idle_mode;

static const char page[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body><div id=\"root\">bare</div></body></html>";

static double elapsed_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - started.tv_sec) * 1000.0 + (double)(now.tv_nsec - started.tv_nsec) / 1e6;
}

static const char idle_page[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>bare</title>"
    "<style>html,body{margin:0;height:100%}textarea{display:block;box-sizing:border-box;width:100%;height:100%;border:0;"
    "padding:24px;resize:none;font:16px/1.6 sans-serif}</style></head>"
    "<body><textarea>A text field in a bare window, with a caret the writer has put into it.</textarea></body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer data)
{
    (void)data;
    const char* body = idle_mode ? idle_page : page;
    GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)strlen(body), NULL);
    webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(body), "text/html");
    g_object_unref(stream);
}

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    (void)view;
    (void)data;
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    printf("{\"loadFinishedMs\":%f}\n", elapsed_ms());
    fflush(stdout);
    if (!idle_mode)
        gtk_main_quit();
}

int main(int argc, char** argv)
{
    clock_gettime(CLOCK_MONOTONIC, &started);
    gtk_init(&argc, &argv);
    idle_mode = argc > 1 && strcmp(argv[1], "--idle") == 0;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1320, 860);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://app/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
