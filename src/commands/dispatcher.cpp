/*
 * Checks request payloads and runs engine requests, in two separate passes that both ask one group
 * of kinds after another. An empty optional from a group means that it does not know the kind; a
 * filled one ends the search, whether it holds success or an error. Before running anything,
 * dispatch_engine_request refuses certain kinds when another window owns the document. The run_
 * helpers decode the payload into its record, call a handler and write the result as JSON, with
 * TRY returning the first error to the caller.
 */
#include "commands/dispatcher.h"

#include <array>
#include <algorithm>

#include "commands/ai_payloads.h"
#include "commands/asset_payloads.h"
#include "commands/conversion_payloads.h"
#include "commands/default_app_dispatch.h"
#include "commands/disk_payloads.h"
#include "commands/document_payloads.h"
#include "commands/document_replies.h"
#include "commands/files_dispatch.h"
#include "commands/history_payloads.h"
#include "commands/payload_check.h"
#include "commands/publish_payloads.h"
#include "commands/recent_dispatch.h"
#include "commands/recent_payloads.h"
#include "commands/screenshot_payloads.h"
#include "commands/search_dispatch.h"
#include "commands/search_payloads.h"
#include "commands/settings_dispatch.h"
#include "commands/settings_payloads.h"
#include "commands/watch_dispatch.h"
#include "commands/window_dispatch.h"
#include "database/recovery_store.h"
#include "filesystem/document_handlers.h"
#include "filesystem/document_rename.h"
#include "filesystem/open_documents.h"
#include "markdown/markdown_ast.h"
#include "markdown/outline.h"

namespace kavelu::commands {

namespace {

// Kinds that are refused when another window owns the document. Chunk, Outline and MarkdownAst are
// not listed, so a window can read a document through them without owning it. A new kind that
// needs the test has to be added here, since nothing else turns it on.
constexpr std::array OwnershipKinds {
    RequestKind::PrepareDisk, RequestKind::AdoptDisk, RequestKind::KeepMine, RequestKind::AssetImport,
    RequestKind::PrepareAssets, RequestKind::Edit, RequestKind::Authorship, RequestKind::Save,
    RequestKind::Rename, RequestKind::Close, RequestKind::HistoryList, RequestKind::HistoryCompare,
    RequestKind::HistoryRestore, RequestKind::HistoryRestoreBlock, RequestKind::HistoryForget,
    RequestKind::HistorySeal,
};

// The answer of last resort, for a kind that no group and no case took.
Error not_built_yet(RequestKind kind)
{
    return Error::invalid("the request kind `" + std::string(request_kind_name(kind)) + "` is not handled yet");
}

// native() hands on the path's own characters without conversion. It fits a std::string only where
// paths are made of char, as on POSIX systems. A missing path stays nullopt and does not become an
// empty string.
std::optional<std::string> path_text(const std::optional<std::filesystem::path>& path)
{
    if (!path)
        return std::nullopt;
    return path->native();
}

// The claim of a document a request brought in, made after its handler returned.
Result<nlohmann::json> claim_for_window(Engine& engine, const std::string& label, const filesystem::DocumentInfo& info)
{
    // A failed claim is returned in place of the document info, so the window is not handed a
    // document it could not claim.
    TRY(engine.session.with([&](session::SessionState& state) {
        return session::claim_document(state, info.id, label, info.path);
    }));
    return write_document_info(info);
}

Result<nlohmann::json> run_open(const Request& request, Engine& engine, const std::string& label)
{
    auto payload = TRY(payload_of<OpenRequest>(request));
    auto info = TRY(filesystem::handle_open(engine, path_text(payload.path)));
    return claim_for_window(engine, label, info);
}

Result<nlohmann::json> run_open_untitled(const Request& request, Engine& engine, const std::string& label)
{
    auto payload = TRY(payload_of<OpenUntitledRequest>(request));
    auto info = TRY(filesystem::handle_open_untitled(engine, payload.text));
    return claim_for_window(engine, label, info);
}

// The id in the payload only finds the recovery; the claim uses the id and path in the info that
// the handler returns.
Result<nlohmann::json> run_recover(const Request& request, Engine& engine, const std::string& label)
{
    auto payload = TRY(payload_of<RecoverRequest>(request));
    auto info = TRY(filesystem::handle_recover(engine, payload.id));
    return claim_for_window(engine, label, info);
}

Result<nlohmann::json> run_chunk(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<ChunkRequest>(request));
    return write_chunk(TRY(filesystem::handle_chunk(engine, payload.id, payload.from, payload.length)));
}

Result<nlohmann::json> run_edit(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<EditRequest>(request));
    auto info = TRY(filesystem::handle_edit(engine, payload.id, payload.revision, payload.changes, payload.authorship));
    return write_document_info(info);
}

