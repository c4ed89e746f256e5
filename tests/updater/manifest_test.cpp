// Release manifests and version order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "updater/support/release_fixture.h"
#include "support/scratch.h"
#include "updater/manifest.h"
#include "updater/update_config.h"
#include "updater/updater.h"

namespace kavelu::updater {
namespace {

// The second value is the text the parsed version gives back, or nothing where parsing must
// refuse. A leading "v" is accepted and dropped, while pre-release and build parts are kept.
// Leading zeros are refused in the core numbers and in numeric pre-release parts, and
// 18446744073709551616 is one more than 64 unsigned bits can hold.
TEST(Version, ReadsSemanticVersionsOnly)
{
    std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "0.5.1", "0.5.1" },
        { "v1.2.3", "1.2.3" },
        { "1.2.3-rc.1+build.7", "1.2.3-rc.1+build.7" },
        { "10.20.30", "10.20.30" },
        { "1.2", std::nullopt },
        { "1.2.3.4", std::nullopt },
        { "01.2.3", std::nullopt },
        { "1.2.3-01", std::nullopt },
        { "1.2.3-", std::nullopt },
        { "1.2.3-a..b", std::nullopt },
        { "1.2.3+", std::nullopt },
        { " 1.2.3", std::nullopt },
        { "1.2.x", std::nullopt },
        { "18446744073709551616.0.0", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, normal] : cases) {
        auto version = parse_version(text);
        // Asserting that both sides agree is what makes reading the expected text below valid.
        ASSERT_EQ(version.has_value(), normal.has_value()) << text;
        if (version) {
            EXPECT_EQ(version->text(), *normal);
        }
    }
}

// Neighbours in the list pin down the rules one by one: numbers compare as numbers, so beta.2 is
// below beta.11 and 0.6.0 below 0.10.0; a numeric part is below a word, so alpha.1 is below
// alpha.beta; a pre-release is below its release. A new entry has to go at its sorted place.
TEST(Version, OrdersAsSemanticVersioningSays)
{
    // Each is lower than the next.
    std::vector<std::string> ascending { "0.5.1", "0.5.2", "0.6.0-alpha", "0.6.0-alpha.1", "0.6.0-alpha.beta", "0.6.0-beta",
        "0.6.0-beta.2", "0.6.0-beta.11", "0.6.0-rc.1", "0.6.0", "0.10.0", "1.0.0", "2.0.0" };
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        auto lower = *parse_version(ascending[i]);
        auto higher = *parse_version(ascending[i + 1]);
        EXPECT_LT(lower, higher) << ascending[i] << " < " << ascending[i + 1];
        // Checks the order from the other side too, so that both operators agree.
        EXPECT_GT(higher, lower);
    }
    EXPECT_EQ(*parse_version("1.0.0+a"), *parse_version("1.0.0+b")) << "build metadata orders nothing";
}

// The folder, key and signature are static, so they are made once for the suite and the static
// manifest function can reach them.
struct ManifestFixture : ::testing::Test {
    static std::filesystem::path folder;
    static testing::SigningKey key;
    static std::string signature;

    static void SetUpTestSuite()
    {
        folder = testing::make_temporary_folder("kavelu-manifest");
        // The key needs the folder and the signature needs both the key and the signed file, which
        // fixes the order of these steps.
        key = testing::make_signing_key(folder, "release");
        testing::write_whole_file(folder / "p.deb", "package");
        signature = testing::minisign_signature(folder / "p.deb", key, false);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder); }

    // Builds a manifest with one platform entry, by default the one the tests run on. The
    // signature belongs to a small file and not to the address given, which is enough because
    // reading a manifest never fetches the package. The blanks around the notes are there for the
    // trimming check.
    static std::string manifest(const std::string& version, const std::string& url, const std::string& platform = std::string(platform_key()))
    {
        nlohmann::json entry { { "url", url }, { "signature", signature } };
        return nlohmann::json { { "version", version }, { "notes", "  https://x/notes \n" }, { "pub_date", "2026-12-01T00:00:00Z" },
            { "platforms", { { platform, entry } } } }.dump();
    }
};
std::filesystem::path ManifestFixture::folder;
testing::SigningKey ManifestFixture::key;
std::string ManifestFixture::signature;

