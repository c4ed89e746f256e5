/*
 * Runs decoded requests through a table with one row per kind, and supplies the handlers for
 * startup metrics, opened files and the first-run flag. Both dispatch functions look up the row,
 * let the ownership check refuse the call, then run the row's handler; they differ in whether the
 * reply leaves as a JSON value or as text. Payload checking is a separate step that dispatch does
 * not repeat, so it belongs before it. Some replies hand out one-time state held by the engine, so
 * asking twice can give different answers.
 */
#include "requests/dispatch.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "base/path_json.h"
#include "base/utf8.h"
#include "engine.h"
#include "filesystem/file_writer.h"
#include "requests/table.h"
#include "startup/process_clock.h"

namespace kavelu::requests {

namespace {

// Gives null when the process start is unknown. Whole seconds and the remaining nanoseconds are
// converted apart: 1.25 s splits into 1 s and 250000000 ns, giving 1250.0 ms.
nlohmann::json ready_metrics()
{
    auto start = startup::process_start();
    if (!start)
        return { { "readyMs", nullptr } };
    auto elapsed = std::chrono::steady_clock::now() - *start;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
    double ms = (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
    if (!std::isfinite(ms))
        return { { "readyMs", nullptr } };
    return { { "readyMs", ms } };
}

// Windows restored at start ask `ready` at once: each writes the file whole in one
// step, so a reader never sees two replies run together.
Result<void> write_whole_file(const char* path, const std::string& text)
{
    std::filesystem::path target(path);
    // A bare file name has no parent path, so it goes to the current directory.
    std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    // The file's folder is the caller's to make.
    std::error_code error;
    // The error_code overload does not throw; a failed lookup also counts as no directory and ends
    // in ENOENT.
    if (!std::filesystem::is_directory(folder, error))
        return fail(Error::io_from_errno(ENOENT));
    return filesystem::write_file_atomically(folder, target.filename().string(), text);
}

}

Result<nlohmann::json> handle_ready(Engine& engine)
{
    auto reply = ready_metrics();
    reply["telemetryEndpoint"] = engine.telemetry.has_endpoint.load();
    // The first window to be ready tells the writer where the damaged database went.
    if (engine.damaged_database && !engine.damaged_database_told.exchange(true))
        reply["databaseSetAside"] = text::utf8_lossy(*engine.damaged_database);
    std::string text;
    // dump throws on text that is not valid UTF-8; catching it here turns that into an engine
    // error before anything is written.
    try {
        text = reply.dump();
    } catch (const nlohmann::json::exception& error) {
        return fail(Error::invalid(error.what()));
    }
    if (const char* path = std::getenv("KAVELU_STARTUP_METRICS"))
        TRY(write_whole_file(path, text));
    return reply;
}

Result<nlohmann::json> handle_opened_files(Engine& engine, const std::string& window_label)
{
    return engine.session.with([&](session::SessionState& state) -> Result<nlohmann::json> {
        auto paths = session::take_queued_paths(state, window_label);
        // The focused label lives in the session state, so the comparison has to happen inside
        // this callback.
        if (window_label == state.focused && engine.launch_files) {
            auto launched = engine.launch_files->take();
            paths.insert(paths.end(), launched.begin(), launched.end());
        }
        return write_path_list(paths);
    });
}

Result<nlohmann::json> run_ready(const RequestPayload&, Engine& engine, const std::string&)
{
    return handle_ready(engine);
}

Result<nlohmann::json> run_opened_files(const RequestPayload&, Engine& engine, const std::string& window)
{
    return handle_opened_files(engine, window);
}

Result<nlohmann::json> run_first_run(const RequestPayload&, Engine& engine, const std::string&)
{
    return nlohmann::json(engine.first_run);
}

std::optional<std::string> payload_document_id(const RequestPayload& payload)
{
    if (payload.form == RequestPayload::Form::Object) {
        // An `id` that is not a string is passed over, so an object holding `"id": 7` names no
        // document.
        for (const auto& [key, value] : payload.members) {
            if (key == "id" && value.is_string())
                return value.get<std::string>();
        }
        return std::nullopt;
    }
    // The elements no longer include the tag: `["close", "d1"]` arrives here with "d1" in front.
    if (!payload.elements.empty() && payload.elements.front().is_string())
        return payload.elements.front().get<std::string>();
    return std::nullopt;
}

PayloadVerdict check_request_payload(const Request& request)
{
    // A row without a check accepts every payload.
    if (auto check = kind_row(request.kind).check)
        return check(request.payload);
    return {};
}

namespace {

Result<void> check_owner(const KindRow& row, const Request& request, Engine& engine, const std::string& window_label)
{
    if (row.ownership) {
        // A payload that names no document skips the ownership test and goes on to the handler.
        if (auto id = payload_document_id(request.payload)) {
            TRY(engine.session.with([&](session::SessionState& state) {
                return session::owner_elsewhere(state, *id, window_label);
            }));
        }
    }
    return {};
}

}

Result<nlohmann::json> dispatch_request(Request request, Engine& engine, const std::string& window_label)
{
    const KindRow& row = kind_row(request.kind);
    TRY(check_owner(row, request, engine, window_label));
    return row.run(request.payload, engine, window_label);
}

Result<std::string> dispatch_request_text(Request request, Engine& engine, const std::string& window_label)
{
    const KindRow& row = kind_row(request.kind);
    TRY(check_owner(row, request, engine, window_label));
    if (row.run_text)
        return row.run_text(request.payload, engine, window_label);
    auto reply = TRY(row.run(request.payload, engine, window_label));
    // Compact output; invalid UTF-8 is replaced instead of throwing, so writing out the reply
    // cannot fail on bad text.
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}
