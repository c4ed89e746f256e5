#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "markdown/event.h"

namespace kavelu::markdown {

/// The largest text the syntax-tree dump reads: 1 MiB of UTF-8.
constexpr size_t markdown_ast_text_limit = 1024u * 1024;

/// A heading level as "H1" to "H6".
std::string write_heading_level(uint8_t level);

/// One event as its JSON element of the syntax-tree dump.
nlohmann::json event_to_json(const Event& event);

/// The events of the whole text as a JSON array, read with tables, footnotes,
/// strikethrough and task lists on and every other extension off.
Result<nlohmann::json> handle_markdown_ast(std::string_view text);

/// The reply of the `markdownAst` request for a document's text: "backend.limit"
/// (values `subject` "Markdown AST", `limit` "1 MiB") for a text over 1 MiB, else the
/// array of `handle_markdown_ast`.
Result<nlohmann::json> markdown_ast_reply(std::string_view text);

}
