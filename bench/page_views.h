// The hidden web views the drawing benchmarks export through, serving the capture
// pages as the program's own window does.
#pragma once

#include <memory>

#include "platform/linux/offscreen_capture.h"
#include "webui/capture_pages.h"

namespace kavelu::bench {

inline std::shared_ptr<platform::OffscreenPages> capture_page_views()
{
    return std::make_shared<platform::OffscreenPages>(
        [](const platform::SchemeRequest& request, platform::SchemeResponder respond) {
            respond(webui::serve_capture_page(request));
        });
}

}
