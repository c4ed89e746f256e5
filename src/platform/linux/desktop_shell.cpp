// The desktop shell on Linux: GTK 3 windows with WebKitGTK 4.1 web views, the app and
// capture schemes answered on the main loop, the command bridge as a script message
// handler with reply, and the single-instance hand-over through GApplication.
#include "platform/desktop_shell.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sys/random.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "platform/linux/appearance.h"
#include "platform/linux/bridge_script.h"
#include "platform/linux/caret_blink.h"
#include "platform/linux/context_menu.h"
#include "platform/linux/file_drops.h"
#include "platform/linux/linux_services.h"
#include "platform/linux/main_loop.h"
#include "updater/download_folder.h"
#include "updater/update_service.h"
#include "webui/embedded_assets.h"

namespace kavelu::platform {

namespace {

using nlohmann::json;

constexpr int RestartExitCode = 2147483647;
/// The event every window hears when the desktop's light or dark preference changes.
constexpr std::string_view AppearanceEvent = "kavelu:appearance";
/// The event every window hears once the carets have stopped blinking.
constexpr std::string_view CaretStillEvent = "kavelu:caret-still";
/// The events of a running update download, sent to the window that started it.
constexpr std::string_view UpdateProgressEvent = "kavelu:update-progress";
/// What a call's answer runs in its page: `page`, `call` and `answer` are its arguments.
constexpr std::string_view ReplyFunction = "window.__KAVELU__ && window.__KAVELU__._reply(page, call, answer);";

// The one window of a start that failed: the reason, and a button that ends the
// program. Its title is the first line of the standard error stream's report.
void show_setup_failure(const std::string& text)
{
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                               "Kavelu could not start");
    gtk_window_set_title(GTK_WINDOW(dialog), "Kavelu could not start");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

std::string random_token()
{
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<unsigned char>(device());
    }
    static const char* digits = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

class LinuxShell;
struct PendingCall;

struct WebWindow {
    LinuxShell* shell { nullptr };
    std::string label;
    std::string token;
    /// The page inside the embedded front end this window shows.
    std::string page;
    GtkWidget* window { nullptr };
    WebKitWebView* view { nullptr };
    /// The page was loaded again after its web process ended, and has not finished
    /// loading since: a page that ends again meanwhile is not loaded a third time.
    bool reloading { false };
    /// The page said it answers close requests itself (its closing questions); until
    /// it does, and again after it reloads or its process dies, a close request
    /// closes the window through the engine at once.
    bool page_answers_close { false };
    /// Set when GTK destroyed the window; the record goes once the signal is over.
    bool destroyed { false };
};

class LinuxShell final : public DesktopShell {
public:
    LinuxShell(platform::AppConfig config, ShellParts parts, ShellOptions options)
        : m_config(std::move(config))
        , m_parts(std::move(parts))
        , m_options(std::move(options))
        , m_services(create_linux_services([this](const std::string& label) { return gtk_window_of(label); }))
    {
    }

    ~LinuxShell() override
    {
        if (m_app)
            g_object_unref(m_app);
    }

    Dialogs& dialogs() override { return m_services->dialogs(); }
    Clipboard& clipboard() override { return m_services->clipboard(); }
    SystemShell& system_shell() override { return m_services->system_shell(); }
    void post(std::function<void()> task) override { post_to_main(std::move(task)); }

    void bring_forward(const std::string& label) override
    {
        post([this, label] {
            if (auto* window = gtk_window_of(label)) {
                gtk_window_deiconify(window);
                gtk_window_present(window);
            }
        });
    }

    void present(const std::string& label) override
    {
        post([this, label] {
            if (auto* window = gtk_window_of(label)) {
                gtk_window_deiconify(window);
                gtk_widget_show(GTK_WIDGET(window));
                gtk_window_present(window);
            }
        });
    }

    void send_event(const std::string& label, const std::string& event, const json& payload) override
    {
        std::string script = "window.__KAVELU__&&window.__KAVELU__._event(" + json(event).dump() + "," + payload.dump() + ")";
        post([this, label, script] { evaluate_in(label, script); });
    }

    void broadcast_event(const std::string& event, const json& payload) override
    {
        std::string script = "window.__KAVELU__&&window.__KAVELU__._event(" + json(event).dump() + "," + payload.dump() + ")";
        post([this, script] {
            for (const auto& label : labels())
                evaluate_in(label, script);
        });
    }

    void send_channel(const std::string& label, std::uint64_t channel, const json& message) override
    {
        std::string script = "window.__KAVELU__&&window.__KAVELU__._channel(" + std::to_string(channel) + "," + message.dump() + ")";
        post([this, label, script] { evaluate_in(label, script); });
    }

