/*
 * Turns the stored JSON text of the assistant's settings into a `SavedAiSettings` and back, with a
 * flat private struct as the shape on disk. Reading takes two steps: `read_saved_ai_settings`
 * keeps the two older keys as found, and `normalize_ai_settings` then folds them into the current
 * fields. Writing leaves the older keys out, so a record must be normalized before it is stored or
 * its older endpoint and credential are lost.
 */
#include "ai/settings_record.h"

#include "base/codecs.h"
#include "base/record.h"

namespace kavelu::records {

namespace {

// The stored record is flat: the configuration's seven keys stand beside the rest.
struct StoredSettings {
    bool enabled = false;
    std::string provider = "openai";
    std::string model;
    std::string custom_base_url;
    bool show_authorship = true;
    Proxy proxy;
    std::uint8_t bar_limit = 4;
    std::map<std::string, std::string> credentials;
    std::optional<std::string> proxy_credential;
    std::vector<Action> actions;
    std::optional<std::string> base_url;
    std::optional<std::string> credential;
};

}

template<> struct RecordTraits<StoredSettings> {
    using R = StoredSettings;
    static constexpr std::string_view name = "SavedAiSettings";
    static R defaults() { return {}; }
    // The key strings are the stored format, so renaming one cuts off the value in rows already
    // written. The predicates on the last two keys return true whatever the value, which makes
    // those keys readable but not writable.
    static constexpr auto fields = std::make_tuple(
        from_defaults("enabled", &R::enabled),
        from_defaults("provider", &R::provider),
        from_defaults("model", &R::model),
        from_defaults("customBaseUrl", &R::custom_base_url),
        from_defaults("showAuthorship", &R::show_authorship),
        from_defaults("proxy", &R::proxy),
        from_defaults("barLimit", &R::bar_limit),
        from_defaults("credentials", &R::credentials),
        defaulted("proxyCredential", &R::proxy_credential),
        from_defaults("actions", &R::actions),
        defaulted("baseUrl", &R::base_url).omitted_when([](const std::optional<std::string>&) { return true; }),
        defaulted("credential", &R::credential).omitted_when([](const std::optional<std::string>&) { return true; }));
};

}

namespace kavelu::ai {

using records::StoredSettings;

Result<SavedAiSettings> read_saved_ai_settings(std::string_view text)
{
    // Blank text finds no first character and fails here as well.
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || text[first] != '{') {
        // An array would read by position; the stored form is only ever an object.
        records::Reader reader(text);
        // Moves the reader to the offending character, so the error's position points there and
        // not at the leading blanks.
        reader.skip_blanks();
        return fail(json_error_to_invalid(reader.failure("invalid type: the AI settings must be a JSON object")));
    }
    auto read = records::read_text<StoredSettings>(text);
    if (!read)
        return fail(json_error_to_invalid(std::move(read.error())));
    SavedAiSettings settings;
    // Filled by position: the order here must follow the member order of `AiConfig`.
    settings.config = { read->enabled, std::move(read->provider), std::move(read->model), std::move(read->custom_base_url),
                        read->show_authorship, std::move(read->proxy), read->bar_limit };
    settings.credentials = std::move(read->credentials);
    settings.proxy_credential = std::move(read->proxy_credential);
    settings.actions = std::move(read->actions);
    settings.legacy_base_url = std::move(read->base_url);
    settings.legacy_credential = std::move(read->credential);
    return settings;
}

SavedAiSettings normalize_ai_settings(SavedAiSettings settings)
{
    auto& limit = settings.config.bar_limit;
    // For example, 0 becomes 4, 6 stays and 12 becomes 8.
    limit = limit < 4 ? 4 : (limit > 8 ? 8 : limit);
    // A non-empty older endpoint wins over the provider and custom address read beside it; an
    // empty one changes nothing.
    if (settings.legacy_base_url && !settings.legacy_base_url->empty()) {
        settings.config.provider = "custom";
        settings.config.custom_base_url = *settings.legacy_base_url;
    }
    // `try_emplace` keeps a credential already stored for "custom", so the older id fills only a
    // gap.
    if (settings.legacy_credential)
        settings.credentials.try_emplace("custom", *settings.legacy_credential);
    // With both cleared, normalizing a second time changes nothing.
    settings.legacy_base_url.reset();
    settings.legacy_credential.reset();
    return settings;
}

std::string write_saved_ai_settings(const SavedAiSettings& settings)
{
    const auto& c = settings.config;
    StoredSettings stored { c.enabled, c.provider, c.model, c.custom_base_url, c.show_authorship, c.proxy, c.bar_limit,
                            settings.credentials, settings.proxy_credential, settings.actions, {}, {} };
    auto text = records::write_text(stored);
    // Every value of the record has a written form.
    return text ? std::move(*text) : std::string("{}");
}

std::vector<std::string> referenced_credentials(const SavedAiSettings& settings)
{
    // `legacy_credential` is not looked at, so its id counts only after normalizing. An id named
    // twice is listed twice.
    std::vector<std::string> ids;
    for (const auto& [provider, id] : settings.credentials)
        ids.push_back(id);
    if (settings.proxy_credential)
        ids.push_back(*settings.proxy_credential);
    return ids;
}

}
