/*
 * Answers the publish dialog's requests: the list of destinations, the preview, the copy and a
 * single picture for the clipboard. Each request on a document starts from the private copy
 * `publish_document_text` makes, so rendering holds no document lock. Preview and copy both render
 * that copy through `render_with_preset_id` and differ in what they then put into `html`: a whole
 * page or the bare fragment. Copy also records the choice, which the list of destinations later
 * reads back.
 */
#include "publish/handlers.h"

#include <algorithm>
#include <ctime>

#include <nlohmann/json.hpp>

#include "conversion/model/walkers.h"

#include "documents/open_documents.h"
#include "publish/clipboard_image.h"
#include "publish/preset.h"
#include "publish/recent.h"
#include "session/session_state.h"
#include "text/base64.h"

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
    // A missing choice becomes JSON null, as a missing theme does below, so the keys are present
    // in either case.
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
    // Ownership is tested before the lookup, so a document held by another window is refused
    // before it is searched for or copied.
    TRY(engine.session.with([&](session::SessionState& state) { return session::owner_elsewhere(state, id, window); }));
    auto handle = TRY(filesystem::find_document(engine, id));
    filesystem::Document copy;
    {
        // The block ends the lock as soon as the copy is made. Text, path and revision are copied
        // under one lock and so belong together, and the checks below read the copy only.
        std::lock_guard lock(handle->lock);
        copy = handle->document;
    }
    if (revision && *revision != copy.revision)
        return fail(Error::revision());
    // A text of exactly 10485760 bytes passes. The "10 MiB" in the message is written by hand and
    // must change together with `PublishTextLimit`.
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
    // Only the path is needed, but the common step still applies: a closed or too long document
    // fails the whole reply. No revision is compared. Without an id, `path` stays empty.
    if (id)
        path = TRY(publish_document_text(engine, window, *id, std::nullopt)).path;
    nlohmann::json presets = nlohmann::json::array();
    for (const auto& preset : builtin_presets())
        presets.push_back(preset_summary(preset));
    // Here a database error fails the reply, whereas `handle_publish_copy` carries on without the
    // database.
    database::Database* database = TRY(engine_database(engine));
    auto last = TRY(publish_recent_for(*database, path));
    auto folders = TRY(publish_site_folders(*database));
    return nlohmann::json {
        { "presets", std::move(presets) },
        { "last", recent_json(last) },
        { "folders", folders },
    };
}

namespace {

Error no_ready_preset()
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "ui.publishTitle"));
}

// The "word-mail" destination as the preview of a Markdown or files destination:
// pictures by address, the chosen destination's column, no limits.
Result<Preset> markdown_preview_preset(const Preset& chosen)
{
    const Preset* mail = find_ready_preset("word-mail");
    if (!mail)
        return fail(no_ready_preset());
    // Works on a copy, because the built-in preset is shared and constant. Whatever is not reset
    // below, such as `image_fallback` and `embed_budget`, stays that of "word-mail".
    Preset preview = *mail;
    preview.image_default = ImageStrategy::KeepUrl;
    preview.image_allowed = { ImageStrategy::KeepUrl };
    // Takes the chosen destination's preview measures, so the second render uses the same column
    // as the page `write_preview_page` builds around it.
    preview.preview = chosen.preview;
    preview.limits = Limits {};
    return preview;
}

}

Result<RenderedArticle> render_with_preset_id(Engine& engine, const filesystem::Document& document,
                                              const records::PublishOptions& options)
{
    const Preset* preset = find_ready_preset(options.preset);
    if (!preset)
        return fail(no_ready_preset());
    return render_publish_article(engine, document, options, *preset);
}