    bool send_channel_text(const std::string& label, std::uint64_t channel, const std::string& message) override
    {
        {
            std::lock_guard lock(m_open_labels_lock);
            if (!m_open_labels.contains(label))
                return false;
        }
        std::string script = "window.__KAVELU__&&window.__KAVELU__._channel(" + std::to_string(channel) + "," + message + ")";
        post([this, label, script] { evaluate_in(label, script); });
        return true;
    }

    std::vector<std::string> labels() const override
    {
        std::vector<std::string> result;
        for (const auto& [label, window] : m_windows) {
            if (!window->destroyed)
                result.push_back(label);
        }
        return result;
    }

    Result<void> create_editor_window(const std::string& label, const WindowPlacement& placement) override
    {
        if (web_window_of(label))
            return fail(Error::io("a window labelled " + label + " exists already"));
        platform::WindowConfig config = m_config.main_window;
        config.label = label;
        if (!create_window(config, placement))
            return fail(Error::io("the window could not be built"));
        return {};
    }

    Result<void> create_overlay_window(const std::string& label, const std::string& title) override
    {
        if (web_window_of(label))
            return fail(Error::io("a window labelled " + label + " exists already"));
        platform::WindowConfig config = m_config.main_window;
        config.label = label;
        config.title = title;
        config.min_width = 0;
        config.min_height = 0;
        if (!create_window(config, {}, true))
            return fail(Error::io("the window could not be built"));
        return {};
    }

    void* native_window(const std::string& label) override { return gtk_window_of(label); }

    Result<void> destroy_window(const std::string& label) override
    {
        auto* web = web_window_of(label);
        if (!web)
            return fail(Error::io("there is no window labelled " + label));
        gtk_widget_destroy(web->window);
        return {};
    }

    Result<void> resize_window(const std::string& label, double width, double height) override
    {
        auto* window = gtk_window_of(label);
        if (!window)
            return fail(Error::io("there is no window labelled " + label));
        GdkRectangle area { 0, 0, 0, 0 };
        auto [fitted_width, fitted_height] = fitted_size(width, height, monitor_area_of(window, area) ? &area : nullptr);
        gtk_window_resize(window, fitted_width, fitted_height);
        return {};
    }

    Result<void> move_window(const std::string& label, double x, double y) override
    {
        auto* window = gtk_window_of(label);
        if (!window)
            return fail(Error::io("there is no window labelled " + label));
        gtk_window_move(window, static_cast<gint>(x), static_cast<gint>(y));
        return {};
    }

    Result<void> centre_window(const std::string& label) override
    {
        auto* window = gtk_window_of(label);
        if (!window)
            return fail(Error::io("there is no window labelled " + label));
        GdkRectangle area { 0, 0, 0, 0 };
        if (!monitor_area_of(window, area))
            return fail(Error::io("the window's monitor is unknown"));
        gint width = 0;
        gint height = 0;
        gtk_window_get_size(window, &width, &height);
        gtk_window_move(window, area.x + std::max(0, (area.width - width) / 2), area.y + std::max(0, (area.height - height) / 2));
        return {};
    }

    std::vector<Monitor> monitors() const override
    {
        std::vector<Monitor> result;
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return result;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle area;
            gdk_monitor_get_geometry(monitor, &area);
            // GDK gives logical pixels; the scale turns them back into the device's.
            double scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
            result.push_back(Monitor { area.x * scale, area.y * scale, area.width * scale, area.height * scale, scale });
        }
        return result;
    }

    void request_exit(std::optional<int> code) override
    {
        post([this, code] {
            if (code && *code == RestartExitCode) {
                quit();
                return;
            }
            RunEvent event { RunEvent::Kind::ExitRequested, {}, code };
            bool hold = m_parts.on_run_event && m_parts.on_run_event(event);
            if (!hold)
                quit();
        });
    }

    int run() override;

private:
    static std::string uri_scheme_origin(std::string_view scheme)
    {
        return std::string(scheme) + "://";
    }

    WebWindow* web_window_of(const std::string& label)
    {
        auto entry = m_windows.find(label);
        if (entry == m_windows.end() || entry->second->destroyed)
            return nullptr;
        return entry->second.get();
    }

    GtkWindow* gtk_window_of(const std::string& label)
    {
        auto* web = web_window_of(label);
        return web ? GTK_WINDOW(web->window) : nullptr;
    }

    // The work area of `monitor`, or failing it of the primary monitor or the first one:
    // the monitor less the desktop's panels, which a window is kept inside.
    static bool work_area(GdkDisplay* display, GdkMonitor* monitor, GdkRectangle& area)
    {
        if (!monitor)
            monitor = gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (!monitor)
            return false;
        gdk_monitor_get_workarea(monitor, &area);
        return true;
    }

