#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine.h"

namespace kavelu::requests {

/// The `request` command without windows: decodes the request value as the command
/// does and runs it for the window `label`. Answers the reply itself, `{"error": …}`
/// with the engine error, or `{"rejected": "…"}` with the command's refusal text.
nlohmann::json answer_request(Engine& engine, const std::string& label, nlohmann::json request);

/// As `answer_request`, the answer as the JSON text the page receives as the call's value.
std::string answer_request_text(Engine& engine, const std::string& label, nlohmann::json request);

/// One line `{"window": "main", "request": {…}}` answered as `answer_request` does;
/// a line that is not such an object is rejected, and so is one the page's reader
/// refuses (nesting past 127 levels among others), with its text.
nlohmann::json answer_request_line(Engine& engine, std::string_view line);

/// One line `{"window": W, "command": "search", "id": ID, "query": {…}}`: runs the
/// search on the calling thread, handing each channel message's JSON text to
/// `on_message`, and gives the reply: null, `{"error": …}` or `{"rejected": "…"}`.
/// None when the line is not a `search` command line.
std::optional<nlohmann::json> answer_search_line(Engine& engine, std::string_view line,
                                                 const std::function<void(const std::string&)>& on_message);

}
