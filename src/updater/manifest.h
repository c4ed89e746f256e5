#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updater/minisign.h"
#include "updater/version.h"

namespace kavelu::updater {

/// One platform's installer in a release manifest.
struct PlatformRelease {
    std::string url;
    /// The minisign signature file's text, or its standard Base64.
    std::string signature;
};

/// The release manifest ("latest.json") the update service publishes.
struct ReleaseManifest {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::map<std::string, PlatformRelease> platforms;
};

/// A release newer than the running version, with what its download needs.
struct FoundRelease {
    SemanticVersion version;
    std::string notes;
    std::string date;
    std::string url;
    MinisignSignature signature;
};

/// The manifest's key of this build's platform: "linux-x86_64" or "linux-aarch64".
std::string_view platform_key();

/// Reads a manifest. Failures say "not valid release JSON" with the reader's text
/// ("missing field", "invalid type" …), so the page can tell a server that gave
/// something else from one that could not be reached.
Result<ReleaseManifest> read_manifest(std::string_view text);

/// What the manifest offers this build: none when its version is not newer than
/// `running` or it has no entry for `platform`. An entry that cannot be used (a
/// version that is no semantic version, an address that is not https or loopback
/// http, or names no .deb package, an unreadable signature) is a failure that says
/// "invalid value".
Result<std::optional<FoundRelease>> release_for(const ReleaseManifest& manifest, const SemanticVersion& running,
                                                std::string_view platform);

/// Whether an address may be fetched: https, or http to a loopback host.
bool is_fetchable_url(std::string_view url);

}