Result<nlohmann::json> run_authorship(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<AuthorshipRequest>(request));
    return write_authorship(TRY(filesystem::handle_authorship(engine, payload.id)));
}

// Of the run_ helpers, only this one passes the window label into its filesystem handler; those
// that open a document use it for the claim afterwards.
Result<nlohmann::json> run_save(const Request& request, Engine& engine, const std::string& label)
{
    auto payload = TRY(payload_of<SaveRequest>(request));
    return write_document_info(TRY(filesystem::handle_save(engine, label, payload.id, path_text(payload.path))));
}

Result<nlohmann::json> run_rename(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<RenameRequest>(request));
    return write_document_info(TRY(filesystem::handle_rename(engine, payload.id, payload.name)));
}

Result<nlohmann::json> run_close(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<CloseRequest>(request));
    TRY(filesystem::handle_close(engine, payload.id, payload.discard));
    // JSON null is still a value, so the Result counts as a success with nothing to report.
    return nlohmann::json(nullptr);
}

// The document's text and revision, copied under its lock; the rope copy shares its
// nodes, so the slow work that follows runs unlocked while the writer types on.
Result<std::pair<text::Rope, std::uint64_t>> copy_document_text(Engine& engine, const std::string& id)
{
    auto handle = TRY(filesystem::find_document(engine, id));
    // Text and revision have to be read under the same lock: an edit between the two reads could
    // pair the old text with the new number. The guard is released when the function returns,
    // after the pair is built.
    std::lock_guard guard(handle->lock);
    return std::pair { handle->document.text, handle->document.revision };
}

Result<nlohmann::json> run_outline(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<OutlineRequest>(request));
    auto [text, revision] = TRY(copy_document_text(engine, payload.id));
    // The revision must match exactly. If the document is at 7, a request for 6 or 8 gets a
    // revision error instead of an outline of text it did not ask about.
    if (revision != payload.revision)
        return fail(Error::revision());
    // The size is tested on the rope, before to_string() builds one flat copy, so text over the
    // limit is not flattened. Text of exactly the limit passes. The size in the message is a
    // literal, so it has to be changed together with outline_text_limit.
    if (text.byte_length() > markdown::outline_text_limit)
        return fail(Error::localized(LocalizedMessage("backend.limit")
                                         .message_with_label("subject", "ui.outline")
                                         .message_with_str("limit", "10 MiB")));
    return markdown::write_outline(TRY(markdown::handle_outline(text.to_string(), revision)));
}

Result<nlohmann::json> run_markdown_ast(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<MarkdownAstRequest>(request));
    // The payload's revision plays no part here, unlike in run_outline: the tree describes the
    // text as it is at the moment of the copy.
    auto copy = TRY(copy_document_text(engine, payload.id));
    // As with the outline, the test comes before flattening and the size in the message is written
    // by hand, apart from the constant.
    if (copy.first.byte_length() > markdown::markdown_ast_text_limit)
        return fail(Error::localized(LocalizedMessage("backend.limit")
                                         .message_with_str("subject", "Markdown AST")
                                         .message_with_str("limit", "1 MiB")));
    return markdown::markdown_ast_reply(copy.first.to_string());
}

Result<nlohmann::json> run_recoveries(Engine& engine)
{
    // A missing database is an error, because an empty list would look as if there were nothing to
    // recover.
    if (!engine.database)
        return fail(Error::database("the database is not open"));
    return write_recoveries(TRY(database::list_recoveries(*engine.database)));
}

}

bool needs_ownership_check(RequestKind kind)
{
    return std::find(OwnershipKinds.begin(), OwnershipKinds.end(), kind) != OwnershipKinds.end();
}

// Finds the document id in the raw payload without decoding a record, so one function serves all
// the ownership kinds whatever their other fields are. A missing id gives nullopt, not an error.
std::optional<std::string> payload_document_id(const RequestPayload& payload)
{
    if (payload.form == RequestPayload::Form::Object) {
        for (const auto& [key, value] : payload.members) {
            // An id that is not a string is passed over and the search goes on; with several
            // string ids, the first one wins.
            if (key == "id" && value.is_string())
                return value.get<std::string>();
        }
        return std::nullopt;
    }
    // A payload in list form has no names, so the id is taken by position: [\"d1\", 4] gives d1,
    // and [4, \"d1\"] gives nullopt. This relies on ownership kinds having id as their first
    // field.
    if (!payload.elements.empty() && payload.elements.front().is_string())
        return payload.elements.front().get<std::string>();
    return std::nullopt;
}

