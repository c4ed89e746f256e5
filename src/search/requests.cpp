#include "search/requests.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/payload.h"
#include "base/record.h"
#include "documents/open_documents.h"
#include "engine.h"
#include "records/edit_record_traits.h"
#include "search/document_search.h"

namespace kavelu::search {

namespace {

struct TextSearchRequest {
    std::string id;
    /// The revision the segments were taken from.
    std::uint64_t revision = 0;
    std::vector<records::TextSegment> segments;
    records::Query query;
    /// None asks for the matches alone; a text (the empty one too) also for the changes.
    std::optional<std::string> replacement;
};
struct FileSearchRequest {
    std::string id;
    records::Query query;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::optional<std::string> replacement;
};
struct CancelSearchRequest {
    /// The id the caller gave the search command.
    std::string id;
};

}

}

namespace kavelu::records {

template<> struct RecordTraits<search::TextSearchRequest> {
    using R = search::TextSearchRequest;
    static constexpr std::string_view name = "variant Request::TextSearch";
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id),
        required("revision", &R::revision),
        required("segments", &R::segments),
        required("query", &R::query),
        optional("replacement", &R::replacement));
};
template<> struct RecordTraits<search::FileSearchRequest> {
    using R = search::FileSearchRequest;
    static constexpr std::string_view name = "variant Request::FileSearch";
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id),
        required("query", &R::query),
        required<Usize>("from", &R::from),
        required<Usize>("to", &R::to),
        optional("replacement", &R::replacement));
};
template<> struct RecordTraits<search::CancelSearchRequest> {
    using R = search::CancelSearchRequest;
    static constexpr std::string_view name = "variant Request::CancelSearch";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};

}

namespace kavelu::search {

PayloadVerdict check_text_search(const RequestPayload& request)
{
    return check_payload_as<TextSearchRequest>(request);
}

PayloadVerdict check_file_search(const RequestPayload& request)
{
    return check_payload_as<FileSearchRequest>(request);
}

PayloadVerdict check_cancel_search(const RequestPayload& request)
{
    return check_payload_as<CancelSearchRequest>(request);
}

// The revision is checked first and the document's text is not read: only the segments
// the writing view sent are searched, without the document's lock.
Result<nlohmann::json> run_text_search(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<TextSearchRequest>(request));
    auto handle = TRY(filesystem::find_document(engine, payload.id));
    std::uint64_t revision = 0;
    {
        std::lock_guard guard(handle->lock);
        revision = handle->document.revision;
    }
    if (revision != payload.revision)
        return fail(Error::revision());
    return write_search_plan(
        TRY(handle_text_search(payload.revision, payload.segments, payload.query, payload.replacement)));
}

// Searches a snapshot of the text, taken under the lock; edits meanwhile show in the
// answer's older revision.
Result<nlohmann::json> run_file_search(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<FileSearchRequest>(request));
    auto handle = TRY(filesystem::find_document(engine, payload.id));
    std::optional<text::Rope> snapshot;
    std::uint64_t revision = 0;
    {
        std::lock_guard guard(handle->lock);
        snapshot = handle->document.text;
        revision = handle->document.revision;
    }
    return write_search_plan(TRY(handle_file_search(*snapshot, revision, payload.query, payload.from, payload.to,
                                                    payload.replacement)));
}

// Raises the stop flag of the running search with that id; the search ends on its
// own. An id that names no running search changes nothing.
Result<nlohmann::json> run_cancel_search(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<CancelSearchRequest>(request));
    engine.searches.with([&](auto& searches) {
        if (auto found = searches.find(payload.id); found != searches.end())
            found->second->store(true);
    });
    return nlohmann::json(nullptr);
}

}
