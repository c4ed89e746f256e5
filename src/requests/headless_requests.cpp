/*
 * Answers requests and searches given as JSON values or single text lines, without a page or a
 * command call. A request line is parsed, its window label picked, and its `request` value passed
 * through decoding and dispatch; failures before dispatch come back under `rejected`, later ones
 * under `error`. A search line takes its own path, straight to the workspace search. All of it
 * runs on the calling thread.
 */
#include "requests/headless_requests.h"

#include "base/error_json.h"
#include "requests/argument_json.h"
#include "requests/dispatch.h"
#include "requests/command_table.h"
#include "requests/request.h"
#include "search/search_command.h"

namespace kavelu::requests {

namespace {

constexpr std::string_view RefusalPrefix = "invalid args `request` for command `request`: ";

nlohmann::json rejected(std::string_view text)
{
    return { { "rejected", std::string(RefusalPrefix) + std::string(text) } };
}

// A line is read as the page's arguments are, by the engine's reader with its nesting
// limit; the reader's failure when it does not read.
Result<nlohmann::json> read_line(std::string_view line)
{
    return parse_arguments_json(line);
}

}

nlohmann::json answer_request(Engine& engine, const std::string& label, nlohmann::json request)
{
    auto decoded = decode_request(std::move(request));
    if (!decoded)
        return rejected(decoded.error());
    auto reply = dispatch_request(std::move(*decoded), engine, label);
    if (!reply)
        return { { "error", error_to_json(reply.error()) } };
    return std::move(*reply);
}

// A successful reply is passed on as the dispatcher's text, without being parsed or wrapped again;
// only failures are built as JSON here.
std::string answer_request_text(Engine& engine, const std::string& label, nlohmann::json request)
{
    auto decoded = decode_request(std::move(request));
    if (!decoded)
        return rejected(decoded.error()).dump();
    auto reply = dispatch_request_text(std::move(*decoded), engine, label);
    if (!reply)
        return nlohmann::json { { "error", error_to_json(reply.error()) } }.dump();
    return std::move(*reply);
}

nlohmann::json answer_request_line(Engine& engine, std::string_view line)
{
    auto read = read_line(line);
    if (!read)
        return rejected(read.error().text());
    nlohmann::json value = std::move(*read);
    if (!value.is_object())
        return rejected("the line is not a JSON object");
    // Checked first because indexing a mutable object with an absent key would insert a null and
    // hide the missing argument.
    if (!value.contains("request"))
        return rejected("command request missing required key request");
    // A missing or non-string `window` falls back to this label and is not refused.
    std::string label = "main";
    if (auto window = value.find("window"); window != value.end() && window->is_string())
        label = window->get<std::string>();
    return answer_request(engine, label, std::move(value["request"]));
}

std::optional<nlohmann::json> answer_search_line(Engine& engine, std::string_view line,
                                                 const std::function<void(const std::string&)>& on_message)
{
    auto read = read_line(line);
    // Unreadable text and non-objects give no answer here, not a rejection, so a caller can still
    // offer the line to `answer_request_line`.
    if (!read || !read->is_object())
        return std::nullopt;
    nlohmann::json value = std::move(*read);
    auto command = value.find("command");
    // A `command` that is not a string simply compares unequal.
    if (command == value.end() || *command != "search")
        return std::nullopt;
    // No channel is asked for, since messages go to `on_message`. The refusal below carries the
    // reader's text without `RefusalPrefix`.
    auto arguments = read_search_arguments(value, false);
    if (!arguments)
        return nlohmann::json { { "rejected", arguments.error() } };
    std::string label = "main";
    if (auto window = value.find("window"); window != value.end() && window->is_string())
        label = window->get<std::string>();
    auto outcome = search::run_workspace_search(engine, label, arguments->id, arguments->query,
                                                [&](const std::string& message) {
                                                    on_message(message);
                                                    // The result is constant, so `on_message` has no way
                                                    // to report back to the search.
                                                    return true;
                                                });
    if (!outcome)
        return nlohmann::json { { "error", error_to_json(outcome.error()) } };
    // A JSON null means the search ran and succeeded; it must stay distinct from the empty
    // optional, which means the line was not a search.
    return nlohmann::json(nullptr);
}

}
