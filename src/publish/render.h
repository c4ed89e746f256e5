#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "documents/document.h"
#include "publish/article.h"
#include "publish/dom.h"
#include "publish/images.h"
#include "publish/losses.h"
#include "publish/preflight.h"
#include "publish/preset.h"
#include "records/publish_records.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::publish {

/// One render's reply record; `html` is filled by the request that asked for it.
struct Published {
    std::string preset;
    ImageStrategy strategy = ImageStrategy::Embed;
    std::optional<std::string> title;
    std::string html;
    std::string text;
    std::vector<PublishImage> images;
    PublishLosses losses;
    std::vector<PublishCheck> preflight;
};

/// A render and the HTML fragment the destination receives (empty unless its output
/// is HTML).
struct RenderedArticle {
    Published published;
    std::string fragment;
};

/// Renders an open document's copy for one ready preset: the article, then by the
/// preset's output its layout and notes, styles, paste pass, pictures, sanitising and
/// checks (HTML), its Markdown and checks (Markdown), its checks alone (files) or
/// nothing more (image). Fails only where the article or the Markdown writer fails.
Result<RenderedArticle> render_publish_article(Engine& engine, const filesystem::Document& document,
                                               const records::PublishOptions& options, const Preset& preset);

/// The article settings a request and a preset give.
ArticleOptions article_options_for(const records::PublishOptions& options, const Preset& preset);

/// The request's strategy when the preset allows it, else the preset's default.
ImageStrategy resolve_image_strategy(const records::PublishOptions& options, const Preset& preset);

/// The look a render takes: the request's when the preset offers it, else the one its
/// palette names, else its first; none for a preset without looks.
std::optional<std::string> choose_look_name(const records::PublishOptions& options, const Preset& preset);

/// The request's links label unless it is blank, else "Links".
std::string links_title(const records::PublishOptions& options);

/// The colour of notes and step marks: "--wx-faint" for sections, else "--ink-faint",
/// then "--ink-faint", then "#8a9280".
std::string faint_colour(const std::map<std::string, std::string>& custom_properties, PresetLayout layout);

/// Notes `styleDropped` for each selector the flattening could not carry, except a
/// first- or second-level heading's pseudo-element ("h1::", "h2::") unless the article
/// has heading rules and no look, and a ":dir(" selector in an article without a
/// right-to-left letter.
void note_dropped_selectors(const std::vector<std::string>& dropped, bool heading_rules, bool has_look,
                            std::string_view article_html, PublishLosses& losses);

/// The article's page after its style sheet is flattened against it and written into
/// its elements, with what the flattening found.
struct StyledPage {
    std::vector<DomNode> nodes;
    /// The root's custom properties, keyed by their name with its "--".
    std::map<std::string, std::string> custom_properties;
    /// The selectors that could not be carried, each once.
    std::vector<std::string> dropped_selectors;
};

/// The styling step of an HTML render: the article's style sheet (with its look)
/// flattened for the layout and the document language, then written into each
/// element's `style`; the root's custom properties for the later passes, and the
/// selectors the flattening could not carry. A preset with `inline_styles` off
/// receives the layout as it stands, with the custom properties still resolved.
Result<StyledPage> inline_article_styles(std::string_view layout_html, std::string_view css, std::string_view lang,
                                         const Preset& preset);

/// The reply's JSON form.
nlohmann::json write_published(const Published& published);

}