// Each row goes through reading and then choosing a release, against a running version of 0.5.1.
// Being up to date and having no entry for the platform are both quiet successes; a manifest that
// breaks a rule is a failure.
TEST_F(ManifestFixture, WhatAManifestOffers)
{
    auto running = *parse_version("0.5.1");
    struct Case {
        std::string name;
        std::string text;
        // "newer", "none", or a piece of the failure text.
        std::string outcome;
    };
    // Some rows mark the edge of a rule: the ending .DEB passes in capitals, plain http passes
    // only for loopback, and 0.5.1-rc.1 is no update because it sorts below 0.5.1.
    std::vector<Case> cases {
        { "newer", manifest("0.6.0", "https://releases.example/kavelu_0.6.0_amd64.deb"), "newer" },
        { "newer with v", manifest("v0.6.0", "https://releases.example/k.DEB"), "newer" },
        { "loopback http", manifest("0.6.0", "http://127.0.0.1:8000/k.deb"), "newer" },
        { "same version", manifest("0.5.1", "https://releases.example/k.deb"), "none" },
        { "older", manifest("0.5.0", "https://releases.example/k.deb"), "none" },
        { "pre-release of the running one", manifest("0.5.1-rc.1", "https://releases.example/k.deb"), "none" },
        { "no entry for this platform", manifest("0.6.0", "https://releases.example/k.deb", "windows-x86_64"), "none" },
        { "plain http elsewhere", manifest("0.6.0", "http://releases.example/k.deb"), "invalid value" },
        { "not a package", manifest("0.6.0", "https://releases.example/k.exe"), "invalid value" },
        { "credentials in the address", manifest("0.6.0", "https://u:p@releases.example/k.deb"), "invalid value" },
        { "no semantic version", manifest("six", "https://releases.example/k.deb"), "invalid value" },
        { "missing version", R"({"platforms":{}})", "missing field `version`" },
        { "platforms of the wrong type", R"({"version":"0.6.0","platforms":[]})", "invalid type" },
        { "an entry without signature", R"({"version":"0.6.0","platforms":{"linux-x86_64":{"url":"https://a/b.deb"}}})", "missing field `signature`" },
        { "an HTML page", "<html>not found</html>", "valid release JSON" },
        { "trailing text", R"({"version":"0.6.0","platforms":{}} x)", "valid release JSON" },
    };
    // Starts from a good manifest and spoils a single field, so nothing else can be the cause of
    // the refusal.
    auto bad_signature = nlohmann::json::parse(manifest("0.6.0", "https://a/b.deb"));
    bad_signature["platforms"][std::string(platform_key())]["signature"] = "not a signature";
    cases.push_back({ "an unreadable signature", bad_signature.dump(), "invalid value" });

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_manifest(c.text);
        // Both steps end in one result, so a row need not say whether reading or choosing refuses
        // it.
        Result<std::optional<FoundRelease>> offered = read ? release_for(*read, running, platform_key()) : fail(read.error());
        if (c.outcome == "newer" || c.outcome == "none") {
            ASSERT_TRUE(offered) << offered.error().text();
            EXPECT_EQ(offered->has_value(), c.outcome == "newer");
            continue;
        }
        ASSERT_FALSE(offered);
        EXPECT_NE(offered.error().text().find(c.outcome), std::string::npos) << offered.error().text();
    }
    // One star opens the result of reading; two open the result of choosing and the optional
    // inside it. Both hold here, as the same kind of manifest passed as "newer" above.
    auto found = **release_for(*read_manifest(manifest("0.6.0", "https://releases.example/a/kavelu_0.6.0_amd64.deb")), running, platform_key());
    EXPECT_EQ(found.version.text(), "0.6.0");
    EXPECT_EQ(found.notes, "https://x/notes") << "notes are trimmed";
    EXPECT_EQ(found.date, "2026-12-01T00:00:00Z");
}

