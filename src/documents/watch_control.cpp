/*
 * Forwards the two watch steps of a file operation to the watch table functions.
 */
#include "documents/watch_control.h"

#include "documents/watches.h"

namespace kavelu::filesystem {

void stop_watches_under(Engine& engine, const std::string& path)
{
    unwatch_under(engine, path);
}

void restart_watches(Engine& engine)
{
    refresh_watches(engine);
}

}
