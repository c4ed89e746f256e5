/*
 * Connects document requests to the handlers that carry them out. A `check_` function tells
 * whether a payload can be read as its struct; the `run_` function of the same name reads it,
 * calls the handler and writes the reply as JSON, with TRY passing the first failure on as the
 * answer. Opening and recovering also claim the document for the asking window once the handler is
 * done. Outline and Markdown AST work on a copy of the text, so parsing does not hold the
 * document's lock.
 */
#include "documents/requests.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/recovery_store.h"
#include "documents/document_handlers.h"
#include "documents/document_rename.h"
#include "documents/document_replies.h"
#include "documents/open_documents.h"
#include "documents/payloads.h"
#include "engine.h"
#include "markdown/markdown_ast.h"
#include "markdown/outline.h"

namespace kavelu::documents {

namespace {

// None stays none, which tells the open and save handlers that no path was given; otherwise the
// path's own characters are passed on unchanged.
std::optional<std::string> path_text(const std::optional<std::filesystem::path>& path)
{
    if (!path)
        return std::nullopt;
    return path->native();
}

// The claim of a document a request brought in, made after its handler returned.
Result<nlohmann::json> claim_for_window(Engine& engine, const std::string& label, const filesystem::DocumentInfo& info)
{
    // The claim is made inside `with`, on the locked session state, and its own result is what TRY
    // looks at: a refused claim is answered in place of the document info.
    TRY(engine.session.with([&](session::SessionState& state) {
        return session::claim_document(state, info.id, label, info.path);
    }));
    return write_document_info(info);
}

// The document's text and revision, copied under its lock; the rope copy shares its
// nodes, so the slow work that follows runs unlocked while the writer types on.
Result<std::pair<text::Rope, std::uint64_t>> copy_document_text(Engine& engine, const std::string& id)
{
    auto handle = TRY(filesystem::find_document(engine, id));
    std::lock_guard guard(handle->lock);
    // The pair is built before the guard unlocks, so the revision is that of the copied text.
    return std::pair { handle->document.text, handle->document.revision };
}

}

// Like the other checks below, this has to name the same struct as its `run_` function, or a
// payload could pass here and fail there.
PayloadVerdict check_open(const RequestPayload& request)
{
    return check_payload_as<OpenRequest>(request);
}

PayloadVerdict check_open_untitled(const RequestPayload& request)
{
    return check_payload_as<OpenUntitledRequest>(request);
}

PayloadVerdict check_chunk(const RequestPayload& request)
{
    return check_payload_as<ChunkRequest>(request);
}

// One check serves ordinary and pending edits, as both arrive in the same struct.
PayloadVerdict check_edit(const RequestPayload& request)
{
    return check_payload_as<EditRequest>(request);
}

PayloadVerdict check_authorship(const RequestPayload& request)
{
    return check_payload_as<AuthorshipRequest>(request);
}

PayloadVerdict check_save(const RequestPayload& request)
{
    return check_payload_as<SaveRequest>(request);
}

PayloadVerdict check_rename(const RequestPayload& request)
{
    return check_payload_as<RenameRequest>(request);
}

PayloadVerdict check_close(const RequestPayload& request)
{
    return check_payload_as<CloseRequest>(request);
}

PayloadVerdict check_recover(const RequestPayload& request)
{
    return check_payload_as<RecoverRequest>(request);
}

PayloadVerdict check_outline(const RequestPayload& request)
{
    return check_payload_as<OutlineRequest>(request);
}

PayloadVerdict check_markdown_ast(const RequestPayload& request)
{
    return check_payload_as<MarkdownAstRequest>(request);
}

// The window's name is not given to the handler; it is needed only for the claim that follows.
Result<nlohmann::json> run_open(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<OpenRequest>(request));
    auto info = TRY(filesystem::handle_open(engine, path_text(payload.path)));
    return claim_for_window(engine, window, info);
}

Result<nlohmann::json> run_open_untitled(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<OpenUntitledRequest>(request));
    auto info = TRY(filesystem::handle_open_untitled(engine, payload.text));
    return claim_for_window(engine, window, info);
}

