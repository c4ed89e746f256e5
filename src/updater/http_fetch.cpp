/*
 * Fetches over HTTP with libcurl, either a small text into memory or a package into an open file.
 * Both entry points fill a Transfer and hand it to run_transfer, which sets up the handle and
 * blocks until the transfer ends. Meanwhile curl calls back: take_body checks and stores each
 * piece, and watch_stop looks at the caller's flag. A callback can only tell curl to abort, so
 * take_body leaves its reason in the Transfer, and run_transfer turns it into an error afterwards.
 */
#include "updater/http_fetch.h"

#include <cerrno>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <unistd.h>

#include "net/url.h"
#include "updater/manifest.h"

namespace kavelu::updater {

namespace {

constexpr std::uint64_t ProgressPiece = 256 * 1024;
constexpr auto ProgressInterval = std::chrono::milliseconds(100);
constexpr long ConnectTimeoutMs = 30000;
// A download that moves less than a byte a second for a minute has stalled.
constexpr long StallSeconds = 60;

struct CurlHandleDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

// Global set-up must not run twice at once, so call_once lets the first transfer do it while
// others wait.
void start_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one transfer's callbacks share.
struct Transfer {
    CURL* handle { nullptr };
    const std::atomic<bool>* stop { nullptr };
    std::uint64_t limit { 0 };
    std::uint64_t received { 0 };
    bool refused_status { false };
    bool over_limit { false };
    std::optional<std::string> write_failure;
    // Text bodies.
    std::string* text { nullptr };
    // File bodies.
    int fd { -1 };
    const DownloadEvents* events { nullptr };
    bool started { false };
    std::uint64_t unreported { 0 };
    std::chrono::steady_clock::time_point reported_at {};
};

long status_of(CURL* handle)
{
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

void report_progress(Transfer& transfer, bool last)
{
    if (!transfer.events || transfer.unreported == 0)
        return;
    auto now = std::chrono::steady_clock::now();
    // Bytes are held back only while both thresholds are unmet. With 16 KiB pieces arriving
    // quickly, the sixteenth reaches 256 KiB and is reported.
    if (!last && transfer.unreported < ProgressPiece && now - transfer.reported_at < ProgressInterval)
        return;
    if (transfer.events->progress)
        transfer.events->progress(transfer.unreported);
    transfer.unreported = 0;
    transfer.reported_at = now;
}

void announce_start(Transfer& transfer)
{
    if (transfer.started || !transfer.events)
        return;
    transfer.started = true;
    transfer.reported_at = std::chrono::steady_clock::now();
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // curl gives -1 for an unknown length; a length of zero is passed on as none too.
    if (transfer.events->started)
        transfer.events->started(length > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
}

bool write_all(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        ssize_t wrote = ::write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// Returning less than was given makes curl end the transfer, so each refusal sets its mark and
// returns 0.
std::size_t take_body(char* bytes, std::size_t size, std::size_t count, void* data)
{
    auto& transfer = *static_cast<Transfer*>(data);
    std::size_t length = size * count;
    long status = status_of(transfer.handle);
    // An error page is no body of ours: nothing of it is kept.
    if (status < 200 || status > 299) {
        transfer.refused_status = true;
        return 0;
    }
    // Checked before storing, so the piece that would pass the limit is not kept at all: with a
    // limit of 100 and 90 received, 10 more pass and 20 are refused.
    if (transfer.received + length > transfer.limit) {
        transfer.over_limit = true;
        return 0;
    }
    transfer.received += length;
    if (transfer.text) {
        transfer.text->append(bytes, length);
        return length;
    }
    announce_start(transfer);
    if (!write_all(transfer.fd, bytes, length)) {
        transfer.write_failure = io_error_text(errno);
        return 0;
    }
    transfer.unreported += length;
    report_progress(transfer, false);
    return length;
}

int watch_stop(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(data);
    // A non-zero answer aborts the transfer. curl also calls this while no data arrives, so a stop
    // does not wait for the next piece.
    return transfer.stop->load() ? 1 : 0;
}

std::size_t lose_header(char*, std::size_t size, std::size_t count, void*)
{
    // Every byte must be claimed as handled; a smaller number would end the transfer with an
    // error.
    return size * count;
}

Result<void> run_transfer(const std::string& url_text, Transfer& transfer, std::optional<std::chrono::milliseconds> timeout)
{
    if (!is_fetchable_url(url_text))
        return fail(Error::invalid("the update address is neither https nor loopback http: " + url_text));
    auto url = net::parse_url(url_text);
    start_curl_once();
    CurlHandle easy(curl_easy_init());
    if (!easy)
        return fail(Error::io("the HTTP client could not be made"));
    CURL* handle = easy.get();
    transfer.handle = handle;
    std::string normal = url->text();
    curl_easy_setopt(handle, CURLOPT_URL, normal.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Error statuses are left to take_body and to the check after the transfer, which can report
    // the number.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    // Bounds the whole transfer. A download passes none, so only the connect and stall limits
    // apply to it.
    if (timeout)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout->count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, StallSeconds);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, lose_header);
    // Progress calls are off by default, and without them curl would not call watch_stop.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watch_stop);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Kavelu updater");
    // "*" matches every host, so a loopback address is reached directly even when the environment
    // names a proxy.
    if (url->scheme == "http")
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");

    CURLcode code = curl_easy_perform(handle);
    long status = status_of(handle);
    // The order matters: an abort by a callback also gives an error code, so the recorded reasons
    // are looked at before curl's own text.
    if (transfer.stop->load())
        return fail(Error::io("the update was stopped"));
    // The second half catches a bad status that came without a body, when take_body never ran.
    if (transfer.refused_status || (code == CURLE_OK && (status < 200 || status > 299)))
        return fail(Error::io("the update server answered with status code " + std::to_string(status)));
    if (transfer.over_limit && transfer.text)
        return fail(Error::invalid("the update server's answer is not valid release JSON: it is larger than "
                                   + std::to_string(transfer.limit) + " bytes"));
    if (transfer.over_limit)
        return fail(Error::invalid("the package is larger than " + std::to_string(transfer.limit) + " bytes"));
    if (transfer.write_failure)
        return fail(Error::io("the download could not be written: " + *transfer.write_failure));
    if (code != CURLE_OK)
        return fail(Error::io(curl_easy_strerror(code)));
    // An empty body never reached take_body, so the start is announced here; otherwise this call
    // does nothing. Then the bytes still held back under both thresholds are reported.
    announce_start(transfer);
    report_progress(transfer, true);
    return {};
}

}

Result<std::string> fetch_text(const std::string& url, std::chrono::milliseconds timeout, std::size_t limit,
                               const std::atomic<bool>& stop)
{
    std::string body;
    Transfer transfer;
    transfer.stop = &stop;
    transfer.limit = limit;
    transfer.text = &body;
    TRY(run_transfer(url, transfer, timeout));
    return body;
}

Result<std::uint64_t> download_to_file(const std::string& url, int fd, std::uint64_t limit, const DownloadEvents& events,
                                       const std::atomic<bool>& stop)
{
    Transfer transfer;
    transfer.stop = &stop;
    transfer.limit = limit;
    transfer.fd = fd;
    transfer.events = &events;
    TRY(run_transfer(url, transfer, std::nullopt));
    return transfer.received;
}

}
