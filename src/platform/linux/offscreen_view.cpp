#include "platform/linux/offscreen_view.h"

#include <algorithm>
#include <string_view>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "filesystem/unique_ids.h"
#include "platform/shell_config.h"

namespace kavelu::platform {

/// The main loop's side of one view; only the main loop reads or writes it.
struct OffscreenViewState {
    GtkWidget* window { nullptr };
    WebKitWebView* view { nullptr };
    /// The capture page's own document has replaced the view's first, empty one.
    bool committed { false };
    std::optional<std::string> load_failure;
    /// The view's web process has ended: nothing more can be asked of the page.
    bool ended { false };
    /// What the page is drawn for, as its errors name it ("PNG", "PDF").
    std::string subject;
    /// The capture page's own address: the one navigation the view may make, once.
    std::string address;
    bool navigated { false };
};

struct OffscreenPages::Context {
    SchemeHandler capture_scheme;
    /// Made on the main loop at the first view and kept as long as this is.
    WebKitWebContext* web_context { nullptr };
};

namespace {

// The view makes one navigation: its own capture page, once. A refresh, a link, a
// form, a frame or a redirect the page asks for afterwards (to the web, to data:, or
// back to the capture scheme, whose page is gone by then) is refused; nothing opens
// a window. Loads of the page's parts are held by the page's policy, which the
// capture scheme sends as a header.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* state = static_cast<OffscreenViewState*>(data);
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (state->navigated || !uri || state->address != uri) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    state->navigated = true;
    return FALSE;
}

WebKitWebContext* make_web_context(OffscreenPages::Context& context)
{
    WebKitWebContext* web = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(CaptureScheme).c_str());
    register_uri_scheme(web, CaptureScheme, &context.capture_scheme);
    return web;
}

// WebKitGTK 2.50's "pretty" line breaker reads past the end of its own tables on some
// lines that hold more than words: a row of linked pictures that failed to load, the
// forced breaks of a long code block at some widths; the web process ends on the spot
// (SIGABRT). Turned off, `@supports (text-wrap:pretty)` is false, so a page that asks
// for it under that rule, as the export pages do, is set with the usual line breaking.
void turn_off_pretty_wrap(WebKitSettings* settings)
{
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) == "CSSTextWrapPretty")
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

void apply_page_settings(WebKitWebView* view)
{
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    turn_off_pretty_wrap(settings);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_print_backgrounds(settings, TRUE);
}

void close_view(OffscreenViewState& state)
{
    if (state.window)
        gtk_widget_destroy(state.window);
    state.window = nullptr;
    state.view = nullptr;
}

// The premultiplied native-endian ARGB of a cairo image as straight RGBA.
assets::RgbaPicture picture_of(cairo_surface_t* surface)
{
    assets::RgbaPicture picture;
    cairo_surface_flush(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || width <= 0 || height <= 0)
        return picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.rgba.resize(std::size_t(width) * height * 4);
    auto* out = reinterpret_cast<unsigned char*>(picture.rgba.data());
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = row[x];
            unsigned alpha = pixel >> 24;
            unsigned channels[3] = { (pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff };
            for (unsigned& channel : channels) {
                if (alpha != 0 && alpha != 255)
                    channel = std::min(255u, (channel * 255 + alpha / 2) / alpha);
            }
            *out++ = static_cast<unsigned char>(channels[0]);
            *out++ = static_cast<unsigned char>(channels[1]);
            *out++ = static_cast<unsigned char>(channels[2]);
            *out++ = static_cast<unsigned char>(alpha);
        }
    }
    return picture;
}

}

void after_page_news(const std::shared_ptr<OffscreenViewState>& state, std::function<void(std::optional<Error>)> then)
{
    post_to_main([state, then = std::move(then)] { then(OffscreenPages::ended_error_of(*state)); });
}

OffscreenView::~OffscreenView()
{
    post_to_main([state = m_state] { close_view(*state); });
}

OffscreenPages::OffscreenPages(SchemeHandler capture_scheme, std::chrono::milliseconds wait_limit)
    : m_context(std::make_shared<Context>())
    , m_wait_limit(wait_limit)
{
    m_context->capture_scheme = std::move(capture_scheme);
}

OffscreenPages::~OffscreenPages()
{
    // The web context goes on the main loop, with the scheme handler it answers through.
    post_to_main([context = m_context] {
        if (context->web_context)
            g_object_unref(context->web_context);
        context->web_context = nullptr;
    });
}

WebKitWebView* OffscreenPages::web_view_of(const OffscreenViewState& state)
{
    return state.view;
}

std::optional<Error> OffscreenPages::ended_error_of(const OffscreenViewState& state)
{
    if (!state.ended)
        return std::nullopt;
    return page_process_ended_error(state.subject);
}

