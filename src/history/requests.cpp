/*
 * Connects history requests to the handlers and writes their results as JSON. Each request struct
 * has a RecordTraits entry that names its fields, and both the check functions and the run
 * functions work from that entry. A run function decodes the payload, calls one handler and writes
 * what it returns; TRY ends it early with the error of whichever step failed. No state is kept
 * here: the engine is only passed on, and limits on values are left to the handlers.
 */
#include "history/requests.h"

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/payload.h"
#include "base/record.h"
#include "base/utf8.h"
#include "history/block_compare.h"
#include "history/handlers.h"

namespace kavelu::history {

namespace {

struct HistoryListRequest {
    std::string id;
};
struct HistoryTextRequest {
    std::int64_t version = 0;
};
struct HistoryCompareRequest {
    std::string id;
    std::int64_t version = 0;
};
struct HistoryRestoreRequest {
    std::string id;
    std::int64_t version = 0;
};
struct HistoryRestoreBlockRequest {
    std::string id;
    std::int64_t version = 0;
    /// The block's position in a fresh comparison of the same document and version.
    std::uint64_t block = 0;
};
struct HistoryNameRequest {
    std::int64_t version = 0;
    /// None takes the name away.
    std::optional<std::string> name;
};
struct HistoryForgetRequest {
    std::string id;
};
struct HistorySealRequest {
    std::string id;
    /// "ai:" and an action's id when an AI action has just changed the text.
    std::optional<std::string> cause;
};

}

}

namespace kavelu::records {

// The specializations belong to kavelu::records, so the history namespace is closed and reopened
// around them. They must stand before the check and run functions, because a template has to be
// specialized before its first use would instantiate it. The request structs are reachable from
// here although unnamed-namespace members, as this is the same translation unit.
template<> struct RecordTraits<history::HistoryListRequest> {
    using R = history::HistoryListRequest;
    static constexpr std::string_view name = "variant Request::HistoryList";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<history::HistoryTextRequest> {
    using R = history::HistoryTextRequest;
    static constexpr std::string_view name = "variant Request::HistoryText";
    static constexpr auto fields = std::make_tuple(required("version", &R::version));
};
template<> struct RecordTraits<history::HistoryCompareRequest> {
    using R = history::HistoryCompareRequest;
    static constexpr std::string_view name = "variant Request::HistoryCompare";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("version", &R::version));
};
template<> struct RecordTraits<history::HistoryRestoreRequest> {
    using R = history::HistoryRestoreRequest;
    static constexpr std::string_view name = "variant Request::HistoryRestore";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("version", &R::version));
};
template<> struct RecordTraits<history::HistoryRestoreBlockRequest> {
    using R = history::HistoryRestoreBlockRequest;
    static constexpr std::string_view name = "variant Request::HistoryRestoreBlock";
    // Only `block` names the type it is read as. Whether it lies within the comparison is decided
    // in history_restore_block, where the number of blocks is first known.
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("version", &R::version), required<Usize>("block", &R::block));
};
template<> struct RecordTraits<history::HistoryNameRequest> {
    using R = history::HistoryNameRequest;
    static constexpr std::string_view name = "variant Request::HistoryName";
    // `name` is not required, and its member starts as none, the value that makes history_name
    // clear the stored name.
    static constexpr auto fields = std::make_tuple(required("version", &R::version), defaulted("name", &R::name));
};
template<> struct RecordTraits<history::HistoryForgetRequest> {
    using R = history::HistoryForgetRequest;
    static constexpr std::string_view name = "variant Request::HistoryForget";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<history::HistorySealRequest> {
    using R = history::HistorySealRequest;
    static constexpr std::string_view name = "variant Request::HistorySeal";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), defaulted("cause", &R::cause));
};

}

