// The update service's texts: a release manifest and a minisign signature (split at
// the first NUL byte). Never a crash; what a manifest offers is a newer semantic
// version at an https (or loopback http) address of a .deb under a plain file name,
// and a version written back reads as the same version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/updater.h"
#include "updater/version.h"

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

bool plain_name(std::string_view name)
{
    if (name.empty() || name.front() == '.' || name.front() == '-' || !name.ends_with(".deb"))
        return false;
    return name.find_first_of("/\\") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavelu::updater;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\0');
    std::string_view manifest_text = input.substr(0, split);
    std::string_view signature_text = split == std::string_view::npos ? std::string_view {} : input.substr(split + 1);

    if (auto version = parse_version(manifest_text)) {
        auto again = parse_version(version->text());
        require(again && *again == *version && again->text() == version->text());
    }

    static const SemanticVersion running = *parse_version("0.5.1");
    if (auto manifest = read_manifest(manifest_text)) {
        auto offered = release_for(*manifest, running, platform_key());
        if (offered && *offered) {
            const FoundRelease& found = **offered;
            require(found.version > running);
            require(is_fetchable_url(found.url));
            require(plain_name(package_file_name(found.url, found.version)));
        }
    }

    auto signature = parse_minisign_signature(signature_text);
    auto key = parse_minisign_key(signature_text);
    if (signature) {
        MinisignKey some_key;
        some_key.key_id = signature->key_id;
        // Any bytes for a key: verification must refuse, never crash.
        for (std::size_t i = 0; i < some_key.key.size(); ++i)
            some_key.key[i] = static_cast<unsigned char>(i * 13 + 1);
        std::span<const unsigned char> bytes(data, size);
        (void)verify_minisign(some_key, *signature, bytes);
    }
    (void)key;
    return 0;
}
