/*
 * Checks the telemetry functions that turn given values into text or a decision, without a
 * session, a loop or a server. The event test compares whole JSON strings, so the order of members
 * and the absence of unset ones count as much as the values. The set-up tests run tables of input
 * and expected result through the endpoint, channel, version and language rules, then check the
 * delays and the loopback test. The language table is extended from a JSON fixture before it is
 * run.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "telemetry/support/fakes.h"
#include "telemetry/delivery.h"
#include "telemetry/event.h"
#include "telemetry/setup.h"

namespace kavelu::testing {
namespace {

using namespace telemetry;

TEST(TelemetryEvent, JsonMembersInTheirFixedOrder)
{
    auto platform = test_platform();
    // Head and tail enclose the event kind. The tail leaves the object open, so a case closes it
    // with "}" or first appends the optional members.
    const std::string head = R"({"id":"i","k":")";
    const std::string tail = R"(","v":"1.2.3","ch":"release","os":"linux","osv":"6.1.0","arch":"x64","lang":"de")";

    auto beat = new_telemetry_event("i", EventKind::Beat, platform);
    // The largest 32-bit value, 2^32 - 1, has to come out as a plain unsigned number.
    beat.up = 4294967295u;
    // Zero is a value and is written as "act":0, whereas the mode left unset here puts no member
    // in the text.
    beat.act = 0;
    auto moded = beat;
    moded.act = 1;
    moded.mode = records::EditorMode::Writing;
    auto odd = platform;
    odd.version = "1\"\\2";
    odd.dev = true;
    // The last value is unset, so "pm" is missing from the text; the recorded exit below passes 0u
    // and does get "pm":0. The quote, the backslash and the line feed must each come out escaped.
    auto escaped = new_launch_event("i", odd, { std::string("0.9\n"), 0, std::nullopt });

    struct Case {
        const char* name;
        TelemetryEvent event;
        std::string json;
    };
    const Case cases[] = {
        { "install", new_telemetry_event("i", EventKind::Install, platform), head + "install" + tail + "}" },
        { "off", new_telemetry_event("i", EventKind::Off, platform), head + "off" + tail + "}" },
        { "launch without a previous session", new_launch_event("i", platform, {}), head + "launch" + tail + "}" },
        { "launch after a recorded exit", new_launch_event("i", platform, { std::string("1.0"), 1, 0u }),
          head + "launch" + tail + R"(,"pv":"1.0","pc":1,"pm":0})" },
        { "beat without settings", beat, head + "beat" + tail + R"(,"up":4294967295,"act":0})" },
        { "beat with a mode", moded, head + "beat" + tail + R"(,"up":4294967295,"act":1,"mode":"write"})" },
        { "escapes and the dev channel", escaped,
          R"({"id":"i","k":"launch","v":"1\"\\2","ch":"dev","os":"linux","osv":"6.1.0","arch":"x64","lang":"de","pv":"0.9\n","pc":0})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(telemetry_event_json(c.event), c.json);
    }
}

TEST(TelemetrySetup, EndpointChannelVersionAndLanguageRules)
{
    // Surrounding white space is cut off and the scheme matches in either case, but the rest of
    // the address is kept as typed. An unset or blank text, another scheme, or a byte that is not
    // UTF-8 gives no endpoint.
    const std::pair<const char*, std::optional<std::string>> endpoints[] = {
        { nullptr, std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "  http://127.0.0.1:8080/p \n", "http://127.0.0.1:8080/p" },
        { "HTTPS://Stats.Example/p", "HTTPS://Stats.Example/p" },
        { "ftp://example.org/p", std::nullopt },
        { "not a url", std::nullopt },
        { "http://\xff.example/p", std::nullopt },
    };
    for (const auto& [text, endpoint] : endpoints) {
        SCOPED_TRACE(text ? text : "(unset)");
        EXPECT_EQ(telemetry_endpoint(text), endpoint);
    }

    // The first endpoint decides: staging before release makes a dev channel, release before dev
    // does not. A first entry that is not a string counts as no dev channel, even with a staging
    // address after it.
    const std::pair<const char*, bool> channels[] = {
        { "null", false },
        { "{}", false },
        { R"({"endpoints":[]})", false },
        { R"({"endpoints":[1,"https://u/staging/x"]})", false },
        { R"({"endpoints":["https://u/staging/x","https://u/release"]})", true },
        { R"({"endpoints":["https://u/dev/x"]})", true },
        { R"({"endpoints":["https://u/release","https://u/dev/x"]})", false },
    };
    for (const auto& [settings, dev] : channels) {
        SCOPED_TRACE(settings);
        EXPECT_EQ(dev_channel(nlohmann::json::parse(settings)), dev);
    }

    // Reading stops at the first character that does not fit, so " 6.1.0-18-amd64" gives "6.1.0".
    // A dot at the end is dropped, at most ten numbers are kept (the eleventh is cut), and text
    // without leading digits gives "0".
    const std::pair<const char*, const char*> versions[] = {
        { " 6.1.0-18-amd64", "6.1.0" }, { "5.15.", "5.15" }, { "generic", "0" }, { "", "0" },
        { "1.2.3.4.5.6.7.8.9.10.11", "1.2.3.4.5.6.7.8.9.10" }, { "10.0.22631", "10.0.22631" },
    };
    for (const auto& [text, digits] : versions)
        EXPECT_EQ(leading_version_digits(text), digits) << text;

    // A setting that names a language wins over the environment; "auto" or none leaves the choice
    // to the variables. LANGUAGE is a list, so "eo:pt_BR:fr" passes over "eo" and gives "pt-BR". A
    // variable that yields no language, such as LC_ALL=C or one with a broken byte, hands on to
    // the next. Regions fold into the offered variants: zh_HK gives "zh-TW" and pt_PT gives
    // "pt-BR". With nothing usable the result is "en".
    struct Language {
        std::optional<std::string> setting;
        std::map<std::string, std::string> environment;
        std::string code;
    };
    // The locale variables' own forms, which no browser list holds.
    std::vector<Language> languages = {
        { "ko", { { "LANG", "de_DE.UTF-8" } }, "ko" },
        { "auto", { { "LANGUAGE", "eo:pt_BR:fr" }, { "LANG", "de_DE.UTF-8" } }, "pt-BR" },
        { std::nullopt, { { "LC_ALL", "C" }, { "LC_MESSAGES", "zh_HK.UTF-8" } }, "zh-TW" },
        { std::nullopt, { { "LC_ALL", "eo" }, { "LANG", "fr_FR@euro" } }, "fr" },
        { std::nullopt, { { "LANG", "zh_CN.GB18030" } }, "zh-CN" },
        { std::nullopt, { { "LANG", "pt_PT.UTF-8" } }, "pt-BR" },
        { std::nullopt, { { "LC_MESSAGES", "de\xff" }, { "LANG", "tr_TR" } }, "tr" },
        { std::nullopt, { { "LANG", "POSIX" } }, "en" },
        { std::nullopt, {}, "en" },
    };
    // The table the page's tests read too, its candidates as the system's list.
    std::ifstream shared(KAVELU_SOURCE_DIR "/tests/fixtures/languages/interface-language.json");
    auto const table = nlohmann::json::parse(shared);
    for (const auto& c : table.at("cases")) {
        std::string list;
        // Joins the candidates with colons, the form LANGUAGE takes: "a" and "b" become "a:b".
        for (const auto& candidate : c["candidates"])
            list += (list.empty() ? "" : ":") + candidate.get<std::string>();
        Language l;
        if (c["preference"].is_string())
            l.setting = c["preference"].get<std::string>();
        // Without candidates the variable stays unset rather than set to an empty text.
        if (!list.empty())
            l.environment["LANGUAGE"] = list;
        l.code = c.at("code").get<std::string>();
        languages.push_back(std::move(l));
    }
    for (const auto& l : languages) {
        // Stands in for getenv: an unset name gives null, and the pointer stays good because the
        // map outlives the call.
        auto environment = [&](const char* name) -> const char* {
            auto found = l.environment.find(name);
            return found == l.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(default_ui_language(l.setting, environment), l.code) << (l.setting ? *l.setting : "none") << " "
                                                                        << nlohmann::json(l.environment).dump();
    }
}

TEST(TelemetrySetup, DelaysAndLoopbackHosts)
{
    // Makes a random source that sets each byte to one value and reports success, so the jitter
    // can be worked out by hand.
    auto fill = [](std::uint8_t value) {
        return [value](std::span<std::uint8_t> bytes) {
            std::ranges::fill(bytes, value);
            return true;
        };
    };
    EXPECT_EQ(jittered_delay(std::chrono::seconds(3), fill(0)), std::chrono::seconds(3));
    // 2^48 - 1 leaves 50,655 ms modulo 60,000.
    EXPECT_EQ(jittered_delay(std::chrono::seconds(1800), fill(0xff)),
              std::chrono::seconds(1850) + std::chrono::milliseconds(655));
    // When the random source fails there is no delay at all, not the bare three seconds.
    EXPECT_FALSE(jittered_delay(std::chrono::seconds(3), [](std::span<std::uint8_t>) { return false; }));

    for (const char* host : { "localhost", "LocalHost", "127.0.0.1", "127.255.0.9", "::1", "[::1]" })
        EXPECT_TRUE(is_loopback_host(host)) << host;
    // A name that merely begins with "localhost" does not count, nor does an IPv4 address outside
    // the range when wrapped in IPv6.
    for (const char* host : { "128.0.0.1", "localhost.example", "::2", "[::ffff:10.0.0.1]", "" })
        EXPECT_FALSE(is_loopback_host(host)) << host;
}

}
}
