/*
 * Runs a decoded request: three kinds are answered here without reading a payload, and the others
 * move on to dispatch_engine_request. The ready reply reports the time since process start and may
 * also go to a file, while the opened-files reply takes waiting paths out of their queues. Errors
 * travel back as Result values, including the exception that JSON serialization can throw.
 */
#include "commands/dispatch.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "commands/dispatcher.h"
#include "startup/process_clock.h"
#include "text/utf8.h"

namespace kavelu::commands {

namespace {

// readyMs is null, not absent, when the process start is unknown or the result is not finite.
nlohmann::json ready_metrics()
{
    auto start = startup::process_start();
    if (!start)
        return { { "readyMs", nullptr } };
    auto elapsed = std::chrono::steady_clock::now() - *start;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
    // Whole seconds and the remaining nanoseconds are joined as a fraction: 1 s and 250,000,000 ns
    // give (1 + 0.25) * 1000 = 1250 ms.
    double ms = (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
    if (!std::isfinite(ms))
        return { { "readyMs", nullptr } };
    return { { "readyMs", ms } };
}

Result<void> write_whole_file(const char* path, const std::string& text)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return fail(Error::io_from_errno(errno));
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Saved before fclose, which may change errno. Buffered bytes may first be written out at
    // fclose, so its failure counts too, but only if fwrite succeeded; the earlier cause is the
    // one reported.
    int write_error = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        write_error = errno;
    }
    if (!written)
        return fail(Error::io_from_errno(write_error));
    return {};
}

Result<nlohmann::json> write_path_list(const std::vector<std::string>& paths)
{
    auto list = nlohmann::json::array();
    for (const auto& path : paths) {
        // Checked here because dump() throws on a string that is not valid UTF-8. One bad path
        // fails the whole list.
        if (!text::is_valid_utf8(path))
            return fail(Error::invalid("path contains invalid UTF-8 characters"));
        list.push_back(path);
    }
    return list;
}

}

Result<nlohmann::json> handle_ready()
{
    auto reply = ready_metrics();
    std::string text;
    try {
        text = reply.dump();
    } catch (const nlohmann::json::exception& error) {
        return fail(Error::invalid(error.what()));
    }
    // When the variable is set, a failed write makes the ready request itself fail.
    if (const char* path = std::getenv("KAVELU_STARTUP_METRICS"))
        TRY(write_whole_file(path, text));
    return reply;
}

Result<nlohmann::json> handle_opened_files(Engine& engine, const std::string& window_label)
{
    return engine.session.with([&](session::SessionState& state) -> Result<nlohmann::json> {
        auto paths = session::take_queued_paths(state, window_label);
        // take() is called only for the focused window, so a request from another window leaves
        // the launch files in place.
        if (window_label == state.focused && engine.launch_files) {
            auto launched = engine.launch_files->take();
            paths.insert(paths.end(), launched.begin(), launched.end());
        }
        return write_path_list(paths);
    });
}

Result<nlohmann::json> dispatch_request(Request request, Engine& engine, const std::string& window_label)
{
    switch (request.kind) {
    case RequestKind::Ready:
        return handle_ready();
    case RequestKind::OpenedFiles:
        return handle_opened_files(engine, window_label);
    case RequestKind::FirstRun:
        return nlohmann::json(engine.first_run);
    default:
        return dispatch_engine_request(std::move(request), engine, window_label);
    }
}

}
