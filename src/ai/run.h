#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "ai/credentials.h"
#include "ai/http_client.h"
#include "ai/providers/adapter.h"
#include "ai/providers/providers.h"
#include "base/result.h"
#include "records/ai_records.h"

namespace kavelu::ai {

/// Splits a streamed reply body into server-sent events, one byte at a time, so that
/// the result never depends on how the body was cut into pieces. Only "data:" lines
/// count; a line ends at a line feed, one carriage return before it is dropped, and an
/// empty line ends the event. Each event's data (its data lines joined by line feeds)
/// is checked as UTF-8 and handed to the sink. Memory stays bounded: the current line
/// and event data together, and the body as a whole, have limits.
class EventFramer {
public:
    /// Called with the data of each event that had at least one data line.
    using Sink = std::function<Result<void>(std::string_view data)>;

    static constexpr std::uint64_t BodyLimit = 8u << 20;
    static constexpr std::size_t EventLimit = 1u << 20;

    explicit EventFramer(Sink sink) : m_sink(std::move(sink)) {}

    /// Frames one piece of the body. A failure (a limit, bad UTF-8, or the sink's own
    /// error) ends the stream: nothing more may be fed after it.
    Result<void> feed(std::string_view piece);

    std::uint64_t body_count() const { return m_body_count; }

private:
    Result<void> end_line();
    Result<void> end_event();

    Sink m_sink;
    std::uint64_t m_body_count = 0;
    std::string m_line;
    std::string m_data;
};

/// "backend.limit" with the values `subject` and `limit`.
Error ai_limit_error(std::string_view subject, std::string_view limit);

/// The system prompt of every run.
extern const std::string_view AiSystemPrompt;

/// The three operations of one provider protocol.
struct ProviderAdapter {
    Result<AiRequest> (*build_request)(const BuiltinProvider&, const net::Url&, std::string_view model,
                                       const AiRequestOptions&, std::optional<std::string_view> key);
    Result<ProviderEvent> (*parse_event)(std::string_view data);
    Error (*classify_error)(const BuiltinProvider&, std::uint16_t status, std::string_view body);
};
/// The adapter of a protocol; null for one not spoken.
const ProviderAdapter* adapter_for(ProviderKind kind);

/// The answer of a run, appended to by the run and read by whoever polls it.
struct RunAnswer {
    std::mutex mutex;
    std::string text;
};

/// What reads a reply's body once its status is known.
class ReplyReader {
public:
    /// False to close a 2xx reply as soon as its head has come.
    virtual bool wants_body() const { return true; }
    /// One piece of a 2xx body; false stops reading.
    virtual Result<bool> piece(std::string_view bytes) = 0;

protected:
    ~ReplyReader() = default;
};

/// Sends one request for `settings` and hands a 2xx reply's body to `reader`; any
/// other status becomes the adapter's error, from at most a little over 64 KiB of its
/// body. Ends `Cancelled` when the waker says so, before or while under way.
Result<StreamEnd> open_ai_stream(const records::AiConfig& settings, const AiSecrets& secrets,
                                 const AiRequestOptions& options, const ClientTimeouts& timeouts, ReplyReader& reader,
                                 StreamWaker& waker);

enum class RunEnd { Done, Cancelled };

/// One whole run: streams the answer to `user` into `answer` until the provider says
/// it is complete, something fails, or the waker cancels. Text appended before a
/// failure stays.
Result<RunEnd> run_ai_task(const records::AiConfig& settings, const AiSecrets& secrets, std::string_view user,
                           StreamWaker& waker, RunAnswer& answer);

}
