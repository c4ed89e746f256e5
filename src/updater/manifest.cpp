/*
 * Turns the update server's JSON answer into a decision about this build. read_manifest parses the
 * text through the RecordTraits tables, and release_for then takes the parsed manifest, compares
 * its version with the running one, picks the platform's entry and checks its address and
 * signature text. Having nothing to offer is an empty optional, while an unusable entry is an
 * error. The signature is only parsed here; it is checked against the package after the download.
 */
#include "updater/manifest.h"

#include <tuple>

#include "base/ascii.h"
#include "base/record.h"
#include "net/url.h"

namespace kavelu::records {

// Both fields are marked required because release_for has no fallback for a missing address or
// signature.
template<> struct RecordTraits<updater::PlatformRelease> {
    using R = updater::PlatformRelease;
    static constexpr std::string_view name = "PlatformRelease";
    static constexpr auto fields = std::make_tuple(required("url", &R::url), required("signature", &R::signature));
};

template<> struct RecordTraits<updater::ReleaseManifest> {
    using R = updater::ReleaseManifest;
    static constexpr std::string_view name = "ReleaseManifest";
    // The version and platforms decide what release_for returns, so they are required; the two
    // defaulted fields are only passed on to the FoundRelease.
    static constexpr auto fields = std::make_tuple(
        required("version", &R::version),
        defaulted("notes", &R::notes),
        defaulted("pub_date", &R::pub_date),
        required("platforms", &R::platforms));
};

}

namespace kavelu::updater {

namespace {

// The words "invalid value" are promised in manifest.h, so keep them when rewording the message.
Error unusable_entry(std::string_view what)
{
    return Error::invalid("the release manifest holds an invalid value: " + std::string(what));
}

bool is_loopback_host(std::string_view host)
{
    if (ascii_lower(host) == "localhost" || host == "[::1]")
        return true;
    // The URL parser gives IPv4 hosts in dotted decimal.
    return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view Blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(Blanks);
    // Blank text has to leave here, since substr would throw on npos. Otherwise "  1.4.0\n" gives
    // first 2 and last 6, so 6 - 2 + 1 = 5 characters are kept.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

}

std::string_view platform_key()
{
#if defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-x86_64";
#endif
}

bool is_fetchable_url(std::string_view text)
{
    auto url = net::parse_url(text);
    // An address carrying a user name or password is refused whatever its scheme, as is one
    // without a host.
    if (!url || !url->host || url->host->empty() || !url->username.empty() || !url->password.empty())
        return false;
    if (url->scheme == "https")
        return true;
    return url->scheme == "http" && is_loopback_host(*url->host);
}

Result<ReleaseManifest> read_manifest(std::string_view text)
{
    auto manifest = records::read_text<ReleaseManifest>(text);
    if (!manifest)
        return fail(Error::invalid("the update server's answer is not valid release JSON: " + manifest.error().text()));
    return std::move(*manifest);
}

Result<std::optional<FoundRelease>> release_for(const ReleaseManifest& manifest, const SemanticVersion& running,
                                                std::string_view platform)
{
    auto version = parse_version(trimmed(manifest.version));
    if (!version)
        return fail(unusable_entry("the version is no semantic version"));
    // This comes before the entry is looked at, so a faulty entry in a manifest that is not newer
    // raises no error. An equal version also ends here.
    if (!(*version > running))
        return std::optional<FoundRelease> {};
    auto entry = manifest.platforms.find(std::string(platform));
    if (entry == manifest.platforms.end())
        return std::optional<FoundRelease> {};
    const PlatformRelease& release = entry->second;
    auto url = net::parse_url(trimmed(release.url));
    // The check runs on the parser's own text of the address, the same string that goes into
    // FoundRelease, so the address checked is the one fetched.
    if (!url || !is_fetchable_url(url->text()))
        return fail(unusable_entry("the url is neither an https address nor a loopback http one"));
    // The case is ignored here, but package_file_name accepts only a lower-case ".deb", so a
    // package ending in ".DEB" is saved under the fallback name.
    if (!ascii_lower(url->path).ends_with(".deb"))
        return fail(unusable_entry("the url names no .deb package"));
    auto signature = parse_minisign_signature(release.signature);
    if (!signature)
        return fail(unusable_entry(signature.error().text()));
    FoundRelease found { std::move(*version), std::string(trimmed(manifest.notes)), manifest.pub_date, url->text(), std::move(*signature) };
    return std::optional<FoundRelease>(std::move(found));
}

}