    // The work area of the monitor a window stands on.
    static bool monitor_area_of(GtkWindow* window, GdkRectangle& area)
    {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        return work_area(display, surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr, area);
    }

    // The work area of the monitor a window about to open will stand on: the one holding
    // its place when it has one, else the one under the pointer (where a window manager
    // opens it and where centring puts it).
    static bool opening_area(const WindowPlacement& placement, GdkRectangle& area)
    {
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return false;
        GdkMonitor* monitor = nullptr;
        if (placement.x && placement.y) {
            monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(*placement.x), static_cast<int>(*placement.y));
        } else if (GdkSeat* seat = gdk_display_get_default_seat(display); seat && gdk_seat_get_pointer(seat)) {
            int x = 0;
            int y = 0;
            gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
            monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
        return work_area(display, monitor, area);
    }

    // A window's size kept inside a work area (when one is known): one wider or taller
    // than its screen has its far edge, with the notices' close buttons and the
    // full-screen toggle, off it.
    static std::pair<gint, gint> fitted_size(double width, double height, const GdkRectangle* area)
    {
        auto fit = [](double wanted, int room) { return static_cast<gint>(room > 0 ? std::min(wanted, static_cast<double>(room)) : wanted); };
        return { fit(width, area ? area->width : 0), fit(height, area ? area->height : 0) };
    }

    // The writer asked to close the window. A page that answers close requests asks
    // its questions first and closes itself; any other window closes at once.
    void request_close(WebWindow& window)
    {
        if (window.page_answers_close) {
            send_event(window.label, std::string(CloseRequestedEvent), nullptr);
            return;
        }
        emit_run_event(RunEvent { RunEvent::Kind::CloseRequested, window.label, std::nullopt });
    }

    friend struct PendingCall;