// A name from the address is used only if it is plain; otherwise one is built from the version and
// the platform.
TEST(PackageName, KeepsPlainNamesOnly)
{
    auto version = *parse_version("0.6.0");
    // The package name uses arm64 and amd64 where the platform key says aarch64 and x86_64.
    std::string fallback = platform_key() == "linux-aarch64" ? "kavelu_0.6.0_arm64.deb" : "kavelu_0.6.0_amd64.deb";
    // The name is judged after percent decoding: %2B becomes a plus and passes, while %2F becomes
    // a slash, which could lead out of the download folder. Names that start with a dot or a dash,
    // or hold a zero byte or a character outside ASCII, also get the fallback. The query is cut
    // off first, so k.deb?x=1 gives k.deb.
    std::vector<std::pair<std::string, std::string>> cases {
        { "https://r.example/d/kavelu_0.6.0_amd64.deb", "kavelu_0.6.0_amd64.deb" },
        { "https://r.example/d/kavelu%2B1.deb", "kavelu+1.deb" },
        { "https://r.example/d/..%2F..%2Fetc.deb", fallback },
        { "https://r.example/d/.hidden.deb", fallback },
        { "https://r.example/d/-rf.deb", fallback },
        { "https://r.example/d/a%00b.deb", fallback },
        { "https://r.example/d/%E4%B8%AD.deb", fallback },
        { "https://r.example/d/.deb", fallback },
        { "https://r.example/d/", fallback },
        { "https://r.example/d/k.deb?x=1", "k.deb" },
    };
    for (const auto& [url, name] : cases)
        EXPECT_EQ(package_file_name(url, version), name) << url;
}

// Values from the environment replace the built ones, each on its own.
TEST(UpdateConfig, BuildValuesAndTheEnvironment)
{
    struct Case {
        const char* built_endpoint;
        const char* built_key;
        const char* environment_endpoint;
        const char* environment_key;
        std::optional<std::pair<std::string, std::string>> config;
    };
    // In the fourth row the endpoint from the environment wins with its blanks trimmed while the
    // built key K stays. In the fifth a blank endpoint counts as not set, so the built one stays,
    // but the key L replaces K.
    std::vector<Case> cases {
        { "", "", nullptr, nullptr, std::nullopt },
        { "https://u/latest.json", "", nullptr, nullptr, std::nullopt },
        { "https://u/latest.json", "K", nullptr, nullptr, std::pair<std::string, std::string> { "https://u/latest.json", "K" } },
        { "https://u/latest.json", "K", "  http://127.0.0.1:1/latest.json ", nullptr, std::pair<std::string, std::string> { "http://127.0.0.1:1/latest.json", "K" } },
        { "https://u/latest.json", "K", " ", "L", std::pair<std::string, std::string> { "https://u/latest.json", "L" } },
        { "", "", "http://127.0.0.1:1/latest.json", "L", std::pair<std::string, std::string> { "http://127.0.0.1:1/latest.json", "L" } },
    };
    for (const auto& c : cases) {
        auto config = resolve_update_config(c.built_endpoint, c.built_key, c.environment_endpoint, c.environment_key);
        // Must stop on a mismatch, since the lines below read the expected pair whenever a
        // configuration came back.
        ASSERT_EQ(config.has_value(), c.config.has_value()) << c.built_endpoint << " " << c.built_key;
        if (config) {
            EXPECT_EQ(config->endpoint, c.config->first);
            EXPECT_EQ(config->public_key, c.config->second);
        }
    }
}

}
}
