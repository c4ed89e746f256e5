#include "publish/handlers.h"

#include <nlohmann/json.hpp>

#include "documents/open_documents.h"
#include "publish/preset.h"
#include "publish/recent.h"
#include "session/session_state.h"

namespace kavelu::publish {

namespace {

nlohmann::json preset_summary(const Preset& preset)
{
    nlohmann::json allowed = nlohmann::json::array();
    for (ImageStrategy strategy : preset.image_allowed)
        allowed.push_back(std::string(write_image_strategy(strategy)));
    return {
        { "id", preset.id },
        { "nameKey", preset.name_key },
        { "ready", preset.ready },
        { "imageDefault", std::string(write_image_strategy(preset.image_default)) },
        { "imageAllowed", std::move(allowed) },
        { "output", std::string(records::enum_name(preset.output)) },
        { "themes", preset.themes },
        { "width", preset.preview.width },
    };
}

nlohmann::json recent_json(const std::optional<PublishRecent>& recent)
{
    if (!recent)
        return nullptr;
    return {
        { "preset", recent->preset },
        { "theme", recent->theme ? nlohmann::json(*recent->theme) : nlohmann::json(nullptr) },
        { "imageStrategy", recent->image_strategy },
    };
}

}

Result<filesystem::Document> publish_document_text(Engine& engine, const std::string& window, const std::string& id,
                                                   std::optional<std::uint64_t> revision)
{
    TRY(engine.session.with([&](session::SessionState& state) { return session::owner_elsewhere(state, id, window); }));
    auto handle = TRY(filesystem::find_document(engine, id));
    filesystem::Document copy;
    {
        std::lock_guard lock(handle->lock);
        copy = handle->document;
    }
    if (revision && *revision != copy.revision)
        return fail(Error::revision());
    if (copy.text.byte_length() > PublishTextLimit)
        return fail(Error::localized(LocalizedMessage("backend.limit")
                                         .message_with_label("subject", "ui.publishTitle")
                                         .message_with_str("limit", "10 MiB")));
    return copy;
}

Result<nlohmann::json> handle_publish_presets(Engine& engine, const std::string& window,
                                              const std::optional<std::string>& id)
{
    std::optional<std::string> path;
    if (id)
        path = TRY(publish_document_text(engine, window, *id, std::nullopt)).path;
    nlohmann::json presets = nlohmann::json::array();
    for (const auto& preset : builtin_presets())
        presets.push_back(preset_summary(preset));
    database::Database* database = TRY(engine_database(engine));
    auto last = TRY(publish_recent_for(*database, path));
    auto folders = TRY(publish_site_folders(*database));
    return nlohmann::json {
        { "presets", std::move(presets) },
        { "last", recent_json(last) },
        { "folders", folders },
    };
}

}
