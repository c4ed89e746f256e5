#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "assets/png_reader.h"
#include "base/result.h"
#include "platform/linux/main_loop.h"
#include "platform/page_capturer.h"
#include "platform/uri_scheme.h"

typedef struct _WebKitWebView WebKitWebView;

namespace kavelu::platform {

/// One answer handed from the main loop to a waiting worker thread. The first answer
/// counts; one that comes after the wait gave up is dropped.
template<typename T>
class MainLoopAnswer {
public:
    void set(Result<T> value)
    {
        std::lock_guard lock(m_mutex);
        if (m_value)
            return;
        m_value.emplace(std::move(value));
        m_ready.notify_all();
    }

    /// The answer, or `timed_out` when none came within `limit`.
    Result<T> wait(std::chrono::milliseconds limit, Error timed_out)
    {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, limit, [this] { return m_value.has_value(); }))
            return fail(std::move(timed_out));
        return std::move(*m_value);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::optional<Result<T>> m_value;
};

struct OffscreenViewState;

/// A hidden web view in a window that is never shown, loading one capture page. Made,
/// used and destroyed on the main loop; a worker holds it only through this handle,
/// and dropping the last handle closes the window there.
class OffscreenView {
public:
    explicit OffscreenView(std::shared_ptr<OffscreenViewState> state) : m_state(std::move(state)) {}
    OffscreenView(const OffscreenView&) = delete;
    OffscreenView& operator=(const OffscreenView&) = delete;
    ~OffscreenView();

    const std::shared_ptr<OffscreenViewState>& state() const { return m_state; }

private:
    std::shared_ptr<OffscreenViewState> m_state;
};

/// Runs `then` on the main loop's next turn with "backend.webProcessEnded" when the
/// view's web process has ended by then, else with none (main loop only). WebKit
/// answers what was asked of a page whose process has just ended (a script, a
/// snapshot, a print) before it tells the view of the end, in the same turn: a
/// failure or a finished print waits for this to be told apart from the page's own.
void after_page_news(const std::shared_ptr<OffscreenViewState>& state, std::function<void(std::optional<Error>)> then);

/// The off-screen pages of the program: a private, ephemeral web context whose only
/// scheme is "kavelu-capture", and the views that load its pages. Pages run no script
/// from their markup (the program's own evaluated scripts still run), may not navigate
/// anywhere but the capture scheme or `data:`, and open no windows; the engine's
/// "pretty" line breaking is off in them (WebKitGTK 2.50's ends the web process on
/// some pages an export writes). Every call but the constructor runs on a worker
/// thread and waits for the main loop, each wait at most `wait_limit`
/// ("backend.timedOut"); from the main loop itself they fail at once. Once a view's
/// web process has ended (it crashed or was ended), every call on the view fails with
/// "backend.webProcessEnded" naming the view's subject, never with WebKit's own text.
class OffscreenPages {
public:
    explicit OffscreenPages(SchemeHandler capture_scheme, std::chrono::milliseconds wait_limit = PageWaitLimit);
    ~OffscreenPages();
    OffscreenPages(const OffscreenPages&) = delete;
    OffscreenPages& operator=(const OffscreenPages&) = delete;

    std::chrono::milliseconds wait_limit() const { return m_wait_limit; }

    /// Opens a view of `width` by `height` device pixels at the zoom given (CSS pixels
    /// per device pixel's inverse) loading the capture page under `key`; `subject`
    /// ("PNG", "PDF") is what its errors say it was drawing.
    Result<std::shared_ptr<OffscreenView>> open(const std::string& key, std::uint32_t width, std::uint32_t height,
                                                double zoom, std::string subject);

    /// The script's value as JSON text ("null" for none); `Io` with the page's
    /// message when it threw or could not answer.
    Result<std::string> evaluate(const OffscreenView& view, const std::string& script);

    /// Waits until the page has loaded and `script` answers true (every 50 ms);
    /// `Io` when the page failed to load.
    Result<void> wait_until_ready(const OffscreenView& view, const std::string& script);

    /// The view's visible area as RGBA.
    Result<assets::RgbaPicture> snapshot(const OffscreenView& view);

    /// Runs `work` on the main loop with the view's web view and waits for its answer.
    template<typename T>
    Result<T> with_view(const OffscreenView& view, std::function<void(WebKitWebView*, std::function<void(Result<T>)>)> work)
    {
        return call_on_main<T>([state = view.state(), work = std::move(work)](std::function<void(Result<T>)> answer) {
            if (auto ended = ended_error_of(*state))
                return answer(fail(std::move(*ended)));
            WebKitWebView* web = web_view_of(*state);
            if (!web)
                return answer(fail(Error::io("the off-screen page is closed")));
            work(web, std::move(answer));
        });
    }

    /// Runs `work` on the main loop and waits for the answer it gives.
    template<typename T>
    Result<T> call_on_main(std::function<void(std::function<void(Result<T>)>)> work)
    {
        if (on_main_loop())
            return fail(Error::io("off-screen pages cannot be waited for on the window thread"));
        auto answer = std::make_shared<MainLoopAnswer<T>>();
        post_to_main([answer, work = std::move(work)] {
            work([answer](Result<T> value) { answer->set(std::move(value)); });
        });
        return answer->wait(m_wait_limit, page_timed_out_error());
    }

    /// The web context and its scheme handler, shared with the main loop's tasks.
    struct Context;

    /// "backend.webProcessEnded" once the view's web process has ended, else none
    /// (main loop only).
    static std::optional<Error> ended_error_of(const OffscreenViewState& state);

private:
    static WebKitWebView* web_view_of(const OffscreenViewState& state);

    std::shared_ptr<Context> m_context;
    std::chrono::milliseconds m_wait_limit;
};

/// The 32 lower-case hexadecimal digits of a new random version-4 UUID.
std::string new_capture_key();

}