// Finds the one check that knows the request's kind and returns its verdict, without running the
// request or touching the engine.
std::expected<void, DecodeFailure> check_request_payload(const Request& request)
{
    // The condition tests the outer optional, not the expected inside it. A payload that failed
    // its check therefore enters the branch as well, and its failure is what the dereference
    // returns.
    if (auto checked = check_watch_payload(request))
        return *checked;
    if (auto checked = check_window_payload(request))
        return *checked;
    if (auto verdict = check_ai_payload(request))
        return *verdict;
    if (auto verdict = check_asset_payload(request))
        return *verdict;
    if (auto verdict = check_conversion_payload(request))
        return *verdict;
    if (auto verdict = check_disk_payload(request))
        return *verdict;
    if (auto verdict = check_history_payload(request))
        return *verdict;
    if (auto verdict = check_publish_payload(request))
        return *verdict;
    if (auto verdict = check_recent_payload(request))
        return *verdict;
    if (auto verdict = check_screenshot_payload(request))
        return *verdict;
    if (auto verdict = check_search_payload(request))
        return *verdict;
    if (auto verdict = check_settings_payload(request))
        return *verdict;
    switch (request.kind) {
    case RequestKind::Open:
        return check_payload_as<OpenRequest>(request);
    case RequestKind::OpenUntitled:
        return check_payload_as<OpenUntitledRequest>(request);
    case RequestKind::Chunk:
        return check_payload_as<ChunkRequest>(request);
    case RequestKind::Edit:
        return check_payload_as<EditRequest>(request);
    case RequestKind::Authorship:
        return check_payload_as<AuthorshipRequest>(request);
    case RequestKind::Save:
        return check_payload_as<SaveRequest>(request);
    case RequestKind::Rename:
        return check_payload_as<RenameRequest>(request);
    case RequestKind::Close:
        return check_payload_as<CloseRequest>(request);
    case RequestKind::Recover:
        return check_payload_as<RecoverRequest>(request);
    case RequestKind::Outline:
        return check_payload_as<OutlineRequest>(request);
    case RequestKind::MarkdownAst:
        return check_payload_as<MarkdownAstRequest>(request);
    default:
        // Leaves the switch without an answer, so that the files group below still gets its turn.
        break;
    }
    if (auto checked = check_files_payload(request))
        return *checked;
    // A kind that no check took counts as passed, since there is no record to hold its payload to.
    return {};
}

// Tests ownership first, then offers the request to the groups and at last to the cases below. The
// order matters: a group placed above the ownership test could act on a document that another
// window owns.
Result<nlohmann::json> dispatch_engine_request(Request request, Engine& engine, const std::string& window_label)
{
    if (needs_ownership_check(request.kind)) {
        // Without a readable id there is no owner to look up, so the request goes on, and decoding
        // the payload is left to whatever handles the kind.
        if (auto id = payload_document_id(request.payload)) {
            // Only the error matters here: TRY returns it from dispatch_engine_request itself, so
            // nothing below runs when the session reports another owner.
            TRY(engine.session.with([&](session::SessionState& state) {
                return session::owner_elsewhere(state, *id, window_label);
            }));
        }
    }
    // The optional holds a Result, so a group that knows the kind but fails also ends the search,
    // and its error is returned as the reply.
    if (auto reply = dispatch_watch_request(request, engine, window_label))
        return std::move(*reply);
    if (auto reply = dispatch_window_request(request, engine, window_label))
        return std::move(*reply);
    if (auto reply = dispatch_settings_request(request, engine))
        return std::move(*reply);
    if (auto reply = dispatch_recent_request(request, engine))
        return std::move(*reply);
    if (auto reply = dispatch_default_app_request(request, engine))
        return std::move(*reply);
    if (auto reply = dispatch_search_request(request, engine))
        return std::move(*reply);
    // The kinds served by the helpers above. The window label goes only to those that claim a
    // document or save one.
    switch (request.kind) {
    case RequestKind::Open:
        return run_open(request, engine, window_label);
    case RequestKind::OpenUntitled:
        return run_open_untitled(request, engine, window_label);
    case RequestKind::Recover:
        return run_recover(request, engine, window_label);
    case RequestKind::Chunk:
        return run_chunk(request, engine);
    case RequestKind::Edit:
        return run_edit(request, engine);
    case RequestKind::Authorship:
        return run_authorship(request, engine);
    case RequestKind::Save:
        return run_save(request, engine, window_label);
    case RequestKind::Rename:
        return run_rename(request, engine);
    case RequestKind::Close:
        return run_close(request, engine);
    case RequestKind::Recoveries:
        return run_recoveries(engine);
    case RequestKind::Outline:
        return run_outline(request, engine);
    case RequestKind::MarkdownAst:
        return run_markdown_ast(request, engine);
    default:
        break;
    }
    // The files group is asked last, as in check_request_payload, so a kind with a case above
    // never reaches it.
    if (auto answered = dispatch_files_request(request, engine, window_label))
        return std::move(*answered);
    return fail(not_built_yet(request.kind));
}

}