    // A call's answer reaches the page that asked as the text argument of a fixed
    // function, so no script value of the shell's travels and no script is made from
    // data; a page loaded since then has another name and drops it, and a window
    // that went away takes nothing.
    void deliver_reply(const std::string& label, const std::string& page, double call, const std::string& text)
    {
        auto* web = web_window_of(label);
        if (!web)
            return;
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert_value(&dict, "page", g_variant_new_string(page.c_str()));
        g_variant_dict_insert_value(&dict, "call", g_variant_new_double(call));
        g_variant_dict_insert_value(&dict, "answer", g_variant_new_string(text.c_str()));
        // WebKit reads the arguments before the call returns and takes no reference.
        GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&dict));
        webkit_web_view_call_async_javascript_function(web->view, ReplyFunction.data(), static_cast<gssize>(ReplyFunction.size()),
                                                       arguments, nullptr, nullptr, nullptr, nullptr, nullptr);
        g_variant_unref(arguments);
    }

    void evaluate_in(const std::string& label, const std::string& script)
    {
        auto* web = web_window_of(label);
        if (!web)
            return;
        webkit_web_view_evaluate_javascript(web->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    void quit()
    {
        if (m_app)
            g_application_quit(G_APPLICATION(m_app));
    }

    void page_ended(WebWindow& window, WebKitWebProcessTerminationReason reason);
    bool register_application();
    void build_web_context();
    WebWindow* create_window(const platform::WindowConfig& config, const WindowPlacement& placement, bool overlay = false);
    void handle_script_message(WebWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);
    void handle_shell_function(WebWindow& window, const std::string& function, const json& args,
                               std::function<void(CommandReply)> respond);
    void emit_run_event(RunEvent event)
    {
        if (m_parts.on_run_event)
            m_parts.on_run_event(event);
    }

    platform::AppConfig m_config;
    ShellParts m_parts;
    ShellOptions m_options;
    std::unique_ptr<LinuxServices> m_services;
    GtkApplication* m_app { nullptr };
    WebKitWebContext* m_context { nullptr };
    SchemeHandler m_app_scheme;
    std::map<std::string, std::unique_ptr<WebWindow>> m_windows;
    /// The labels of the windows not destroyed yet, readable from any thread: a
    /// channel whose page has gone refuses its messages.
    std::mutex m_open_labels_lock;
    std::set<std::string> m_open_labels;
    /// Records of destroyed windows whose label was taken again before they went.
    std::vector<std::unique_ptr<WebWindow>> m_retired;
    WebKitWebView* m_automation_view { nullptr };
    linux_shell::ContextMenus m_menus;
    std::unique_ptr<linux_shell::SystemAppearance> m_appearance;
    std::unique_ptr<linux_shell::CaretBlinkTimeout> m_caret_blink;
    /// The update checks and downloads; its threads are stopped and waited for once
    /// the main loop has ended.
    std::unique_ptr<updater::UpdateService> m_updates;
};

// The title bar follows the page's theme through the window's own variant hint, which
// the window manager reads; GTK's process-wide dark preference is left alone, since
// the web views read the system's appearance from it.
void set_window_theme(GtkWidget* window, bool dark)
{
    GdkWindow* surface = gtk_widget_get_window(window);
    if (surface && GDK_IS_X11_WINDOW(surface))
        gdk_x11_window_set_theme_variant(surface, const_cast<char*>(dark ? "dark" : "light"));
}

// A colour as [red, green, blue, alpha], each 0 to 255; none for anything else.
std::optional<GdkRGBA> colour_arg(const json& args)
{
    if (!args.is_object() || !args.contains("color") || !args["color"].is_array() || args["color"].size() != 4)
        return std::nullopt;
    double parts[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& part = args["color"][i];
        if (!part.is_number() || part.get<double>() < 0 || part.get<double>() > 255)
            return std::nullopt;
        parts[i] = part.get<double>() / 255;
    }
    return GdkRGBA { parts[0], parts[1], parts[2], parts[3] };
}

std::string reply_text(const CommandReply& reply)
{
    if (reply.ok && !reply.text.empty()) {
        std::string answer;
        answer.reserve(reply.text.size() + 7);
        answer += "{\"ok\":";
        answer += reply.text;
        answer += '}';
        return answer;
    }
    json answer = json::object();
    answer[reply.ok ? "ok" : "err"] = reply.value;
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

/// The text a call left unanswered is rejected with, so that no page waits forever.
constexpr std::string_view UnansweredCall = "the command ended without an answer";

/// One call of a page that is still to be answered. The answer is given once, from any
/// thread; the last copy of a call never answered answers it with a refusal.
struct PendingCall {
    LinuxShell* shell { nullptr };
    std::string label;
    std::string page;
    double call { 0 };
    std::atomic<bool> answered { false };

    PendingCall(LinuxShell* owner, std::string window, std::string instance, double number)
        : shell(owner)
        , label(std::move(window))
        , page(std::move(instance))
        , call(number)
    {
    }
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall()
    {
        if (!answered.load())
            send(CommandReply::reject(json(std::string(UnansweredCall))));
    }

    void answer(CommandReply reply)
    {
        if (!answered.exchange(true))
            send(std::move(reply));
    }

private:
    void send(const CommandReply& reply);
};

void PendingCall::send(const CommandReply& reply)
{
    // Written here, on the answering thread: a long reply is not the main loop's work.
    std::string text = reply_text(reply);
    post_to_main([shell = shell, label = label, page = page, call = call, text = std::move(text)] {
        shell->deliver_reply(label, page, call, text);
    });
}

// The message's refusal goes back to its sender alone, as the script message's error:
// a sender that is not the page's own bridge never learns or settles the bridge's calls.
void refuse_message(WebKitScriptMessageReply* reply, std::string_view reason)
{
    webkit_script_message_reply_return_error_message(reply, std::string(reason).c_str());
}

constexpr std::string_view ForeignCaller = "commands may only be called by the program's own pages";

// What the page sends is read by the engine's own reader, whose nesting limit holds
// on every road into the engine (a value nested without limit would overflow the
// stack of any recursive walk over it); a text it refuses is discarded.
json read_page_json(std::string_view text)
{
    auto value = ::kavelu::json::parse_value(text);
    return value ? std::move(*value) : json(json::value_t::discarded);
}

void LinuxShell::handle_script_message(WebWindow& window, JSCValue* value, WebKitScriptMessageReply* reply)
{
    const char* uri = webkit_web_view_get_uri(window.view);
    std::string origin = platform::app_page_url("");
    if (!uri || !std::string_view(uri).starts_with(origin) || !jsc_value_is_string(value))
        return refuse_message(reply, ForeignCaller);
    char* raw = jsc_value_to_string(value);
    json message = read_page_json(raw);
    g_free(raw);
    if (!message.is_object() || !message.contains("token") || message["token"] != window.token)
        return refuse_message(reply, ForeignCaller);
    // The page names itself and numbers its calls; the answer comes back through
    // `deliver_reply`, and WebKit answers the message itself with undefined.
    if (!message.contains("page") || !message["page"].is_string() || !message.contains("call") || !message["call"].is_number())
        return refuse_message(reply, "unknown message");
    // Checked here since it goes back to the page as text of its own.
    if (!g_utf8_validate(message["page"].get_ref<const std::string&>().c_str(), -1, nullptr))
        return refuse_message(reply, "unknown message");
    auto pending = std::make_shared<PendingCall>(this, window.label, message["page"].get<std::string>(), message["call"].get<double>());
    Responder respond = [pending](CommandReply answer) { pending->answer(std::move(answer)); };
    std::string kind = message.value("kind", "");
    std::string args = message.contains("args") && message["args"].is_string() ? message["args"].get<std::string>() : "{}";
    if (kind == "invoke") {
        std::string name = message.contains("command") && message["command"].is_string() ? message["command"].get<std::string>() : "";
        CommandCall call { name, args, window.label, respond, {} };
        if (message.contains("body") && message["body"].is_string()) {
            gsize size = 0;
            guchar* bytes = g_base64_decode(message["body"].get_ref<const std::string&>().c_str(), &size);
            call.body.emplace(reinterpret_cast<const char*>(bytes), size);
            g_free(bytes);
        }
        if (!m_parts.invoke_handler || !m_parts.invoke_handler(call))
            respond(CommandReply::reject(json("command " + name + " not found")));
        return;
    }
    if (kind == "shell") {
        std::string function = message.contains("fn") && message["fn"].is_string() ? message["fn"].get<std::string>() : "";
        if (!platform::is_shell_function_granted(window.label, function)) {
            respond(CommandReply::reject(json(function + " not allowed for window " + window.label)));
            return;
        }
        handle_shell_function(window, function, read_page_json(args), respond);
        return;
    }
    respond(CommandReply::reject(json("unknown message")));
}

std::vector<FileFilter> filters_from(const json& args)
{
    std::vector<FileFilter> filters;
    if (!args.contains("filters") || !args["filters"].is_array())
        return filters;
    for (const auto& item : args["filters"]) {
        if (!item.is_object())
            continue;
        FileFilter filter { item.value("name", ""), {} };
        if (item.contains("extensions") && item["extensions"].is_array()) {
            for (const auto& extension : item["extensions"])
                if (extension.is_string())
                    filter.extensions.push_back(extension.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

void LinuxShell::handle_shell_function(WebWindow& window, const std::string& function, const json& args,
                                       std::function<void(CommandReply)> respond)
{
    auto text_arg = [&](const char* name) -> std::string {
        return args.is_object() && args.contains(name) && args[name].is_string() ? args[name].get<std::string>() : "";
    };
    auto flag_arg = [&](const char* name) {
        return args.is_object() && args.contains(name) && args[name].is_boolean() && args[name].get<bool>();
    };
    if (function == "app.name")
        return respond(CommandReply::resolve(m_config.product_name));
    if (function == "app.version")
        return respond(CommandReply::resolve(m_config.version));
    if (function == "app.identifier")
        return respond(CommandReply::resolve(m_config.identifier));
    if (function == "window.geometry") {
        // GTK 3 measures in logical pixels already: the inner size and the outer
        // frame's top-left corner.
        gint width = 0;
        gint height = 0;
        gint x = 0;
        gint y = 0;
        gtk_window_get_size(GTK_WINDOW(window.window), &width, &height);
        gtk_window_get_position(GTK_WINDOW(window.window), &x, &y);
        return respond(CommandReply::resolve(json { { "id", window.label }, { "width", width }, { "height", height }, { "x", x }, { "y", y } }));
    }
    if (function == "window.answer_close") {
        window.page_answers_close = flag_arg("answer");
        return respond(CommandReply::resolve(nullptr));
    }
    if (function == "menu.popup") {
        static const json NoEntries = json::array();
        const json& entries = args.is_object() && args.contains("items") ? args["items"] : NoEntries;
        bool shown = m_menus.popup(window.window, entries, [respond](std::optional<std::string> chosen) {
            respond(CommandReply::resolve(chosen ? json(*chosen) : json(nullptr)));
        });
        if (!shown)
            respond(CommandReply::reject(json("the menu could not be shown")));
        return;
    }
    if (function == "app.appearance")
        return respond(CommandReply::resolve(json { { "dark", m_appearance && m_appearance->dark() } }));
    if (function == "window.set_theme") {
        set_window_theme(window.window, text_arg("theme") == "dark");
        return respond(CommandReply::resolve(nullptr));
    }
    if (function == "window.set_background_color") {
        auto colour = colour_arg(args);
        if (!colour)
            return respond(CommandReply::reject(json("the colour is not four numbers from 0 to 255")));
        webkit_web_view_set_background_color(window.view, &*colour);
        return respond(CommandReply::resolve(nullptr));
    }
    if (function == "window.set_page_caret") {
        if (m_caret_blink)
            m_caret_blink->page_draws_caret(window.window, flag_arg("drawn"));
        return respond(CommandReply::resolve(nullptr));
    }
    if (function == "window.set_title") {
        gtk_window_set_title(GTK_WINDOW(window.window), text_arg("title").c_str());
        return respond(CommandReply::resolve(nullptr));
    }
    if (function == "event.emit" || function == "event.emit_to") {
        json payload = args.is_object() && args.contains("payload") ? args["payload"] : json(nullptr);
        std::string event = text_arg("event");
        if (function == "event.emit_to")
            send_event(text_arg("target"), event, payload);
        else
            broadcast_event(event, payload);
        return respond(CommandReply::resolve(nullptr));
    }
    if (function == "clipboard.read_text") {
        clipboard().read_text([respond](std::optional<std::string> text) {
            respond(CommandReply::resolve(text ? json(*text) : json(nullptr)));
        });
        return;
    }
    if (function == "clipboard.write_text") {
        clipboard().write_text(text_arg("text"));
        return respond(CommandReply::resolve(nullptr));
    }
    if (function == "clipboard.write_html") {
        clipboard().write_html(text_arg("html"), text_arg("text"));
        return respond(CommandReply::resolve(nullptr));
    }
    if (function == "dialog.open" || function == "dialog.save") {
        PathDialog dialog;
        dialog.title = text_arg("title");
        dialog.save = function == "dialog.save";
        dialog.directory = flag_arg("directory");
        if (auto suggested = text_arg("suggested"); !suggested.empty())
            dialog.suggested = suggested;
        dialog.filters = filters_from(args);
        // Several files at once answer a list (empty when cancelled); one file its path or null.
        if (!dialog.save && !dialog.directory && flag_arg("multiple")) {
            dialog.multiple = true;
            dialogs().choose_paths(window.label, std::move(dialog), [respond](std::vector<std::string> paths) {
                respond(CommandReply::resolve(json(paths)));
            });
            return;
        }
        dialogs().choose_path(window.label, std::move(dialog), [respond](std::optional<std::string> path) {
            respond(CommandReply::resolve(path ? json(*path) : json(nullptr)));
        });
        return;
    }
    if (function == "updater.check")
        return m_updates->check(args, std::move(respond));
    if (function == "updater.download_and_install") {
        auto emit = [this, label = window.label](const json& event) { send_event(label, std::string(UpdateProgressEvent), event); };
        return m_updates->download(args, std::move(emit), std::move(respond));
    }
    if (function == "updater.release")
        return m_updates->release(args, std::move(respond));
    if (function == "process.restart") {
        request_exit(RestartExitCode);
        return respond(CommandReply::resolve(nullptr));
    }
    respond(CommandReply::reject(json(function + " is not available")));
}

void LinuxShell::build_web_context()
{
    m_context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    for (auto scheme : { platform::AppScheme, platform::CaptureScheme, platform::ShotScheme })
        webkit_security_manager_register_uri_scheme_as_secure(security, std::string(scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(platform::ShotScheme).c_str());

    register_uri_scheme(m_context, platform::AppScheme, &m_app_scheme);
    register_uri_scheme(m_context, platform::CaptureScheme, &m_parts.capture_scheme);
    register_uri_scheme(m_context, platform::ShotScheme, &m_parts.shot_scheme);

    if (!m_options.automation)
        return;
    webkit_web_context_set_automation_allowed(m_context, TRUE);
    g_signal_connect(m_context, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* shell = static_cast<LinuxShell*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, shell->m_config.product_name.c_str());
        unsigned major = 0;
        unsigned minor = 0;
        unsigned micro = 0;
        std::sscanf(shell->m_config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
        webkit_application_info_set_version(info, major, minor, micro);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
            return static_cast<LinuxShell*>(data)->m_automation_view;
        }), shell);
    }), this);
}

WebWindow* LinuxShell::create_window(const platform::WindowConfig& config, const WindowPlacement& placement, bool overlay)
{
    auto web_window = std::make_unique<WebWindow>();
    web_window->shell = this;
    web_window->label = config.label;
    web_window->page = config.page;
    web_window->token = random_token();

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = linux_shell::bridge_script(json(web_window->token).dump(), json(config.label).dump());
    std::string allowed = platform::app_page_url("*");
    const char* allow_list[] = { allowed.c_str(), nullptr };
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kavelu", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::kavelu",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                         auto* window = static_cast<WebWindow*>(data);
                         window->shell->handle_script_message(*window, value, reply);
                         return TRUE;
                     }),
                     web_window.get());

    // Under automation every editor window is a browsing context the driver can
    // switch to; "main" is also the one it gets for a new session.
    bool automated = m_options.automation;
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager", content,
                                              "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    if (automated && config.label == "main")
        m_automation_view = view;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    GdkRGBA background = overlay ? GdkRGBA { 0, 0, 0, 1 } : GdkRGBA { 1, 1, 1, 1 };
    webkit_web_view_set_background_color(view, &background);

    GtkWidget* window = gtk_application_window_new(m_app);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    double width = placement.width.value_or(config.width);
    double height = placement.height.value_or(config.height);
    // An overlay is sized to its monitor by the screenshot code itself.
    GdkRectangle area { 0, 0, 0, 0 };
    auto [fitted_width, fitted_height] = fitted_size(width, height, !overlay && opening_area(placement, area) ? &area : nullptr);
    gtk_window_set_default_size(GTK_WINDOW(window), fitted_width, fitted_height);
    if (placement.x && placement.y)
        gtk_window_move(GTK_WINDOW(window), static_cast<gint>(*placement.x), static_cast<gint>(*placement.y));
    else if (placement.centred)
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GdkGeometry geometry {};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    web_window->window = window;
    web_window->view = view;
    if (!overlay) {
        // Files dragged in from another program reach the page with their paths.
        linux_shell::watch_file_drops(GTK_WIDGET(view), [this, label = config.label](const json& payload) {
            send_event(label, "kavelu:drag-drop", payload);
        });
    }

    if (m_caret_blink)
        m_caret_blink->watch(window, GTK_WIDGET(view));
    g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        auto* web = static_cast<WebWindow*>(data);
        web->shell->emit_run_event(RunEvent { RunEvent::Kind::WindowFocused, web->label, std::nullopt });
        return FALSE;
    }), web_window.get());
    // The close button and the window manager's close key only ask: the window goes
    // through the engine's close path, never straight away.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        auto* web = static_cast<WebWindow*>(data);
        web->shell->request_close(*web);
        return TRUE;
    }), web_window.get());
    // A page that closes itself (a driver ending its session closes its web view so)
    // closes its window as the window manager's close does: left alone, the window stayed
    // up with the program running, and the next start handed its files to that copy.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
        auto* web = static_cast<WebWindow*>(data);
        if (!web->destroyed)
            web->shell->request_close(*web);
    }), web_window.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* web = static_cast<WebWindow*>(data);
        if (event == WEBKIT_LOAD_STARTED)
            web->page_answers_close = false;
        if (event == WEBKIT_LOAD_FINISHED)
            web->reloading = false;
    }), web_window.get());
    // A web process that ends (a crash, the memory limit, a kill) takes only the page:
    // the documents live in the engine, and the page loaded again finds them there.
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        static_cast<WebWindow*>(data)->shell->page_ended(*static_cast<WebWindow*>(data), reason);
    }), web_window.get());
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* web = static_cast<WebWindow*>(data);
        LinuxShell* shell = web->shell;
        web->destroyed = true;
        if (auto entry = shell->m_windows.find(web->label); entry != shell->m_windows.end() && entry->second.get() == web) {
            std::lock_guard lock(shell->m_open_labels_lock);
            shell->m_open_labels.erase(web->label);
        }
        if (shell->m_automation_view == web->view)
            shell->m_automation_view = nullptr;
        // Erased after the signal returns: the widget still refers to this record. A
        // window made again under the same label meanwhile is left alone.
        post_to_main([shell, web] {
            auto entry = shell->m_windows.find(web->label);
            if (entry != shell->m_windows.end() && entry->second.get() == web)
                shell->m_windows.erase(entry);
        });
    }), web_window.get());

    webkit_web_view_load_uri(view, platform::app_page_url(config.page).c_str());
    if (overlay) {
        // A screenshot overlay: laid over its monitor, above everything, on every
        // desktop, off the taskbar; shown only once its page has drawn the frame.
        GtkWindow* gtk = GTK_WINDOW(window);
        gtk_window_set_decorated(gtk, FALSE);
        gtk_window_set_resizable(gtk, FALSE);
        gtk_window_set_deletable(gtk, FALSE);
        gtk_window_set_keep_above(gtk, TRUE);
        gtk_window_set_skip_taskbar_hint(gtk, TRUE);
        gtk_window_set_skip_pager_hint(gtk, TRUE);
        gtk_window_stick(gtk);
        gtk_window_set_focus_on_map(gtk, FALSE);
        GtkCssProvider* black = gtk_css_provider_new();
        gtk_css_provider_load_from_data(black, "window { background-color: #000; }", -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(black),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(black);
        gtk_widget_show(GTK_WIDGET(view));
        gtk_widget_realize(window);
    } else {
        gtk_widget_show_all(window);
    }
    WebWindow* raw = web_window.get();
    if (auto old = m_windows.find(config.label); old != m_windows.end())
        m_retired.push_back(std::move(old->second));
    m_windows[config.label] = std::move(web_window);
    {
        std::lock_guard lock(m_open_labels_lock);
        m_open_labels.insert(config.label);
    }
    return raw;
}

