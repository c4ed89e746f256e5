/*
 * Posts one JSON body with libcurl and answers questions about URLs and hosts. The send parses the
 * address once and uses that handle both for the transfer and for the loopback decision, so the
 * two cannot disagree about the host. The curl objects sit in owners that free them on each early
 * return, and libcurl's failures come back as text.
 */
#include "telemetry/delivery.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <arpa/inet.h>
#include <curl/curl.h>

namespace kavelu::telemetry {

namespace {

void initialise_curl()
{
    // The global set-up must come before other libcurl use; call_once makes concurrent first
    // callers wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// Owns text allocated by libcurl, which must go back through curl_free; a null pointer is fine
// there.
struct CurlText {
    char* text { nullptr };
    ~CurlText() { curl_free(text); }
};

using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<Url> parse_url(const std::string& text, std::string* failure)
{
    initialise_curl();
    Url url(curl_url());
    if (!url) {
        if (failure)
            *failure = "out of memory";
        return std::nullopt;
    }
    // The flag lets schemes parse that libcurl cannot transfer, so url_scheme can still name them;
    // the send limits itself to HTTP and HTTPS separately.
    auto code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK) {
        if (failure)
            *failure = curl_url_strerror(code);
        return std::nullopt;
    }
    return url;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part)
{
    CurlText value;
    if (curl_url_get(url, part, &value.text, 0) != CURLUE_OK || !value.text)
        return std::nullopt;
    return std::string(value.text);
}

// The body is never read: the first byte of it ends the transfer.
std::size_t refuse_body(char*, std::size_t, std::size_t, void*)
{
    return 0;
}

}

std::optional<std::string> url_scheme(const std::string& text)
{
    auto url = parse_url(text, nullptr);
    if (!url)
        return std::nullopt;
    return url_part(url->get(), CURLUPART_SCHEME);
}

bool is_loopback_host(std::string_view host)
{
    std::string lower(host);
    // Taken as unsigned char because tolower is undefined for negative values other than EOF.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "localhost")
        return true;
    // inet_pton rejects brackets: "[::1]" has five characters, and the three from index 1 give
    // "::1".
    if (lower.size() >= 2 && lower.front() == '[' && lower.back() == ']')
        lower = lower.substr(1, lower.size() - 2);
    in_addr v4 {};
    if (inet_pton(AF_INET, lower.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (inet_pton(AF_INET6, lower.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::optional<std::string> CurlTransport::send(const std::string& url_text, std::string_view body)
{
    std::string failure;
    auto url = parse_url(url_text, &failure);
    if (!url)
        return failure;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return std::string("the HTTP client could not be made");
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    if (!headers)
        return std::string("out of memory");

    CURL* handle = easy.get();
    // libcurl keeps pointers to the URL handle, the body and the header list, not copies, so all
    // three must live until the transfer returns.
    curl_easy_setopt(handle, CURLOPT_CURLU, url->get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Timeouts must not rely on signals, since deliveries run on the telemetry thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(m_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    // The view need not end in a zero byte, so the length is given explicitly.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, refuse_body);
    if (auto host = url_part(url->get(), CURLUPART_HOST); host && is_loopback_host(*host))
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");

    auto code = curl_easy_perform(handle);
    // Stays 0 when no answer head arrived.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // A 200 with a body ends in a write error because refuse_body took nothing, yet its status is
    // known, so it counts as answered. A 204 without a body ends in CURLE_OK.
    bool answered = code == CURLE_OK || (code == CURLE_WRITE_ERROR && status != 0);
    if (!answered)
        return std::string(curl_easy_strerror(code));
    if (status < 200 || status > 299)
        return "status " + std::to_string(status);
    return std::nullopt;
}

}