namespace kavelu::history {

// Like the other checks, this gets no engine, so it judges the payload alone; an unknown document
// shows only when the request runs.
PayloadVerdict check_history_list(const RequestPayload& request)
{
    return check_payload_as<HistoryListRequest>(request);
}

PayloadVerdict check_history_text(const RequestPayload& request)
{
    return check_payload_as<HistoryTextRequest>(request);
}

// Covers both run_history_compare and run_history_compare_text, which decode the same struct.
PayloadVerdict check_history_compare(const RequestPayload& request)
{
    return check_payload_as<HistoryCompareRequest>(request);
}

PayloadVerdict check_history_restore(const RequestPayload& request)
{
    return check_payload_as<HistoryRestoreRequest>(request);
}

PayloadVerdict check_history_restore_block(const RequestPayload& request)
{
    return check_payload_as<HistoryRestoreBlockRequest>(request);
}

// The traits carry no length or character rule, so a name that is too long passes the fields
// listed here and is refused by history_name.
PayloadVerdict check_history_name(const RequestPayload& request)
{
    return check_payload_as<HistoryNameRequest>(request);
}

PayloadVerdict check_history_forget(const RequestPayload& request)
{
    return check_payload_as<HistoryForgetRequest>(request);
}

PayloadVerdict check_history_seal(const RequestPayload& request)
{
    return check_payload_as<HistorySealRequest>(request);
}

// Cause and name go through utf8_lossy because nlohmann's dump throws on ill-formed UTF-8 by
// default, so one bad row could fail a whole list. A version without a name still has the key,
// with null as its value.
nlohmann::json write_version(const Version& version)
{
    // Stored texts are shown as well as they read, even from a damaged row.
    return {
        { "id", version.id },
        { "at", version.at },
        { "firstAt", version.first_at },
        { "cause", text::utf8_lossy(version.cause) },
        { "name", version.name ? nlohmann::json(text::utf8_lossy(*version.name)) : nlohmann::json(nullptr) },
        { "chars", version.chars },
        { "added", version.added },
        { "removed", version.removed },
        { "sealed", version.sealed },
    };
}

// Starting from array() makes an empty history come out as []; a default JSON value would be null.
nlohmann::json write_versions(const std::vector<Version>& versions)
{
    auto list = nlohmann::json::array();
    for (const auto& version : versions)
        list.push_back(write_version(version));
    return list;
}

// A restore that needs no edit still has all three keys, for example revision 7, change null and
// authorship []. With an edit, change holds from, to and insert, the offsets being those of the
// document at that revision.
nlohmann::json write_restored(const Restored& restored)
{
    auto authorship = nlohmann::json::array();
    for (const auto& span : restored.authorship)
        authorship.push_back({ { "from", span.from }, { "to", span.to }, { "at", span.at } });
    nlohmann::json change = nullptr;
    // The insert is written without a lossy pass: history_restore fills it with a version's text,
    // which was checked as UTF-8 when it was read.
    if (restored.change)
        change = { { "from", restored.change->from }, { "to", restored.change->to }, { "insert", restored.change->insert } };
    return { { "revision", restored.revision }, { "change", std::move(change) }, { "authorship", std::move(authorship) } };
}

nlohmann::json write_history_stats(const database::HistoryStats& stats)
{
    return { { "files", stats.files }, { "versions", stats.versions }, { "bytes", stats.bytes } };
}

Result<nlohmann::json> run_history_list(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<HistoryListRequest>(request));
    return write_versions(TRY(history_list(engine, payload.id)));
}

Result<nlohmann::json> run_history_text(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<HistoryTextRequest>(request));
    return nlohmann::json(TRY(history_text(engine, payload.version)));
}

Result<nlohmann::json> run_history_compare(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<HistoryCompareRequest>(request));
    // The shared pointer is a temporary that lives until the writer returns, so the comparison
    // stays valid even if another request replaces the cache entry. The document's lock is already
    // released by then, so writing a long reply does not hold up the editor.
    return write_comparison(*TRY(history_compare(engine, payload.id, payload.version)));
}

Result<std::string> run_history_compare_text(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<HistoryCompareRequest>(request));
    // The string returned is already JSON text, not a value still to be quoted. It comes from the
    // same cached comparison as the tree form.
    return write_comparison_text(*TRY(history_compare(engine, payload.id, payload.version)));
}

Result<nlohmann::json> run_history_restore(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<HistoryRestoreRequest>(request));
    return write_restored(TRY(history_restore(engine, payload.id, payload.version)));
}

Result<nlohmann::json> run_history_restore_block(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<HistoryRestoreBlockRequest>(request));
    // The block number is passed on unchecked; past the end, or on a block with nothing to put
    // back, the handler returns an error and no change is written.
    return write_restored(TRY(history_restore_block(engine, payload.id, payload.version, payload.block)));
}

Result<nlohmann::json> run_history_name(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<HistoryNameRequest>(request));
    // The reply is the row as loaded after the update, so a name sent as "  Draft  " comes back as
    // "Draft".
    return write_version(TRY(history_name(engine, payload.version, payload.name)));
}

Result<nlohmann::json> run_history_forget(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<HistoryForgetRequest>(request));
    // An untitled document has no stored history, which the handler treats as success, so the
    // reply is null there too.
    TRY(history_forget(engine, payload.id));
    return nlohmann::json(nullptr);
}

// Takes no document id, since it clears the history of all files, and leaves the payload unread.
Result<nlohmann::json> run_history_clear(const RequestPayload&, Engine& engine, const std::string&)
{
    TRY(history_clear_all(engine));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_history_stats(const RequestPayload&, Engine& engine, const std::string&)
{
    return write_history_stats(TRY(history_totals(engine)));
}

Result<nlohmann::json> run_history_seal(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<HistorySealRequest>(request));
    // The reply is null whether or not a cause was given; a cause over the limit or with control
    // characters fails before the document is looked up.
    TRY(history_seal(engine, payload.id, payload.cause));
    return nlohmann::json(nullptr);
}

}