// The page is loaded again with the reason in its address, for the notice it shows.
void LinuxShell::page_ended(WebWindow& window, WebKitWebProcessTerminationReason reason)
{
    window.page_answers_close = false;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory"
        : reason == WEBKIT_WEB_PROCESS_CRASHED                         ? "crashed"
                                                                        : "ended";
    if (window.reloading) {
        std::fprintf(stderr, "The page of window %s ended again (%s) before it had loaded; it is left as it is\n", window.label.c_str(), why);
        return;
    }
    std::fprintf(stderr, "The page of window %s ended (%s); it is loaded again\n", window.label.c_str(), why);
    window.reloading = true;
    std::string address = platform::app_page_url(window.page) + "?reloaded=" + why;
    webkit_web_view_load_uri(window.view, address.c_str());
}

bool LinuxShell::register_application()
{
    GError* error = nullptr;
    if (g_application_register(G_APPLICATION(m_app), nullptr, &error))
        return true;
    // Without a session bus there is no one to hand over to: run alone.
    std::fprintf(stderr, "Single instance unavailable: %s\n", error ? error->message : "no session bus");
    g_clear_error(&error);
    g_object_unref(m_app);
    m_app = gtk_application_new(m_config.identifier.c_str(),
                                static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
    return g_application_register(G_APPLICATION(m_app), nullptr, nullptr);
}

int LinuxShell::run()
{
    // GTK would end the process with a message of its own when there is no display.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("Kavelu could not start: no graphical display could be opened\n", stderr);
        return 101;
    }
    // The name the desktop shows for the program where nothing else names it (a dialog
    // without a title of its own), instead of the executable's lower-case file name.
    g_set_application_name(m_config.product_name.c_str());
    m_app = gtk_application_new(m_config.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    if (!register_application()) {
        std::fputs("Kavelu could not start: the application could not be registered\n", stderr);
        return 101;
    }
    g_signal_connect(m_app, "command-line", G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer data) -> int {
        auto* shell = static_cast<LinuxShell*>(data);
        if (!g_application_command_line_get_is_remote(line))
            return 0;
        gint count = 0;
        gchar** argv = g_application_command_line_get_arguments(line, &count);
        std::vector<std::string> arguments(argv, argv + count);
        g_strfreev(argv);
        const gchar* cwd = g_application_command_line_get_cwd(line);
        if (shell->m_parts.on_second_instance)
            shell->m_parts.on_second_instance(std::move(arguments), cwd ? cwd : "");
        return 0;
    }), this);

    std::vector<char*> argv;
    for (auto& argument : m_options.arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(argv.size() - 1);

    if (g_application_get_is_remote(G_APPLICATION(m_app)))
        return g_application_run(G_APPLICATION(m_app), argc, argv.data());

    m_app_scheme = [policy = m_config.content_security_policy](const SchemeRequest& request, SchemeResponder respond) {
        respond(webui::serve_app_asset(webui::embedded_assets(), request.path, policy));
    };
    m_appearance = std::make_unique<linux_shell::SystemAppearance>([this](bool dark) {
        broadcast_event(std::string(AppearanceEvent), json { { "dark", dark } });
    });
    m_updates = std::make_unique<updater::UpdateService>(m_config.version, updater::update_config(), updater::download_folder);
    m_caret_blink = std::make_unique<linux_shell::CaretBlinkTimeout>([this] { broadcast_event(std::string(CaretStillEvent), nullptr); });
    build_web_context();
    g_application_hold(G_APPLICATION(m_app));
    create_window(m_config.main_window, WindowPlacement {});
    // The first window's web process starts and its page loads while the engine is
    // made (data folder, database, migrations, watches): nothing reaches the engine
    // before the main loop runs, which is after this.
    if (m_parts.setup) {
        auto setup = m_parts.setup();
        if (!setup) {
            std::fprintf(stderr, "Kavelu could not start: %s\n", display_error(setup.error()).c_str());
            for (auto& [label, window] : m_windows)
                gtk_widget_destroy(window->window);
            // A writer who starts the program from a menu sees no standard error
            // stream: the reason is said in a window before the program ends.
            if (m_parts.describe_setup_failure)
                show_setup_failure(m_parts.describe_setup_failure(setup.error()));
            g_application_release(G_APPLICATION(m_app));
            return 101;
        }
    }
    g_application_release(G_APPLICATION(m_app));
    post([this] { emit_run_event(RunEvent { RunEvent::Kind::Ready, {}, std::nullopt }); });
    int status = g_application_run(G_APPLICATION(m_app), argc, argv.data());
    emit_run_event(RunEvent { RunEvent::Kind::Exit, {}, std::nullopt });
    m_windows.clear();
    {
        std::lock_guard lock(m_open_labels_lock);
        m_open_labels.clear();
    }
    m_caret_blink.reset();
    m_appearance.reset();
    m_updates.reset();
    return status;
}

}

std::unique_ptr<DesktopShell> create_desktop_shell(platform::AppConfig config, ShellParts parts, ShellOptions options)
{
    return std::make_unique<LinuxShell>(std::move(config), std::move(parts), std::move(options));
}

}
