#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "conversion/model/model.h"
#include "documents/document.h"
#include "publish/article.h"
#include "publish/images.h"
#include "publish/losses.h"
#include "publish/preset.h"
#include "records/publish_records.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::publish {

// The Markdown a Markdown destination (Notion) takes in place of HTML: the article's
// model in its plain forms, reshaped for the destination, footnotes as notes at the
// end, pictures as numbered marks to paste by hand, and the document's top-level
// details blocks put back exactly as written.

/// What one Markdown render shares between its rewrites.
struct TextRenderContext {
    Engine& engine;
    const filesystem::Document& document;
    const records::PublishOptions& options;
    const Preset& preset;
    ImageStrategy strategy = ImageStrategy::Steps;
    std::string mark_template = "[{n}]";
    PublishLosses& losses;
    /// Every picture met, in the order met, with its placement.
    std::vector<CitedImage> images;
    std::vector<PublishImage> placements;
};

struct MarkdownTarget {
    /// Always ends with a line break.
    std::string text;
    std::vector<PublishImage> images;
    /// The records `images` were built from, in the same order.
    std::vector<CitedImage> pictures;
};

/// Renders the document as the destination's Markdown. Only the model can fail (nesting
/// past 128 levels) and the writer (`Invalid` with its own words).
Result<MarkdownTarget> render_markdown_target(Engine& engine, const filesystem::Document& document,
                                              const records::PublishOptions& options, const Preset& preset,
                                              ImageStrategy strategy, std::string_view mark_template,
                                              PublishLosses& losses);

/// The nodes rewritten for a Markdown destination: raw HTML dropped (its texts stay),
/// footnote references as "[n]", headings below level 3 raised to it, alerts as a
/// quote or an `<aside>` with the kind's mark and title, anchor links as their text,
/// pictures as step marks (stored ones), kept addresses (web ones) or nothing.
std::vector<conversion::ModelNode> render_text_events(TextRenderContext& context,
                                                      std::vector<conversion::ModelNode> nodes);

/// Reads a written text line by line, knowing which lines are inside fenced code.
class MarkdownLineScanner {
public:
    explicit MarkdownLineScanner(std::string_view text) : m_text(text) {}

    struct Line {
        std::string text;
        /// Outside fenced code and beginning with ">".
        bool quote = false;
    };
    /// The next line (without its line break; one blank before a ">" dropped outside
    /// fences), or none at the end.
    std::optional<Line> scan_markdown_lines();

private:
    std::string_view m_text;
    std::size_t m_at = 0;
    bool m_in_fence = false;
    bool m_done = false;
};

/// The source texts of the top-level details blocks (HTML blocks opening with
/// "<details" through the block that closes them), as byte ranges, in document order.
struct DetailsRegion {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::vector<DetailsRegion> find_details_regions(std::string_view markdown);

}
