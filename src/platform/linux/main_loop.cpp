/*
 * Carries work onto the GTK main loop and uses that to serve a custom URI scheme to WebKit. A
 * request arrives on the main loop, is copied into plain strings and goes to the handler with a
 * finish callback. Whichever thread calls back, the reply is built and sent in a posted task, so
 * WebKit's objects are touched on the main loop only.
 */
#include "platform/linux/main_loop.h"

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kavelu::platform {

void post_to_main(std::function<void()> task)
{
    // GLib carries one raw pointer, so the task is boxed; the destroy notify frees it once the
    // source is removed.
    auto* boxed = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_loop()
{
    // Ownership exists only while a thread holds the context, so this is false even on the main
    // thread before its loop runs.
    return g_main_context_is_owner(g_main_context_default());
}

void register_uri_scheme(WebKitWebContext* context, std::string_view scheme, SchemeHandler* handler)
{
    webkit_web_context_register_uri_scheme(
        context, std::string(scheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
            auto* scheme_handler = static_cast<SchemeHandler*>(data);
            SchemeRequest scheme_request;
            if (const char* uri = webkit_uri_scheme_request_get_uri(request))
                scheme_request.uri = uri;
            if (const char* path = webkit_uri_scheme_request_get_path(request))
                scheme_request.path = path;
            // Keeps the request alive until the posted reply releases it. Each finish call drops
            // this one reference, so the handler must call it exactly once.
            g_object_ref(request);
            auto finish = [request](SchemeResponse response) {
                post_to_main([request, response = std::move(response)] {
                    // The GBytes points into this string without copying, so it stays on the heap
                    // until the last reference to the bytes goes.
                    auto* body = new std::string(std::move(response.body));
                    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                        [](gpointer data) { delete static_cast<std::string*>(data); }, body);
                    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
                    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
                    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
                    // WebKit takes the bare type here (the header below keeps its charset);
                    // with parameters it would not know the type and show nothing.
                    if (!response.content_type.empty()) {
                        // "text/html; charset=utf-8" becomes "text/html"; without a semicolon,
                        // find gives npos and the whole type is kept.
                        std::string type = response.content_type.substr(0, response.content_type.find(';'));
                        webkit_uri_scheme_response_set_content_type(reply, type.c_str());
                    }
                    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
                    for (const auto& [name, value] : response.headers)
                        soup_message_headers_append(headers, name.c_str(), value.c_str());
                    // The headers given replace WebKit's own, so the type goes in too, for
                    // the page's fetch to read.
                    if (!response.content_type.empty())
                        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
                    // The reply takes ownership of the headers, so they are not released below.
                    webkit_uri_scheme_response_set_http_headers(reply, headers);
                    webkit_uri_scheme_request_finish_with_response(request, reply);
                    g_object_unref(reply);
                    g_object_unref(stream);
                    g_bytes_unref(bytes);
                    g_object_unref(request);
                });
            };
            // Tested at each request, so an empty handler answers 404 instead of throwing.
            if (*scheme_handler)
                (*scheme_handler)(scheme_request, finish);
            else
                finish(SchemeResponse { 404, {}, "text/plain", {} });
        },
        handler, nullptr);
}

}