Result<std::shared_ptr<OffscreenView>> OffscreenPages::open(const std::string& key, std::uint32_t width,
                                                            std::uint32_t height, double zoom, std::string subject)
{
    auto state = std::make_shared<OffscreenViewState>();
    state->subject = std::move(subject);
    // Held from here, so that a view made after the wait gave up still closes.
    auto view = std::make_shared<OffscreenView>(state);
    TRY(call_on_main<bool>([context = m_context, state, key, width, height, zoom](std::function<void(Result<bool>)> answer) {
        if (!context->web_context)
            context->web_context = make_web_context(*context);
        auto* web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context->web_context, nullptr));
        apply_page_settings(web);
        webkit_web_view_set_zoom_level(web, zoom);
        g_signal_connect(web, "decide-policy", G_CALLBACK(decide_policy), state.get());
        g_signal_connect(web, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
            return nullptr;
        }), nullptr);
        auto* raw = state.get();
        g_signal_connect(web, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_COMMITTED)
                static_cast<OffscreenViewState*>(data)->committed = true;
        }), raw);
        g_signal_connect(web, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) -> gboolean {
            auto* record = static_cast<OffscreenViewState*>(data);
            if (!record->committed)
                record->load_failure = error && error->message ? error->message : "the page did not load";
            return FALSE;
        }), raw);
        g_signal_connect(web, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
            static_cast<OffscreenViewState*>(data)->ended = true;
        }), raw);
        GtkWidget* window = gtk_offscreen_window_new();
        gtk_widget_set_size_request(GTK_WIDGET(web), static_cast<gint>(width), static_cast<gint>(height));
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web));
        gtk_widget_show_all(window);
        state->window = window;
        state->view = web;
        state->address = std::string(CaptureScheme) + "://localhost/" + key;
        webkit_web_view_load_uri(web, state->address.c_str());
        answer(true);
    }));
    return view;
}

namespace {

// An answer WebKit gives on the main loop through its callback's data: the view's state
// and the worker's answer.
template<typename T>
struct PendingAnswer {
    std::shared_ptr<OffscreenViewState> state;
    std::function<void(Result<T>)> answer;

    // WebKit's failure, named for what it is once the view knows whether its web
    // process has ended.
    void failed(GError* error, const char* otherwise)
    {
        std::string text = error && error->message ? error->message : otherwise;
        g_clear_error(&error);
        after_page_news(state, [answer = std::move(answer), text = std::move(text)](std::optional<Error> ended) {
            answer(fail(ended ? std::move(*ended) : Error::io(text)));
        });
    }
};

}

Result<std::string> OffscreenPages::evaluate(const OffscreenView& view, const std::string& script)
{
    return with_view<std::string>(view, [script, state = view.state()](WebKitWebView* web, std::function<void(Result<std::string>)> answer) {
        auto* pending = new PendingAnswer<std::string> { state, std::move(answer) };
        webkit_web_view_evaluate_javascript(web, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<PendingAnswer<std::string>> reply(static_cast<PendingAnswer<std::string>*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (!value)
                    return reply->failed(error, "the script failed");
                char* json = jsc_value_to_json(value, 0);
                std::string text = json ? json : "null";
                g_free(json);
                g_object_unref(value);
                reply->answer(std::move(text));
            },
            pending);
    });
}

Result<void> OffscreenPages::wait_until_ready(const OffscreenView& view, const std::string& script)
{
    // Until the capture page has replaced the view's first, empty document, the script
    // would be asked of the wrong page; it counts as not ready yet.
    ScriptRunner run = [this, &view](const std::string& text) -> Result<std::string> {
        auto state = TRY(with_view<int>(view, [state = view.state()](WebKitWebView*, std::function<void(Result<int>)> answer) {
            if (state->load_failure)
                return answer(fail(Error::io(*state->load_failure)));
            answer(state->committed ? 1 : 0);
        }));
        if (state == 0)
            return std::string("false");
        return evaluate(view, text);
    };
    return wait_for_page_ready(run, script, m_wait_limit);
}

Result<assets::RgbaPicture> OffscreenPages::snapshot(const OffscreenView& view)
{
    return with_view<assets::RgbaPicture>(view, [state = view.state()](WebKitWebView* web, std::function<void(Result<assets::RgbaPicture>)> answer) {
        auto* pending = new PendingAnswer<assets::RgbaPicture> { state, std::move(answer) };
        webkit_web_view_get_snapshot(web, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<PendingAnswer<assets::RgbaPicture>> reply(static_cast<PendingAnswer<assets::RgbaPicture>*>(data));
                GError* error = nullptr;
                cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (!surface)
                    return reply->failed(error, "the page could not be captured");
                auto picture = picture_of(surface);
                cairo_surface_destroy(surface);
                reply->answer(std::move(picture));
            },
            pending);
    });
}

std::string new_capture_key()
{
    std::string key;
    for (char c : filesystem::new_document_id())
        if (c != '-')
            key += c;
    return key;
}

}