// The id sent names the journal to restore, while the claim uses the id and path in the info that
// comes back.
Result<nlohmann::json> run_recover(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<RecoverRequest>(request));
    auto info = TRY(filesystem::handle_recover(engine, payload.id));
    return claim_for_window(engine, window, info);
}

Result<nlohmann::json> run_chunk(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<ChunkRequest>(request));
    return write_chunk(TRY(filesystem::handle_chunk(engine, payload.id, payload.from, payload.length)));
}

Result<nlohmann::json> run_edit(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<EditRequest>(request));
    // Pending changes leave here before `handle_edit`, which would make them part of the text.
    // Authorship sent along with them is not used.
    if (payload.pending)
        return write_document_info(TRY(filesystem::handle_pending_edit(engine, payload.id, payload.revision, payload.changes)));
    auto info = TRY(filesystem::handle_edit(engine, payload.id, payload.revision, payload.changes, payload.authorship));
    return write_document_info(info);
}

Result<nlohmann::json> run_authorship(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<AuthorshipRequest>(request));
    return write_authorship(TRY(filesystem::handle_authorship(engine, payload.id)));
}

// Unlike opening, saving hands the window's name to the handler itself, and no claim follows here.
Result<nlohmann::json> run_save(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<SaveRequest>(request));
    return write_document_info(TRY(filesystem::handle_save(engine, window, payload.id, path_text(payload.path))));
}

Result<nlohmann::json> run_rename(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<RenameRequest>(request));
    return write_document_info(TRY(filesystem::handle_rename(engine, payload.id, payload.name)));
}

// A closed document has no info left to send, so success is answered with JSON null.
Result<nlohmann::json> run_close(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<CloseRequest>(request));
    TRY(filesystem::handle_close(engine, payload.id, payload.discard));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_outline(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<OutlineRequest>(request));
    auto [text, revision] = TRY(copy_document_text(engine, payload.id));
    // Compared after the copy, so the test is about the very text to be outlined. A request for
    // revision 7 is refused when the copy is at 8.
    if (revision != payload.revision)
        return fail(Error::revision());
    // The limit counts bytes, and a text of exactly that size passes. The size in the message is
    // written out by hand, so it has to change together with the constant.
    if (text.byte_length() > markdown::outline_text_limit)
        return fail(Error::localized(LocalizedMessage("backend.limit")
                                         .message_with_label("subject", "ui.outline")
                                         .message_with_str("limit", "10 MiB")));
    return markdown::write_outline(TRY(markdown::handle_outline(text.to_string(), revision)));
}

// No revision is compared, so only the text half of the copied pair is used.
Result<nlohmann::json> run_markdown_ast(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<MarkdownAstRequest>(request));
    auto copy = TRY(copy_document_text(engine, payload.id));
    // Checked on the rope, before `to_string` builds the whole text as one string. The subject is
    // given as plain text, where the outline's message names a label.
    if (copy.first.byte_length() > markdown::markdown_ast_text_limit)
        return fail(Error::localized(LocalizedMessage("backend.limit")
                                         .message_with_str("subject", "Markdown AST")
                                         .message_with_str("limit", "1 MiB")));
    return markdown::markdown_ast_reply(copy.first.to_string());
}

// A journal that another window holds, open or named by one of its tabs, is that
// window's to show: offered here too, restoring it would take the document from it.
Result<nlohmann::json> run_recoveries(const RequestPayload&, Engine& engine, const std::string& window)
{
    // The inner TRY answers an engine without a database before any listing is tried.
    auto recoveries = TRY(database::list_recoveries(*TRY(engine_database(engine))));
    engine.session.with([&](const session::SessionState& state) {
        // Passing the asking window keeps its own journals in the list. Of journals a and b, with
        // b held by a second window, this window is offered only a.
        std::erase_if(recoveries, [&](const auto& recovery) { return session::recovery_held_elsewhere(state, recovery.id, window); });
    });
    return write_recoveries(std::move(recoveries));
}

}
