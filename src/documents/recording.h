#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/document.h"
#include "engine.h"
#include "records/edit_records.h"

namespace kavelu::history {

/// The document's AI spans when its authorship record describes its current
/// revision; else none.
std::vector<records::Span> current_authorship(const filesystem::Document& document);

/// Records the document's text as a version of its file with `cause`. Never fails its
/// caller: a failure is one line on standard error, and the answer is false. The caller holds the document.
bool record_history(Engine& engine, const filesystem::Document& document, std::string_view cause);

/// For a document just read from its file: a file moved outside the program takes the
/// history of its vanished former path, then the text is recorded as "open".
void record_open_version(Engine& engine, const filesystem::Document& document);

/// The history side of closing: a discarded unsaved text only seals the file's
/// versions; otherwise the text is recorded first.
void closing(Engine& engine, const filesystem::Document& document, bool discard);

/// Records the text as "edit", then seals the file's versions, so later writing
/// starts a version of its own.
void seal_with_edit(Engine& engine, const filesystem::Document& document);

/// Records the text with `cause` when it names an AI action ("ai:" and an id),
/// else as "edit"; then seals the file's versions.
void seal_history(Engine& engine, const filesystem::Document& document, const std::optional<std::string>& cause);

/// At the application's exit: records and seals every open document with a file.
void seal_all(Engine& engine);

}
