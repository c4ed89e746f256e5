#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "conversion/model/model.h"
#include "documents/document.h"
#include "records/rendered_records.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::publish {

/// What an article is rendered with: the page's drawings and labels from the request,
/// the window's palette when the destination takes it, and the destination's CJK
/// spacing choice.
struct ArticleOptions {
    std::vector<records::Highlighted> highlight;
    std::vector<records::Formula> math;
    std::vector<records::Diagram> diagrams;
    /// The label of the footnotes section.
    std::string notes = "Notes";
    std::string lang;
    std::map<std::string, std::string> alerts;
    /// Empty for the built-in colours alone.
    std::map<std::string, std::string> palette;
    std::uint8_t spacing = 2;
    bool heading_rules = false;
    bool inverted_marks = true;
    /// The publishing CJK–Latin spacing pass.
    bool autospace = false;
};

/// The text that stands where a cited picture's address stood until the pictures are
/// placed: "kavelu-image:" and the picture's number.
inline constexpr std::string_view CitedImagePrefix = "kavelu-image:";

/// One picture an article cites. At most one of `path`, `url` and `data` is set; none
/// means the picture is missing.
struct CitedImage {
    std::string placeholder;
    /// The address as the document writes it.
    std::string src;
    /// The plain text of its description.
    std::string alt;
    /// The local file the address names.
    std::optional<std::string> path;
    /// The address, when it names a picture elsewhere ("://" anywhere in it).
    std::optional<std::string> url;
    /// The address, when it is a `data:` URL.
    std::optional<std::string> data;
    /// From 1, in document order.
    std::uint64_t index = 0;
    /// "image/png", "image/jpeg", "image/gif" or "image/webp", from the first bytes.
    std::optional<std::string> mime;
    /// The size in bytes (three quarters of a `data:` URL's payload); 0 when unknown.
    std::uint64_t bytes = 0;
    bool operator==(const CitedImage&) const = default;
};

/// A document rendered for publishing, before any destination's passes.
struct Article {
    /// The body: no document wrapper, no `article` element, no style element.
    std::string html;
    std::string css;
    std::vector<CitedImage> images;
    std::string lang;
    /// The front matter's title, else the first level-1 heading's text trimmed (empty
    /// text when that heading holds only blanks); none with neither.
    std::optional<std::string> title;
    bool heading_rules = false;
};

/// Renders the document's whole text as the exported page's body is rendered (the
/// language's typography, ruby, contents, diagrams, code highlights, formulas, alerts,
/// footnotes, direction marks), without soft hyphens or emphasis marks, with the
/// publishing CJK spacing when asked, and with every picture's address replaced by its
/// placeholder. Only the model can fail: nesting past 128 levels gives "backend.limit".
Result<Article> render_article_html(Engine& engine, const filesystem::Document& document, const ArticleOptions& options);

/// Describes one cited picture: a `data:` URL by its text, an address with "://" as
/// remote, anything else as a file of the document, measured from the file system and
/// typed from at most 16 first bytes (never read whole). Never fails: a file that is
/// not found, or lies outside the document's folders (`resolve_cited_file`), is a
/// missing picture; one that cannot be read keeps its path alone.
CitedImage read_cited_image(Engine& engine, const filesystem::Document& document, std::uint64_t index,
                            std::string_view src, std::string_view alt);

/// Numbers the model's pictures in document order (inside links, tables, quotes, lists
/// and footnote definitions alike), appends their records and puts each placeholder in
/// its picture's place.
void resolve_cited_images(std::vector<conversion::ModelNode>& model, Engine& engine,
                          const filesystem::Document& document, std::vector<CitedImage>& out);

/// A picture's type from its first bytes: PNG, JPEG, GIF or WebP, else none.
std::optional<std::string> sniff_image_mime(std::string_view bytes);

}
