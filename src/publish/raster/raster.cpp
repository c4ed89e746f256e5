/*
 * Turns an article element into a PNG and hands back an `img` node that refers to it by a numbered
 * placeholder. The element is serialised, wrapped in a small drawing page, captured at the column
 * width, cropped to its content and cached under a hash of its inputs. The picture data is
 * collected in `m_pictures` under the same placeholder, so the node and its data can be joined
 * later. The public entry points differ mainly in how they report failure: `embed_raster_image`
 * returns the error, while `draw` and `embed_raster_block` return nothing.
 */
#include "publish/raster/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/png_writer.h"
#include "conversion/model/walkers.h"
#include "conversion/page_capture.h"
#include "publish/dom_helpers.h"
#include "text/base64.h"
#include "text/sha256.h"

namespace kavelu::publish::raster {

namespace {

// The drawing page's own rules: a white page, the system's sans-serif, an article that
// shrinks to its content (at most the column) with 4 px of padding, children without
// margins.
constexpr std::string_view RasterBaseRules =
    "html,body{margin:0;background:#fff;color:#202421}"
    "body{font:16px/1.5 -apple-system,BlinkMacSystemFont,\"PingFang SC\",\"Microsoft YaHei\",Arial,sans-serif}"
    "article{box-sizing:border-box;width:-webkit-fit-content;width:fit-content;max-width:100%;padding:4px}"
    "article>*{margin:0!important}";

// Pictures are drawn at twice their CSS size.
constexpr float RasterScale = 2.0f;
// The drawing page's article padding, in CSS pixels.
constexpr std::uint32_t ArticlePadding = 4;

// Decides both whether a block gets the math style and whether its paragraph is centred.
bool raster_display_formula(const DomElement& element)
{
    return has_class(element, "katex-display");
}

// The top-left `width` × `height` pixels of the bitmap as PNG.
Result<std::string> raster_crop_png(const assets::RgbaPicture& bitmap, std::uint32_t width, std::uint32_t height)
{
    // The clamp keeps the row copies below inside the bitmap when the requested size, after
    // scaling, is larger than what was captured.
    width = std::min(width, bitmap.width);
    height = std::min(height, bitmap.height);
    std::string rgba(std::size_t(width) * height * 4, '\0');
    // Source and target rows have different lengths: each read advances by the full bitmap width,
    // each write by the cropped width, at 4 bytes a pixel.
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(rgba.data() + std::size_t(row) * width * 4, bitmap.rgba.data() + std::size_t(row) * bitmap.width * 4,
                    std::size_t(width) * 4);
    auto png = assets::encode_rgba_png(width, height, rgba, assets::RowFilter::Adaptive);
    if (!png)
        return fail(Error::invalid(display_error(png.error())));
    return png;
}

}

PictureRenderer::PictureRenderer(std::shared_ptr<platform::PageCapturer> capturer, std::string math_style,
                                 std::string language, std::uint32_t width, std::optional<std::uint32_t> pixel_limit)
    : m_capturer(std::move(capturer))
    , m_math_style(std::move(math_style))
    , m_language(std::move(language))
    , m_width(std::max<std::uint32_t>(width, 1))
    , m_scale(RasterScale)
{
    // A column of 800 with a limit of 1000 would give 1600 pixels, so the scale becomes 1000 / 800
    // = 1.25; a column of 400 gives 800 and stays at 2. A limit of 0 counts as none. The width was
    // raised to at least 1 above, so the division is defined.
    if (pixel_limit && *pixel_limit > 0 && m_width * RasterScale > *pixel_limit)
        m_scale = static_cast<float>(*pixel_limit) / static_cast<float>(m_width);
}

// Only the language is escaped. The fragment must already be serialised markup, and the CSS must
// not close the style element. The extra CSS follows the base rules, so it wins over them at equal
// specificity.
std::string PictureRenderer::raster_page_html(std::string_view fragment, std::string_view extra_css) const
{
    std::string page = "<!doctype html><html lang=\"";
    conversion::escape_html(m_language, page);
    page += "\"><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"";
    page += DrawingPagePolicy;
    page += "\"><style>";
    page += RasterBaseRules;
    page += extra_css;
    page += "</style></head><body><article>";
    page += fragment;
    page += "</article></body></html>";
    return page;
}

Result<DrawnPicture> PictureRenderer::rasterize_png(const std::string& fragment, std::string_view extra_css)
{
    // The key covers everything that shapes the picture. The zero bytes keep neighbouring parts
    // apart, so "ab" with "c" and "a" with "bc" hash differently.
    text::Sha256 digest;
    digest.update(fragment);
    // The explicit length is needed: built from the literal alone, the view would end at the zero
    // byte and be empty.
    digest.update(std::string_view("\0", 1));
    digest.update(extra_css);
    digest.update(std::string_view("\0", 1));
    digest.update(std::to_string(m_width));
    digest.update(std::string_view("\0", 1));
    digest.update(std::to_string(m_scale));
    std::string key = digest.hex_digest();
    if (auto found = m_cache.find(key); found != m_cache.end())
        return found->second;

    if (!m_capturer)
        return fail(platform::pdf_desktop_error());
    // Counted before the capture runs, so an attempt that fails is included.
    ++m_captures;
    auto captured = TRY(conversion::capture_page_png(*m_capturer, raster_page_html(fragment, extra_css), m_width,
                                                     m_scale));
    DrawnPicture picture;
    picture.width = captured.width == 0 ? 1 : std::min(captured.width, m_width);
    picture.height = captured.height == 0 ? 1 : captured.height;
    // The page is at least as tall as its window; the picture ends with the article,
    // below its last block.
    std::uint32_t bottom = 0;
    // With a last block ending at 120 in a page 600 high, the picture becomes 124 high. If no
    // block reports a bottom, the page height stays.
    for (const auto& block : captured.blocks)
        bottom = std::max(bottom, block.bottom);
    if (bottom > 0)
        picture.height = std::min(picture.height, bottom + ArticlePadding);
    // Sizes so far are CSS pixels, but the bitmap is in device pixels: 124 at a scale of 1.25 is
    // row 155.
    auto pixels = [&](std::uint32_t css) { return static_cast<std::uint32_t>(std::lround(css * double(m_scale))); };
    picture.png = TRY(raster_crop_png(captured.image, pixels(picture.width), pixels(picture.height)));
    // Only finished pictures are stored, so a fragment that failed is captured again on the next
    // request.
    m_cache.emplace(std::move(key), picture);
    return picture;
}

Result<DomNode> PictureRenderer::embed_raster_image(const DomElement& element, std::string_view text, bool inline_flag)
{
    std::vector<DomNode> alone { DomNode(element) };
    std::string fragment = nodes_html(alone);
    bool display = raster_display_formula(element);
    // Inline pictures and display formulas need the math style; other blocks are drawn without it.
    std::string_view extra = inline_flag || display ? std::string_view(m_math_style) : std::string_view();
    auto picture = TRY(rasterize_png(fragment, extra));

    // Numbers follow the list, starting at 1. A repeated element reuses the cached PNG but still
    // gets its own number and entry.
    std::uint64_t number = m_pictures.size() + 1;
    std::string placeholder = std::string(RasterPlaceholderPrefix) + std::to_string(number);
    std::string data = "data:image/png;base64," + text::base64_encode(picture.png);
    CitedImage cited;
    cited.placeholder = placeholder;
    cited.src = data;
    cited.alt = std::string(text);
    cited.data = data;
    cited.index = number;
    cited.mime = "image/png";
    // The size of the PNG itself, not of the longer base64 text.
    cited.bytes = picture.png.size();
    m_pictures.push_back(std::move(cited));

    DomElement image = new_element("img");
    // The node carries the placeholder, not the data; it must equal `cited.placeholder` for the
    // two to be matched.
    image.attributes.push_back({ "src", placeholder });
    image.attributes.push_back({ "alt", std::string(text) });
    // These are CSS sizes: at a scale of 2, a picture marked 300 wide holds 600 pixels.
    image.attributes.push_back({ "width", std::to_string(picture.width) });
    image.attributes.push_back({ "height", std::to_string(picture.height) });
    if (inline_flag) {
        image.attributes.push_back({ "style", "vertical-align:middle" });
        return DomNode(std::move(image));
    }
    DomElement paragraph = new_element("p");
    paragraph.attributes.push_back({ "style", display ? "text-align:center;margin:9.6pt 0" : "margin:9.6pt 0" });
    paragraph.children.push_back(DomNode(std::move(image)));
    return DomNode(std::move(paragraph));
}

// `block` is the opposite of `inline_flag`, hence the negation. The error is dropped, and an empty
// result means no picture was registered.
std::optional<DomNode> PictureRenderer::draw(const DomElement& element, std::string_view text, bool block)
{
    auto node = embed_raster_image(element, text, !block);
    if (!node)
        return std::nullopt;
    return std::move(*node);
}

std::unique_ptr<PictureRenderer> new_render_context(std::shared_ptr<platform::PageCapturer> capturer,
                                                    std::string_view math_style, std::string_view language,
                                                    std::int32_t width, std::optional<std::uint32_t> pixel_limit)
{
    std::string style = math_style.find("</") == std::string_view::npos ? std::string(math_style) : std::string();
    // Clamped before the cast, since -1 would otherwise become 4294967295.
    std::uint32_t column = width <= 0 ? 1 : static_cast<std::uint32_t>(width);
    return std::make_unique<PictureRenderer>(std::move(capturer), std::move(style), std::string(language), column,
                                             pixel_limit);
}

// Does what `draw` does for a block, but also accepts a null renderer.
std::optional<DomNode> embed_raster_block(PictureRenderer* renderer, const DomElement& element, std::string_view text)
{
    if (!renderer)
        return std::nullopt;
    auto node = renderer->embed_raster_image(element, text, false);
    if (!node)
        return std::nullopt;
    return std::move(*node);
}

}
