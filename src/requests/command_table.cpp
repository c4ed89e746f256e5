/*
 * Routes the page's calls to six commands by name and answers them through `respond`. Handlers
 * that take JSON arguments check them first and reject bad ones with plain text, then check that
 * the engine, pool or windows they need are there. Window commands finish on the main loop, while
 * searches, requests and the storing of a pasted picture go to the blocking pool. A pool that
 * refuses the work is answered with an error at once. Most outcomes pass through `answer`, which
 * turns a Result into a resolve or a reject.
 */
#include "requests/command_table.h"

#include <array>
#include <exception>

#include "assets/clipboard_image.h"
#include "base/codecs.h"
#include "base/error_json.h"
#include "records/edit_record_traits.h"
#include "requests/argument_json.h"
#include "requests/dispatch.h"
#include "requests/request.h"
#include "requests/table.h"
#include "requests/value_description.h"
#include "search/search_command.h"
#include "session/session_state.h"
#include "windows/editor_windows.h"

namespace kavelu::requests {

namespace {

constexpr std::array<std::string_view, 6> CommandNames {
    "search", "request", "new_window", "close_window", "clipboard_image", "clipboard_write_png",
};

constexpr std::string_view RequestRefusalPrefix = "invalid args `request` for command `request`: ";

// Rejects with a bare JSON string. It serves arguments that cannot be read, and errors that cannot
// themselves be turned into a value.
void reject_text(const platform::CommandCall& call, std::string text)
{
    call.respond(platform::CommandReply::reject(nlohmann::json(std::move(text))));
}

// Turns an outcome into the answer; for a document held elsewhere, the holding window
// comes forward first so the writer sees where it is.
void answer(const platform::CommandCall& call, const CommandContext& context, Result<nlohmann::json> outcome)
{
    if (outcome) {
        call.respond(platform::CommandReply::resolve(std::move(*outcome)));
        return;
    }
    const Error& error = outcome.error();
    // For this kind the error's text is what tells bring_forward which window to raise. Without
    // windows the step is skipped and the page still gets the error.
    if (error.kind() == ErrorKind::OtherWindow && context.windows)
        context.windows->bring_forward(error.text());
    nlohmann::json value;
    // If the conversion throws, the page is still answered, with the exception's text in place of
    // the error value.
    try {
        value = error_to_value(error);
    } catch (const std::exception& failure) {
        reject_text(call, failure.what());
        return;
    }
    call.respond(platform::CommandReply::reject(std::move(value)));
}

// Both window commands run to their end on the main loop, where the page's call
// arrives: windows are only ever made and destroyed there.
void run_new_window(const platform::CommandCall& call, const CommandContext& context)
{
    if (!context.windows)
        return answer(call, context, fail(Error::io("there is no desktop to open a window on")));
    answer(call, context, windows::new_window(*context.windows));
}

// Arguments are checked before the engine and windows, so a malformed call gets the prefixed text
// even when no engine is running. `quitting` must be a JSON boolean; 1 or "true" is refused.
void run_close_window(const platform::CommandCall& call, const CommandContext& context)
{
    constexpr std::string_view Prefix = "invalid args `quitting` for command `close_window`: ";
    auto arguments = parse_arguments_json(call.arguments);
    if (!arguments)
        return reject_text(call, std::string(Prefix) + arguments.error().text());
    // Both tests guard the [] below: on an array it would throw, and for a missing key it would
    // add a null.
    if (!arguments->is_object() || !arguments->contains("quitting"))
        return reject_text(call, std::string(Prefix) + "command close_window missing required key quitting");
    const auto& quitting = (*arguments)["quitting"];
    if (!quitting.is_boolean())
        return reject_text(call, std::string(Prefix) + invalid_type(quitting, "a boolean"));
    if (!context.windows || !context.engine)
        return answer(call, context, fail(Error::io("the engine is not running")));
    answer(call, context, windows::close_window(*context.windows, *context.engine, call.window_label, quitting.get<bool>()));
}

// Stores the clipboard's picture in a document's asset folder. The window check and
// the clipboard read happen here on the main loop; the encoding and storing run on the
// blocking pool.
void run_clipboard_image(const platform::CommandCall& call, const CommandContext& context)
{
    constexpr std::string_view Prefix = "invalid args `id` for command `clipboard_image`: ";
    auto arguments = parse_arguments_json(call.arguments);
    if (!arguments)
        return reject_text(call, std::string(Prefix) + arguments.error().text());
    if (!arguments->is_object() || !arguments->contains("id"))
        return reject_text(call, std::string(Prefix) + "command clipboard_image missing required key id");
    const auto& id_value = (*arguments)["id"];
    if (!id_value.is_string())
        return reject_text(call, std::string(Prefix) + invalid_type(id_value, "a string"));
    auto engine = context.engine;
    if (!engine || !context.pool)
        return answer(call, context, fail(Error::io("the engine is not running")));
    std::string id = id_value.get<std::string>();
    // Only a failure of `owner` matters here. It ends the command before the clipboard is read,
    // and `answer` can then raise the window that holds the document.
    auto owner = engine->session.with([&](session::SessionState& state) {
        return session::owner_elsewhere(state, id, call.window_label);
    });
    if (!owner)
        return answer(call, context, fail(owner.error()));
    // No clipboard gives the same reply as a clipboard without a picture: a null success, with
    // nothing stored.
    if (!context.clipboard)
        return answer(call, context, nlohmann::json(nullptr));
    // The callback captures its own copies because it may run after this function has returned. It
    // is mutable so that the picture can be moved onward.
    context.clipboard->read_image([call, context, engine, id](std::optional<platform::ClipboardPicture> picture) mutable {
        if (!picture)
            return answer(call, context, nlohmann::json(nullptr));
        // Checked before the work is queued, so a picture that fails takes no place in the pool.
        if (auto checked = assets::check_clipboard_picture(picture->width, picture->height, picture->rgba.size()); !checked)
            return answer(call, context, fail(checked.error()));
        // The pixels are moved into the task, while the call and context are copied, because the
        // callback still needs them to answer if the pool refuses.
        auto work = [call, context, engine, id, picture = std::move(*picture)]() mutable {
            Result<nlohmann::json> outcome = fail(Error::io("the paste ended without a result"));
            // An exception that reached the pool would only be printed there and the page would
            // get no reply, so it becomes an error outcome here.
            try {
                outcome = assets::paste_clipboard_image(*engine, id, picture.width, picture.height, std::move(picture.rgba));
            } catch (const std::exception& failure) {
                outcome = fail(Error::io(failure.what()));
            }
            answer(call, context, std::move(outcome));
        };
        // A refused task never runs, so this answer and the one inside the task cannot both be
        // sent.
        if (!context.pool->submit(std::move(work)))
            answer(call, context, fail(Error::io("the engine is too busy to take the paste")));
    });
}

// Puts a PNG the page sent as the call's raw body on the clipboard as a picture. The
// pixel limit is read from the header first, on the main loop where the call arrives,
// so a picture too large is never decoded; the desktop decodes away from it and
// answers when the picture is on the clipboard: bytes that do not decode are the
// decoder's refusal, a clipboard that refuses is the clipboard's, never a success.
void run_clipboard_write_png(const platform::CommandCall& call, const CommandContext& context)
{
    // The picture travels as the raw body, not in the JSON arguments, so a call without a body has
    // nothing to store.
    if (!call.body)
        return answer(call, context,
                      fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.clipboard"))));
    if (auto checked = assets::check_clipboard_png(*call.body); !checked)
        return answer(call, context, fail(checked.error()));
    if (!context.clipboard)
        return answer(call, context, fail(Error::io("there is no clipboard to put the picture on")));
    // The callback needs the call only to answer it, so this copy leaves the body empty and
    // carries no PNG bytes along.
    platform::CommandCall replying { call.name, call.arguments, call.window_label, call.respond, {} };
    context.clipboard->write_png(*call.body, [replying = std::move(replying), context](Result<void> written) {
        if (!written)
            return answer(replying, context, fail(std::move(written.error())));
        answer(replying, context, nlohmann::json(nullptr));
    });
}

}

// Matches the whole name, case included. invoke_handler relies on this test before it picks a
// handler.
bool is_engine_command(std::string_view name)
{
    for (auto command : CommandNames) {
        if (command.size() == name.size() && command == name)
            return true;
    }
    return false;
}

std::string unknown_command_text(std::string_view name)
{
    return "command " + std::string(name) + " not found";
}

// Returns false without answering when the name is unknown, which leaves the reply to the caller.
// True means that the command was taken, not that it succeeded: the answer may come later from a
// pool thread or a clipboard callback. The last branch has no test of its own, so a name added to
// CommandNames needs a branch here, or it would run as clipboard_write_png.
bool invoke_handler(platform::CommandCall& call, const CommandContext& context)
{
    if (!is_engine_command(call.name))
        return false;
    // The `request` and `search` handlers take over the call, so the caller's object is moved from
    // after either of them.
    if (call.name == "request")
        run_request_command(std::move(call), context);
    else if (call.name == "search")
        run_search_command(std::move(call), context);
    else if (call.name == "new_window")
        run_new_window(call, context);
    else if (call.name == "close_window")
        run_close_window(call, context);
    else if (call.name == "clipboard_image")
        run_clipboard_image(call, context);
    else
        run_clipboard_write_png(call, context);
    return true;
}

// Checks `id`, then `query`, then `channel`, and returns the refusal text for the first that
// fails. For example, {"id": "a"} gives "invalid args `query` for command `search`: command search
// missing required key query". When `with_channel` is false, the channel is neither looked for nor
// set.
std::expected<SearchArguments, std::string> read_search_arguments(const nlohmann::json& arguments, bool with_channel)
{
    auto refusal = [](std::string_view name, const std::string& text) {
        return std::unexpected("invalid args `" + std::string(name) + "` for command `search`: " + text);
    };
    auto missing = [&](std::string_view name) {
        return refusal(name, "command search missing required key " + std::string(name));
    };
    // A value that is not an object has no keys to blame, so the refusal names `id`, the first key
    // looked for.
    if (!arguments.is_object())
        return refusal("id", invalid_type(arguments, "a map"));
    SearchArguments read;
    auto id = arguments.find("id");
    if (id == arguments.end())
        return missing("id");
    if (!id->is_string())
        return refusal("id", invalid_type(*id, "a string"));
    read.id = id->get<std::string>();
    auto query = arguments.find("query");
    if (query == arguments.end())
        return missing("query");
    auto decoded = records::read_search_query(*query);
    if (!decoded)
        return refusal("query", decoded.error().message);
    read.query = std::move(*decoded);
    if (with_channel) {
        auto channel = arguments.find("channel");
        if (channel == arguments.end())
            return missing("channel");
        // The JSON parser stores 7 as unsigned, so 7 passes, while -7, 7.0 and "7" are refused.
        if (!channel->is_number_unsigned())
            return refusal("channel", invalid_type(*channel, "a channel number"));
        read.channel = channel->get<std::uint64_t>();
    }
    return read;
}

void run_search_command(platform::CommandCall call, const CommandContext& context)
{
    auto arguments = parse_arguments_json(call.arguments);
    if (!arguments)
        return reject_text(call, "invalid args `id` for command `search`: " + arguments.error().text());
    auto read = read_search_arguments(*arguments, true);
    if (!read)
        return reject_text(call, std::move(read.error()));
    auto engine = context.engine;
    if (!engine || !context.pool || !context.windows)
        return answer(call, context, fail(Error::io("the engine is not running")));
    // The call is shared because both the task and the refusal after submit need it, and the task
    // is moved into the pool. From here on `call` is moved from and must not be used.
    auto shared_call = std::make_shared<platform::CommandCall>(std::move(call));
    auto work = [shared_call, context, engine, search = std::move(*read)]() {
        const std::string& label = shared_call->window_label;
        // Each message goes to the page through the main loop, ahead of the reply; a
        // window that has gone refuses it, which stops the search.
        auto channel = [windows = context.windows, label, number = search.channel](const std::string& message) {
            return windows->send_channel_text(label, number, message);
        };
        // The search runs on this pool thread and hands its messages to `channel` as it goes. The
        // value of a successful outcome is not used, so the final reply is a plain null.
        auto outcome = search::run_workspace_search(*engine, label, search.id, search.query, channel);
        if (outcome)
            answer(*shared_call, context, nlohmann::json(nullptr));
        else
            answer(*shared_call, context, fail(std::move(outcome.error())));
    };
    // submit returns false when the queue is full or the pool is stopping. The task is then
    // dropped without running, so the page must be answered here.
    if (!context.pool->submit(std::move(work)))
        answer(*shared_call, context, fail(Error::io("the engine is too busy to take the search")));
}

// Decodes the request on the calling thread, so a malformed one is rejected without using the
// pool, and then dispatches it on a pool thread. The task answers exactly one time on each of its
// paths: directly for a text result, otherwise through `answer`.
void run_request_command(platform::CommandCall call, const CommandContext& context)
{
    auto arguments = parse_arguments_json(call.arguments);
    if (!arguments) {
        reject_text(call, std::string(RequestRefusalPrefix) + arguments.error().text());
        return;
    }
    if (!arguments->is_object() || !arguments->contains("request")) {
        reject_text(call, std::string(RequestRefusalPrefix) + "command request missing required key request");
        return;
    }
    // The request is moved out of the arguments to avoid copying what may be a large document, so
    // `arguments` must not be read for it afterwards.
    auto request = decode_request(std::move((*arguments)["request"]));
    if (!request) {
        reject_text(call, std::string(RequestRefusalPrefix) + request.error());
        return;
    }
    auto engine = context.engine;
    if (!engine || !context.pool) {
        answer(call, context, fail(Error::io("the engine is not running")));
        return;
    }
    auto shared_call = std::make_shared<platform::CommandCall>(std::move(call));
    auto work = [shared_call, context, engine, request = std::move(*request)]() mutable {
        Result<nlohmann::json> outcome = fail(Error::io("the request ended without a result"));
        // The pool would only print an exception, leaving the page without a reply, so both
        // handlers turn it into an error outcome that is answered below.
        try {
            // Kinds with a `run_text` entry produce their reply as text, which is sent on without
            // building a JSON value. The kind is read before the request is moved into either
            // dispatcher. Only a failure of the text path goes on to the shared answer.
            if (kind_row(request.kind).run_text) {
                auto text = dispatch_request_text(std::move(request), *engine, shared_call->window_label);
                if (text)
                    return shared_call->respond(platform::CommandReply::resolve_text(std::move(*text)));
                outcome = fail(std::move(text.error()));
            } else {
                outcome = dispatch_request(std::move(request), *engine, shared_call->window_label);
            }
        } catch (const std::exception& failure) {
            outcome = fail(Error::io(failure.what()));
        } catch (...) {
            outcome = fail(Error::io("the request ended without a result"));
        }
        answer(*shared_call, context, std::move(outcome));
    };
    if (!context.pool->submit(std::move(work)))
        answer(*shared_call, context, fail(Error::io("the engine is too busy to take the request")));
}

}
