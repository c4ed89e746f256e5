/*
 * Turns an open document into the copy one destination receives, with a record of its losses,
 * pictures and checks. render_publish_article settles the image strategy and the look, renders the
 * article, then branches on the preset's output; just the HTML branch goes on into
 * render_html_output. There one node tree is moved from pass to pass (styles, notes and paste
 * pass, picture placement, sanitising), so a pass sees what the earlier ones wrote. The Published
 * record travels along by value and gathers losses on the way, while TRY ends the render at the
 * first failure.
 */
#include "publish/render.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "assets/picture_scale.h"
#include "conversion/model/walkers.h"
#include "engine.h"
#include "publish/dom_helpers.h"
#include "publish/inline/flatten.h"
#include "publish/inline/inliner.h"
#include "publish/language_tag.h"
#include "publish/markdown_target.h"
#include "publish/paste/paste_pass.h"
#include "publish/raster/raster.h"
#include "publish/sanitize.h"
#include "publish/wechat/looks.h"
#include "publish/wechat/notes.h"
#include "publish/wechat/sections.h"
#include "text/base64.h"

namespace kavelu::publish {

namespace {

// Scans decoded code points, because the ranges below mean nothing on UTF-8 bytes; markup is
// scanned along with the text. U+05D0, a Hebrew letter, falls in the first range and ends the scan
// with true.
bool has_right_to_left_letter(std::string_view html)
{
    for (char32_t c : conversion::to_u32(html))
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
            return true;
    return false;
}

// Any span counts, whatever it holds; no span record or an empty one gives false. The answer goes
// to run_preflight alone and changes neither the text nor the fragment.
bool document_has_ai_text(const filesystem::Document& document)
{
    return document.spans && !document.spans->spans.empty();
}

// The layout before styling: the sections of a WeChat article, the notes at the end
// for another destination that gathers footnotes and links there, else the article.
std::string layout_html(const Article& article, const Preset& preset, const records::PublishOptions& options,
                        PublishLosses& losses)
{
    wechat::NotesTitles titles { links_title(options), options.notes };
    bool cjk = is_cjk_article_language(article.lang);
    // Tested before the footnotes setting, so a sections preset takes this path whatever that
    // setting says.
    if (preset.layout == PresetLayout::Sections)
        return wechat::wechat_sections(article.html, article.images, preset, titles, cjk, losses);
    // Returned as written, without the parsing and writing back that the notes below need.
    if (preset.footnotes != Footnotes::Endnotes)
        return article.html;
    auto nodes = wechat::wechat_notes(parse_html_fragment(article.html), preset, titles, cjk, losses);
    visit_elements(nodes, wechat::wrap_notes_title);
    return nodes_html(nodes);
}

// The diagram pictures the window drew (at twice their size) made no wider than the
// destination takes: a writer cannot make a drawing of the program's smaller, and the
// destination would shrink or refuse it. The writer's own pictures stay as they are.
void fit_drawn_diagrams(std::vector<CitedImage>& cited, const std::vector<records::Diagram>& diagrams,
                        std::uint32_t pixels)
{
    constexpr std::string_view Prefix = "data:image/png;base64,";
    for (auto& picture : cited) {
        if (!picture.data || !picture.data->starts_with(Prefix))
            continue;
        // A drawn picture is known by its content: the whole data address must equal one the
        // request sent for a diagram. A writer's PNG with other bytes is left alone, however wide
        // it is.
        bool drawn = std::any_of(diagrams.begin(), diagrams.end(), [&](const auto& d) { return d.png == *picture.data; });
        if (!drawn)
            continue;
        auto bytes = text::base64_decode(std::string_view(*picture.data).substr(Prefix.size()));
        if (!bytes)
            continue;
        auto fitted = assets::png_within_width(*bytes, pixels);
        // An equal byte count is read as a picture that already fitted, which saves encoding it
        // again. A failed decoding or scaling likewise leaves the entry as it was.
        if (!fitted || fitted->size() == bytes->size())
            continue;
        // The three fields change together so that the entry describes one picture. bytes counts
        // the PNG itself, not its Base64 text: 3000 bytes of PNG make 4000 characters of Base64.
        picture.data = std::string(Prefix) + text::base64_encode(*fitted);
        picture.src = *picture.data;
        picture.bytes = fitted->size();
    }
}

// Whether the destination wants tables, code blocks or formulas as pictures.
bool draws_pictures(const Preset& preset)
{
    return preset.tables == Tables::Image || preset.code.block == CodeBlock::Image || preset.math == MathForm::Svg
        || preset.math == MathForm::Image;
}

// Owns published from here on: the passes add to its losses, and the strategy already set in it
// steers the picture placement. The checks come last because they need the size of the finished
// fragment.
Result<RenderedArticle> render_html_output(Engine& engine, const Article& article, Published published,
                                           const Preset& preset, const records::PublishOptions& options,
                                           bool has_ai_text, bool has_look)
{
    std::string layout = layout_html(article, preset, options, published.losses);
    auto styled = TRY(inline_article_styles(layout, article.css, article.lang, preset));
    // Without inlining the sheet is not written into the elements, so a selector that could not be
    // carried is not reported.
    if (preset.inline_styles)
        note_dropped_selectors(styled.dropped_selectors, article.heading_rules, has_look, article.html,
                               published.losses);

    paste::PasteContext context;
    context.palette = styled.custom_properties;
    context.language = article.lang;
    context.notes_title = links_title(options);
    // Declared outside the branch because context is given just its address, and
    // write_notes_section uses context after the branch has ended.
    std::unique_ptr<raster::PictureRenderer> renderer;
    if (draws_pictures(preset)) {
        // The width left for a drawing is the preview's less the padding on both sides: 400 with a
        // padding of 20 gives 360. The casts keep the subtraction signed, so a padding of more
        // than half the width gives a negative number instead of wrapping round.
        renderer = raster::new_render_context(engine.pages.capturer(), options.math_style, article.lang,
                                              std::int32_t(preset.preview.width) - 2 * std::int32_t(preset.preview.padding),
                                              preset.limits.image_px);
        context.renderer = renderer.get();
    }
    auto nodes = paste::write_notes_section(std::move(styled.nodes), preset, context, published.losses);

    // The drawn pictures travel as cited pictures of their own after the article's.
    std::vector<CitedImage> cited = article.images;
    // Runs before the renderer's pictures join the list, so it goes through the article's own
    // alone. Without a pixel limit the diagrams keep their size.
    if (preset.limits.image_px)
        fit_drawn_diagrams(cited, options.diagrams, *preset.limits.image_px);
    if (renderer) {
        // The pictures must be taken out before the reset destroys the renderer. The address in
        // context is dead after that, so no later step may use context.renderer.
        for (auto& picture : renderer->take_pictures())
            cited.push_back(std::move(picture));
        renderer.reset();
    }
    auto pictures = image_source_order(nodes, std::move(cited));
    std::string mark = image_mark_template(options.labels.image);
    std::string faint = faint_colour(styled.custom_properties, preset.layout);
    auto [placed, images] = collect_publish_images(std::move(nodes), pictures, published.strategy, preset, mark, faint,
                                                   published.losses);
    if (preset.layout == PresetLayout::Sections)
        placed = apply_image_placements(std::move(placed), images, mark, faint);
    RenderedArticle rendered;
    // Sanitising is the last pass over the nodes, so what the earlier passes wrote, marks and
    // styles included, must also meet the preset's rules to stay.
    rendered.fragment = nodes_html(sanitize_for_preset(std::move(placed), preset));
    // Measures the fragment after sanitising, and reads images before the next line moves it away.
    published.preflight = run_preflight(article, preset, rendered.fragment.size(), images, pictures, has_ai_text);
    published.images = std::move(images);
    rendered.published = std::move(published);
    return rendered;
}

}

ArticleOptions article_options_for(const records::PublishOptions& options, const Preset& preset)
{
    ArticleOptions article;
    article.highlight = options.highlight;
    article.math = options.math;
    article.diagrams = options.diagrams;
    article.notes = options.notes;
    article.lang = options.lang;
    article.alerts = options.alerts;
    // The request's colours apply when the preset takes the window's palette and the request sent
    // some; otherwise article.palette keeps its default.
    if (preset.theme.palette.kind == Palette::Kind::Window && !options.palette.empty())
        article.palette = options.palette;
    article.spacing = options.spacing;
    article.heading_rules = options.heading_rules;
    article.inverted_marks = options.inverted_marks;
    // Taken from the preset, so nothing in the request changes it.
    article.autospace = preset.cjk.autospace;
    return article;
}

// The default is returned without a look in image_allowed. A refused choice leaves no loss entry;
// the caller sees the replacement in Published::strategy, which render_publish_article fills from
// this answer.
ImageStrategy resolve_image_strategy(const records::PublishOptions& options, const Preset& preset)
{
    if (options.image_strategy
        && std::find(preset.image_allowed.begin(), preset.image_allowed.end(), *options.image_strategy)
            != preset.image_allowed.end())
        return *options.image_strategy;
    return preset.image_default;
}

std::optional<std::string> choose_look_name(const records::PublishOptions& options, const Preset& preset)
{
    if (options.theme && std::find(preset.themes.begin(), preset.themes.end(), *options.theme) != preset.themes.end())
        return options.theme;
    // A look named by the palette is returned without being searched for in themes, so it need not
    // be listed there. With themes a and b, a request for c and no named palette, the answer is a.
    if (preset.theme.palette.kind == Palette::Kind::Named)
        return preset.theme.palette.look;
    if (!preset.themes.empty())
        return preset.themes.front();
    return std::nullopt;
}

std::string links_title(const records::PublishOptions& options)
{
    // Trimming serves the test alone: three spaces give "Links", while " Sources " comes back with
    // its spaces.
    if (conversion::trim_unicode_space(options.labels.links).empty())
        return "Links";
    return options.labels.links;
}

std::string faint_colour(const std::map<std::string, std::string>& custom_properties, PresetLayout layout)
{
    std::string_view first = layout == PresetLayout::Sections ? "--wx-faint" : "--ink-faint";
    for (std::string_view name : { first, std::string_view("--ink-faint") })
        if (auto found = custom_properties.find(std::string(name)); found != custom_properties.end())
            return found->second;
    return std::string(DefaultFaintColour);
}

void note_dropped_selectors(const std::vector<std::string>& dropped, bool heading_rules, bool has_look,
                            std::string_view article_html, PublishLosses& losses)
{
    // Filled at the first ":dir(" selector that gets this far, so the article is scanned at most
    // once, and not at all without such a selector.
    std::optional<bool> right_to_left;
    for (const auto& selector : dropped) {
        bool heading_pseudo = selector.starts_with("h1::") || selector.starts_with("h2::");
        // With a look, "h2::before" is skipped here; "h3::before" does not count as a heading
        // pseudo-element in this test and is noted.
        if (heading_pseudo && !(heading_rules && !has_look))
            continue;
        if (selector.find(":dir(") != std::string::npos) {
            if (!right_to_left)
                right_to_left = has_right_to_left_letter(article_html);
            if (!*right_to_left)
                continue;
        }
        note_loss(losses, LossKind::StyleDropped, selector);
    }
}

Result<StyledPage> inline_article_styles(std::string_view layout_html, std::string_view css, std::string_view lang,
                                         const Preset& preset)
{
    // The sheet is flattened against the elements it will style, so this call and the inlining
    // below must get the same layout_html.
    auto flat = flatten_stylesheet(css, lang, layout_html);
    StyledPage page;
    page.nodes = TRY(inline_stylesheet(layout_html, flat.css, lang, preset));
    // A map insert does not overwrite, so the first value of a repeated name stays.
    page.custom_properties.insert(flat.variables.begin(), flat.variables.end());
    page.dropped_selectors = std::move(flat.lost_selectors);
    return page;
}

Result<RenderedArticle> render_publish_article(Engine& engine, const filesystem::Document& document,
                                               const records::PublishOptions& options, const Preset& preset)
{
    ImageStrategy strategy = resolve_image_strategy(options, preset);
    // A failure here ends the render for every output, even for the image output, which takes just
    // the title from the article.
    Article article = TRY(render_article_html(engine, document, article_options_for(options, preset)));
    std::optional<std::string> look;
    if (auto name = choose_look_name(options, preset))
        look = wechat::wechat_look(*name);
    // The look goes after the article's rules, since in CSS the later of two equally specific
    // rules wins.
    if (look)
        article.css += *look;
    bool has_ai_text = document_has_ai_text(document);

    Published published;
    published.preset = preset.id;
    published.strategy = strategy;
    published.title = article.title;
    switch (preset.output) {
    // Ends with preset, strategy and title set and the rest empty, without text or checks.
    case PresetOutput::Image:
        return RenderedArticle { std::move(published), {} };
    case PresetOutput::Files:
        published.text = document.text.to_string();
        // No fragment or picture is made here, so the checks get a size of 0 and empty lists.
        published.preflight = run_preflight(article, preset, 0, {}, {}, has_ai_text);
        return RenderedArticle { std::move(published), {} };
    case PresetOutput::Markdown: {
        std::string mark = image_mark_template(options.labels.image);
        auto target = TRY(render_markdown_target(engine, document, options, preset, strategy, mark, published.losses));
        // Must run before the moves below, which take the images out of target.
        published.preflight = run_preflight(article, preset, 0, target.images, target.pictures, has_ai_text);
        published.text = std::move(target.text);
        published.images = std::move(target.images);
        return RenderedArticle { std::move(published), {} };
    }
    case PresetOutput::Html:
        break;
    }
    published.text = document.text.to_string();
    return render_html_output(engine, article, std::move(published), preset, options, has_ai_text, look.has_value());
}

// A missing title is written as null so that its key is still there. nlohmann::json builds an
// object from this list because each entry is a pair that starts with a string; an entry of
// another shape would turn the whole into an array.
nlohmann::json write_published(const Published& published)
{
    return {
        { "preset", published.preset },
        { "strategy", std::string(write_image_strategy(published.strategy)) },
        { "title", published.title ? nlohmann::json(*published.title) : nlohmann::json(nullptr) },
        { "html", published.html },
        { "text", published.text },
        { "images", write_publish_images(published.images) },
        { "losses", write_publish_losses(published.losses) },
        { "preflight", write_preflight(published.preflight) },
    };
}

}
