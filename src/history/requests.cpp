#include "history/requests.h"

#include <cstdint>
#include <optional>
#include <string>

#include "base/payload.h"
#include "base/record.h"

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
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("version", &R::version), required<Usize>("block", &R::block));
};
template<> struct RecordTraits<history::HistoryNameRequest> {
    using R = history::HistoryNameRequest;
    static constexpr std::string_view name = "variant Request::HistoryName";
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

PayloadVerdict check_history_list(const RequestPayload& request)
{
    return check_payload_as<HistoryListRequest>(request);
}

PayloadVerdict check_history_text(const RequestPayload& request)
{
    return check_payload_as<HistoryTextRequest>(request);
}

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

}
