// Sets a workspace whose folders outnumber the inotify watches allowed, and prints
// the `events` reply. Run inside a user namespace of its own (`unshare -U -r`), where
// the limit can be lowered without touching the rest of the machine.
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "documents/watches.h"
#include "engine.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: watch-limit WORKSPACE DATA_FOLDER LIMIT\n");
        return 2;
    }
    std::ofstream limit("/proc/sys/user/max_inotify_watches");
    limit << argv[3] << "\n";
    limit.close();
    if (!limit) {
        std::fprintf(stderr, "watch-limit: cannot lower the watch limit here\n");
        return 77;
    }
    auto engine = kavelu::startup::create_engine(argv[2], nullptr);
    if (!engine) {
        std::fprintf(stderr, "watch-limit: %s\n", kavelu::display_error(engine.error()).c_str());
        return 1;
    }
    (*engine)->workspaces.with([&](auto& workspaces) { workspaces["main"] = argv[1]; });
    kavelu::filesystem::refresh_watches(**engine);
    auto reply = kavelu::requests::answer_request(**engine, "main", { { "type", "events" }, { "after", 0 } });
    std::printf("%s\n", reply.dump().c_str());
    return 0;
}