std::string write_preview_page(std::string_view html, std::string_view lang, const Preset& preset)
{
    std::string page = "<!doctype html><html lang=\"";
    conversion::escape_html(lang, page);
    page += "\"><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
            "'none'; img-src data: https: http:; style-src 'unsafe-inline'\"><style>html{background:#f4f4f2}"
            "body{margin:0;padding:16px 0}.sheet{box-sizing:border-box;width:";
    page += std::to_string(preset.preview.width);
    page += "px;max-width:100%;margin:0 auto;padding:";
    // The padding is at most an eighth of the width. With a padding of 48, a width of 320 gives 40
    // and a width of 800 gives 48. As the sheet is sized by its border box, the padding is taken
    // out of the width, and at least three quarters remain for the content.
    page += std::to_string(std::min(preset.preview.padding, preset.preview.width / 8));
    page += "px;background:#fff;color:#000;font:11pt/1.5 Arial,\"Helvetica Neue\",\"PingFang SC\",\"Microsoft "
            "YaHei\",sans-serif;overflow-wrap:break-word}.sheet img{max-width:100%;height:auto}.sheet pre{max-width:"
            "100%;overflow-x:auto}</style></head><body><div class=\"sheet\">";
    page += html;
    page += "</div></body></html>";
    return page;
}

Result<Published> handle_publish_preview(Engine& engine, const std::string& window,
                                         const records::PublishOptions& options)
{
    auto document = TRY(publish_document_text(engine, window, options.id, options.revision));
    auto rendered = TRY(render_with_preset_id(engine, document, options));
    // The render hands back no preset, so it is looked up again for its output kind and its
    // column.
    const Preset* preset = find_ready_preset(options.preset);
    if (!preset)
        return fail(no_ready_preset());
    std::string fragment = std::move(rendered.fragment);
    if (preset->output == PresetOutput::Markdown || preset->output == PresetOutput::Files) {
        // The text the first render produced becomes the source of a second one. Everything else
        // in the copied document stays as it was.
        filesystem::Document second = document;
        second.text = text::Rope(rendered.published.text);
        Preset mail = TRY(markdown_preview_preset(*preset));
        // `options` still names the chosen destination, so the mail preset is passed directly
        // instead of going through `render_with_preset_id`. Only the fragment is taken from this
        // render; text, losses and checks remain those of the first.
        fragment = TRY(render_publish_article(engine, second, options, mail)).fragment;
    }
    rendered.published.html = write_preview_page(fragment, options.lang, *preset);
    // `published` is a member, which a plain return would copy; the explicit move avoids that for
    // large texts.
    return std::move(rendered.published);
}

Result<Published> handle_publish_copy(Engine& engine, const std::string& window,
                                      const records::PublishOptions& options)
{
    auto document = TRY(publish_document_text(engine, window, options.id, options.revision));
    auto rendered = TRY(render_with_preset_id(engine, document, options));
    const Preset* preset = find_ready_preset(options.preset);
    if (!preset)
        return fail(no_ready_preset());
    // Only Markdown is left out here: a files destination still gets `html` when its render has a
    // fragment.
    if (preset->output != PresetOutput::Markdown && !rendered.fragment.empty())
        rendered.published.html = "<meta charset=\"utf-8\">" + rendered.fragment;
    // The choice is stored by path, so a document that has none is not remembered.
    if (document.path) {
        // A database that cannot be opened skips the step without failing the copy. Preset and
        // strategy are taken from the render's result, the theme from the request.
        if (auto database = engine_database(engine)) {
            // The copy stands even when the choice cannot be remembered.
            (void)record_publish_recent(**database, *document.path, rendered.published.preset, options.theme,
                                        write_image_strategy(rendered.published.strategy),
                                        std::int64_t(std::time(nullptr)));
        }
    }
    return std::move(rendered.published);
}

Result<std::string> handle_clipboard_image(Engine& engine, const std::string& window, const std::string& id,
                                           std::string_view src)
{
    auto copy = TRY(publish_document_text(engine, window, id, std::nullopt));
    auto png = TRY(clipboard_image_png(engine, copy, src));
    // The PNG is binary, and Base64 turns it into plain ASCII that can travel inside a JSON text.
    return text::base64_encode(png);
}

}
