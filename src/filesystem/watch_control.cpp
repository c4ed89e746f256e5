#include "filesystem/watch_control.h"

namespace kavelu::filesystem {

// The folder watcher hooks in here; until it exists there is nothing to stop.
void stop_watches_under(Engine&, const std::string&)
{
}

void restart_watches(Engine&)
{
}

}
