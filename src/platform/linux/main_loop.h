#pragma once

#include <functional>
#include <string_view>

#include "platform/uri_scheme.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace kavelu::platform {

/// Runs a function on the GTK main loop once, after those posted earlier; from any thread.
void post_to_main(std::function<void()> task);

/// Whether the calling thread is running the main loop now (a wait for the main loop
/// there would wait on itself).
bool on_main_loop();

/// Answers the scheme's requests in the context with the handler (main loop only). The
/// handler lives as long as the context; its answers may come from any thread.
void register_uri_scheme(WebKitWebContext* context, std::string_view scheme, SchemeHandler* handler);

}
