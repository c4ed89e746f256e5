#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/page_capturer.h"
#include "publish/article.h"
#include "publish/dom.h"
#include "publish/paste/paste_context.h"

namespace kavelu::publish::raster {

/// The address a drawn picture stands under until the pictures are placed:
/// "kavelu-raster:" and its number from 1.
inline constexpr std::string_view RasterPlaceholderPrefix = "kavelu-raster:";

/// The policy every drawing page carries in its own markup, beside the one the capture
/// scheme sends: nothing loads but embedded pictures and fonts, only inline styles.
inline constexpr std::string_view DrawingPagePolicy =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:";

/// One drawn picture: its PNG and its size in CSS pixels.
struct DrawnPicture {
    std::string png;
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
};

/// Draws elements of one render as PNG pictures in the desktop's web engine, at the
/// destination's column width and twice the CSS size (less when that would pass the
/// destination's picture width in pixels, so a full-column picture fits it exactly),
/// and registers each as one more
/// cited picture ("kavelu-raster:N") for the picture placement to carry. Identical
/// fragments are captured once per render.
class PictureRenderer final : public paste::PictureRenderer {
public:
    PictureRenderer(std::shared_ptr<platform::PageCapturer> capturer, std::string math_style, std::string language,
                    std::uint32_t width, std::optional<std::uint32_t> pixel_limit = std::nullopt);

    std::optional<DomNode> draw(const DomElement& element, std::string_view text, bool block) override;

    /// The picture node for the element (an `img`, inside a centred or plain `p` for a
    /// block), or the capture's error; nothing is registered on an error.
    Result<DomNode> embed_raster_image(const DomElement& element, std::string_view text, bool inline_flag);
    /// The fragment's picture at the column width, cut to its drawn content.
    Result<DrawnPicture> rasterize_png(const std::string& fragment, std::string_view extra_css);
    /// The drawing page of a fragment.
    std::string raster_page_html(std::string_view fragment, std::string_view extra_css) const;

    const std::vector<CitedImage>& pictures() const { return m_pictures; }
    std::vector<CitedImage> take_pictures() { return std::move(m_pictures); }
    const std::string& math_style() const { return m_math_style; }
    std::uint32_t width() const { return m_width; }
    /// How many pages were captured (a cached fragment is not captured again).
    std::size_t captures() const { return m_captures; }

private:
    std::shared_ptr<platform::PageCapturer> m_capturer;
    std::string m_math_style;
    std::string m_language;
    std::uint32_t m_width { 1 };
    /// Device pixels a CSS pixel is drawn as.
    float m_scale { 2 };
    std::vector<CitedImage> m_pictures;
    std::map<std::string, DrawnPicture> m_cache;
    std::size_t m_captures { 0 };
};

/// A renderer for one render: the math style is dropped whole when it holds "</" (it
/// could close its element), a width of 0 (or less) is taken as 1; no picture is drawn
/// wider than `pixel_limit` pixels.
std::unique_ptr<PictureRenderer> new_render_context(std::shared_ptr<platform::PageCapturer> capturer,
                                                    std::string_view math_style, std::string_view language,
                                                    std::int32_t width,
                                                    std::optional<std::uint32_t> pixel_limit = std::nullopt);

/// Without a renderer nothing; else the block picture, or nothing when it cannot be
/// drawn (the error is dropped: the caller carries the element in another form).
std::optional<DomNode> embed_raster_block(PictureRenderer* renderer, const DomElement& element, std::string_view text);

}
