/*
 * Gathers what a desktop run needs to report usage statistics and starts the reporting.
 * telemetry_desktop_setup reads the endpoint on the calling thread, bundles the services and hands
 * the rest to the runtime's thread, where the engine's slot is filled before the stored switch is
 * read and passed to start_telemetry. The services reach the engine through a weak pointer, so the
 * functions that read from it must cope with an engine that has gone. The helpers for language,
 * version, delay and clock keep no state between calls.
 */
#include "telemetry/setup.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include <nlohmann/json.hpp>
#include <sys/random.h>
#include <sys/utsname.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "database/settings_rows.h"
#include "engine.h"
#include "telemetry/delivery.h"
#include "telemetry/loop.h"

namespace kavelu::telemetry {

namespace {

// In the order of the language picker: the first code a candidate matches wins.
constexpr std::array<std::string_view, 16> SupportedLanguages { "en", "zh-CN", "zh-TW", "ja", "ko", "ru", "es", "pt-BR",
                                                               "fr", "vi", "ms", "id", "th", "de", "ar", "tr" };
constexpr std::size_t VersionDigitsLimit = 20;
constexpr std::chrono::seconds FirstDelay { 3 };
constexpr std::chrono::seconds BeatDelay { 1800 };
// An exclusive bound: the remainder taken in jittered_delay runs from 0 to 59,999.
constexpr std::uint64_t JitterMilliseconds = 60'000;

// The result is a view into `text`, so it lives no longer than the text it was cut from. Text of
// nothing but white space gives an empty view.
std::string_view trim(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\n\r\f\v");
    return text.substr(first, last - first + 1);
}

bool is_supported(std::string_view code)
{
    // The comparison is exact, case included: a stored "zh-cn" does not count as "zh-CN" and sends
    // default_ui_language on to the environment.
    return std::ranges::find(SupportedLanguages, code) != SupportedLanguages.end();
}

// A language candidate, a language tag or a locale name ("pt_BR.UTF-8", "zh_Hant_TW",
// "de"), as one of the sixteen codes, read as the page reads its browser's languages:
// the script outranks the region in Chinese, the retired "in" is Indonesian, and every
// Portuguese is Brazilian.
std::optional<std::string> supported_language(std::string_view candidate)
{
    if (!text::is_valid_utf8(candidate))
        return std::nullopt;
    // Cuts off the codeset and modifier before the test for the neutral locales, so "C.UTF-8" is
    // turned down just like "C". Without either mark the whole candidate stays.
    candidate = candidate.substr(0, candidate.find_first_of(".@"));
    if (candidate.empty() || candidate == "C" || candidate == "POSIX")
        return std::nullopt;
    std::string tag = ascii_lower(candidate);
    std::ranges::replace(tag, '_', '-');
    auto holds = [&](std::string_view part) { return tag.find(part) != std::string::npos; };
    if (tag.size() > 1) {
        // "hans" is asked first: "zh_Hans_HK" gives "zh-CN" although its region alone would give
        // "zh-TW". A bare "zh" falls through to "zh-CN".
        if (tag.starts_with("zh"))
            return std::string(holds("hans") ? "zh-CN" : holds("tw") || holds("hk") || holds("mo") || holds("hant") ? "zh-TW" : "zh-CN");
        if (tag == "in" || tag.starts_with("in-"))
            return std::string("id");
        if (tag.starts_with("pt"))
            return std::string("pt-BR");
    }
    std::string_view primary = std::string_view(tag).substr(0, tag.find('-'));
    for (auto code : SupportedLanguages) {
        // Chinese and Portuguese have returned by now, so a region is simply dropped here: "de_AT"
        // becomes "de-at", equals no code as a whole, and matches "de" by its primary part.
        if (ascii_lower(code) == tag || code == primary)
            return std::string(code);
    }
    return std::nullopt;
}

std::string linux_os_version()
{
    utsname name {};
    if (uname(&name) != 0)
        return "0";
    // A release such as "6.8.0-45-generic" is reported as "6.8.0", since the digits end at the
    // first hyphen.
    return leading_version_digits(name.release);
}

std::string machine_arch()
{
#if defined(__x86_64__)
    return "x64";
#elif defined(__aarch64__)
    return "arm64";
#else
    utsname name {};
    return uname(&name) == 0 ? std::string(name.machine) : std::string("unknown");
#endif
}

// Gives none alike for an engine that has gone, a database that cannot be had and settings that
// fail to load; callers cannot tell these apart. The local strong pointer keeps the engine alive
// until the read is done.
std::optional<config::Settings> engine_settings(const std::weak_ptr<Engine>& weak)
{
    auto engine = weak.lock();
    if (!engine)
        return std::nullopt;
    auto database = engine_database(*engine);
    if (!database)
        return std::nullopt;
    auto settings = database::load_settings(**database);
    if (!settings)
        return std::nullopt;
    return std::move(*settings);
}

// The lock must be held on entry; it is released during the wait and held again on return. `woken`
// is tested under the lock, so a spurious wake-up does not end the wait. Whether it ended by time
// or by `woken` is not passed on.
void wait_on(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds duration,
             const std::function<bool()>& woken)
{
    wake.wait_for(lock, duration, woken);
}

}

std::optional<std::string> telemetry_endpoint(const char* override_text)
{
    if (!override_text)
        return std::nullopt;
    auto url = std::string(trim(override_text));
    if (url.empty() || !text::is_valid_utf8(url))
        return std::nullopt;
    auto scheme = url_scheme(url);
    if (!scheme || !scheme->starts_with("http"))
        return std::nullopt;
    return url;
}

bool dev_channel(const nlohmann::json& updater_settings)
{
    // A JSON null, as telemetry_desktop_setup passes, is no object and ends here with false.
    if (!updater_settings.is_object())
        return false;
    auto endpoints = updater_settings.find("endpoints");
    if (endpoints == updater_settings.end() || !endpoints->is_array() || endpoints->empty())
        return false;
    const auto& first = endpoints->front();
    if (!first.is_string())
        return false;
    const auto& text = first.get_ref<const std::string&>();
    return text.find("/staging/") != std::string::npos || text.find("/dev/") != std::string::npos;
}

std::string leading_version_digits(std::string_view text)
{
    text = trim(text);
    std::string digits;
    for (char c : text) {
        if ((c < '0' || c > '9') && c != '.')
            break;
        // The limit counts dots too and applies before trailing dots are dropped, so a cut that
        // falls just after a dot gives fewer than 20 characters.
        if (digits.size() == VersionDigitsLimit)
            break;
        digits += c;
    }
    while (!digits.empty() && digits.back() == '.')
        digits.pop_back();
    return digits.empty() ? std::string("0") : digits;
}

std::string default_ui_language(const std::optional<std::string>& settings_language,
                                const std::function<const char*(const char*)>& environment)
{
    if (settings_language && is_supported(*settings_language))
        return *settings_language;
    if (const char* list = environment("LANGUAGE")) {
        std::string_view rest = list;
        // LANGUAGE is a colon-separated list in order of preference. In "xx:pt_BR:en" the first
        // entry matches nothing and the second gives "pt-BR"; an empty entry is passed over in the
        // same way.
        while (!rest.empty()) {
            auto end = rest.find(':');
            if (auto code = supported_language(rest.substr(0, end)))
                return *code;
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    // A variable that is set but gives no code does not end the search: with LC_ALL as "C" and
    // LANG as "fr_FR.UTF-8" the answer is "fr".
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        if (const char* value = environment(variable)) {
            if (auto code = supported_language(value))
                return *code;
        }
    }
    return "en";
}

std::optional<std::chrono::nanoseconds> jittered_delay(std::chrono::seconds base,
                                                       const std::function<bool(std::span<std::uint8_t>)>& random)
{
    std::array<std::uint8_t, 6> bytes {};
    if (!random(bytes))
        return std::nullopt;
    // Six bytes make a 48-bit number, far larger than the 60,000 possible remainders, so these
    // come out almost equally likely.
    std::uint64_t number = 0;
    for (auto byte : bytes)
        number = (number << 8) | byte;
    auto jitter = number % JitterMilliseconds;
    // A jitter of 12,345 ms becomes 12 s and 345,000,000 ns; on a base of 3 s the delay is 15.345
    // s.
    return base + std::chrono::seconds(jitter / 1000) + std::chrono::nanoseconds((jitter % 1000) * 1'000'000);
}

bool system_random(std::span<std::uint8_t> bytes)
{
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from where it stopped. After a false return the span may be partly filled and must not be
    // used.
    while (filled < bytes.size()) {
        auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

std::uint64_t unix_now()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // The test comes before the cast, because a negative count cast to unsigned would become a
    // huge time.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

TelemetryServices desktop_services(const std::shared_ptr<Engine>& engine, std::string version,
                                   std::optional<std::string> endpoint, bool dev)
{
    // The lambdas below capture this weak pointer; a strong one would keep the engine alive as
    // long as the services hold them.
    std::weak_ptr<Engine> weak = engine;
    TelemetryServices services;
    services.data_folder = engine->data_dir;
    services.endpoint = std::move(endpoint);
    // Runs anew at every call, so a language changed in the settings shows in the next
    // description, while version and dev stay as given here.
    services.platform_provider = [weak, version = std::move(version), dev] {
        PlatformDescription platform;
        platform.version = version;
        platform.os = "linux";
        platform.os_version = linux_os_version();
        platform.arch = machine_arch();
        std::optional<std::string> language;
        if (auto settings = engine_settings(weak))
            language = settings->language;
        platform.language = default_ui_language(language, [](const char* name) { return std::getenv(name); });
        platform.dev = dev;
        return platform;
    };
    services.first_delay = [] { return jittered_delay(FirstDelay, system_random); };
    services.beat_delay = [] { return jittered_delay(BeatDelay, system_random); };
    services.sleep = wait_on;
    services.clock = unix_now;
    services.random = system_random;
    services.transport = std::make_shared<CurlTransport>();
    services.read_settings = [weak] { return engine_settings(weak); };
    services.edit_activity = engine->edit_activity;
    services.runtime = std::make_shared<TelemetryRuntime>();
    return services;
}

void telemetry_desktop_setup(const std::shared_ptr<Engine>& engine, std::string_view version)
{
    auto endpoint = telemetry_endpoint(std::getenv(std::string(EndpointVariable).c_str()));
    engine->telemetry.has_endpoint.store(endpoint.has_value());
    // This build's configuration names no updater, so its events say "release".
    auto context = std::make_shared<TelemetryContext>(desktop_services(engine, std::string(version), std::move(endpoint), dev_channel(nullptr)));
    std::weak_ptr<Engine> weak = engine;
    // The task holds the context strongly, as this function returns without waiting, but the
    // engine only weakly, so a pending task does not delay its end.
    context->services.runtime->spawn([weak, context] {
        auto engine = weak.lock();
        // Nothing is started when the engine has gone or its slot refuses the context.
        if (!engine || !engine->telemetry.set(context))
            return;
        auto settings = engine_settings(weak);
        // The strong reference is dropped before start_telemetry, so that call does not itself
        // keep the engine alive.
        engine.reset();
        start_telemetry(context, settings ? settings->telemetry : true);
    });
}

}
