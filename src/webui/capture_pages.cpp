/*
 * Keeps generated HTML pages in memory under a key and answers scheme requests from them; it also
 * builds the answer for a screenshot frame. The pages live in one map shared by the whole process,
 * and each function that touches it takes the same mutex first. A page must be registered before
 * its view asks for it, or the view gets a 404.
 */
#include "webui/capture_pages.h"

#include <map>
#include <mutex>

#include "platform/shell_config.h"

namespace kavelu::webui {

namespace {

std::mutex g_pages_mutex;
// Does not lock by itself: callers hold `g_pages_mutex` for as long as they use the reference.
std::map<std::string, std::string>& pages()
{
    static std::map<std::string, std::string> registry;
    return registry;
}

}

// A key already in use gets the new page in place of the old one.
void register_capture_page(const std::string& key, std::string html)
{
    std::lock_guard lock(g_pages_mutex);
    pages().insert_or_assign(key, std::move(html));
}

void remove_capture_page(const std::string& key)
{
    std::lock_guard lock(g_pages_mutex);
    pages().erase(key);
}

std::optional<std::string> take_capture_page(const std::string& key)
{
    std::lock_guard lock(g_pages_mutex);
    auto entry = pages().find(key);
    if (entry == pages().end())
        return std::nullopt;
    // Copied while the lock is held, so a removal right afterwards cannot touch the text handed
    // out.
    return entry->second;
}

std::size_t capture_page_count()
{
    std::lock_guard lock(g_pages_mutex);
    return pages().size();
}

platform::SchemeResponse serve_capture_page(const platform::SchemeRequest& request)
{
    platform::SchemeResponse response;
    // Both headers are set before the lookup, so the 404 carries them too and is not cached for a
    // page registered later.
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("Content-Security-Policy", std::string(CapturePagePolicy));
    if (auto html = take_capture_page(platform::scheme_request_key(request.path))) {
        response.content_type = "text/html; charset=utf-8";
        response.body = std::move(*html);
    } else {
        response.status = 404;
    }
    return response;
}

platform::SchemeResponse shot_frame_response(const std::optional<std::string>& png)
{
    platform::SchemeResponse response;
    // Only the program's own pages may read a frame: a picture of the screen is no
    // resource for any other origin.
    response.headers.emplace_back("Access-Control-Allow-Origin",
                                  std::string(platform::AppScheme) + "://" + std::string(platform::AppHost));
    response.headers.emplace_back("Cache-Control", "no-store");
    if (png) {
        response.content_type = "image/png";
        response.body = *png;
    } else {
        response.status = 404;
    }
    return response;
}

}
