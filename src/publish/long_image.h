#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "documents/document.h"
#include "platform/page_capturer.h"
#include "publish/article.h"
#include "publish/losses.h"
#include "records/publish_records.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::publish {

/// One page of a long image.
struct LongImagePage {
    std::string png;
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    bool operator==(const LongImagePage&) const = default;
};

/// The pages of one drawing, shared read-only between the cache and the replies.
using LongImagePages = std::shared_ptr<const std::vector<LongImagePage>>;

struct DrawnLongImage {
    LongImagePages pages;
    PublishLosses losses;
};

/// Where one drawing's time went, in seconds: rendering the article and its capture
/// page, capturing the page's stretches and the footer strip, cutting the pages
/// (filling and copying their rows), and encoding them, summed over the encoder
/// threads, which work beside the capture.
struct LongImageStages {
    double render { 0 };
    double capture { 0 };
    double cut { 0 };
    double encode { 0 };
    std::size_t encoders { 0 };
    std::size_t pages { 0 };
};

/// The stretch of the article one page shows, in CSS pixels.
struct PageRange {
    std::uint32_t top { 0 };
    std::uint32_t bottom { 0 };
    bool operator==(const PageRange&) const = default;
};

/// `publishLongImage`: {pages: [{png (Base64), width, height}], losses}.
Result<nlohmann::json> handle_publish_long_image(Engine& engine, const std::string& window,
                                                 const records::PublishOptions& options,
                                                 const records::LongOptions& long_options);

/// `publishLongImageSave`: the pages written as new PNG files into the folder (never
/// over an existing entry), {paths}. A document with a path remembers the choice.
Result<nlohmann::json> handle_publish_long_image_save(Engine& engine, const std::string& window,
                                                      const records::PublishOptions& options,
                                                      const records::LongOptions& long_options,
                                                      const std::string& folder);

/// The article rendered for the "image" destination, drawn off screen and cut into
/// pages; the last drawing is kept and answered again for the same inputs.
/// "backend.invalid" (subject "ui.publishLongImage") for a width other than 750, 1080
/// or 1242 or a scale other than 2 or 3; (subject "ui.publishTitle") for a preset that
/// is unknown, not ready or not an image destination.
Result<DrawnLongImage> draw_long_image(Engine& engine, const filesystem::Document& document,
                                       const records::PublishOptions& options,
                                       const records::LongOptions& long_options);

/// The capture page of the article: its styles, the math style (left out when it
/// holds "</"), a policy that loads nothing but embedded pictures and fonts.
std::string long_image_page_html(const Article& article, std::string_view article_html, std::string_view math_style);

/// Captures the page at the options' width and scale and cuts it into pages with a
/// top margin and a bottom band (page numbers, watermark) in the page's background.
/// The watermark is taken as given (trimmed and cut by `draw_long_image`). The pages
/// are encoded on a few threads of the drawing's own while it captures the next ones.
/// `stages`, when given, receives the capture's, cut's and encoding's times.
Result<std::vector<LongImagePage>> cut_long_image_pages(platform::PageCapturer& capturer, const std::string& page,
                                                        const records::LongOptions& long_options,
                                                        LongImageStages* stages = nullptr);

/// The stretches of the article the pages show: cuts above a block they would split,
/// through a block taller than a page above the line, row or picture the cut would
/// split, and when `breaks` is "headings" above the first h1 or h2 in the lower half of
/// a page: a section then starts a page of its own, and short sections share one
/// rather than each leaving a page nearly empty. A heading never ends
/// a page: it goes to the next page with the block it heads, or, on a page that would
/// hold nothing but headings, the page ends inside that block below its first lines.
/// The ranges cover [0, content] without gaps.
std::vector<PageRange> long_image_page_ranges(const std::vector<platform::Block>& blocks, std::uint32_t content,
                                              std::uint32_t space, records::LongImageBreaks breaks);

/// Page files made for one save: each created empty, exclusively, in the folder.
/// Dropping the set removes the files that were never completed.
class PageFiles {
public:
    PageFiles() = default;
    PageFiles(PageFiles&& other) noexcept;
    PageFiles& operator=(PageFiles&& other) noexcept;
    PageFiles(const PageFiles&) = delete;
    PageFiles& operator=(const PageFiles&) = delete;
    ~PageFiles();

    const std::vector<std::string>& paths() const { return m_paths; }
    /// Writes page `index`'s bytes into its file and closes it; `Io` with the system's
    /// message.
    Result<void> write(std::size_t index, std::string_view bytes);

private:
    friend Result<PageFiles> free_page_paths(const std::string& folder, const std::string& base, std::size_t count);
    void discard();

    std::vector<std::string> m_paths;
    std::vector<int> m_files;
    std::vector<bool> m_written;
};

/// Names "base.png" (one page) or "base-01.png" … (two digits at least) in the folder,
/// moving the whole set to "base 2", "base 3", … while any of them exists. Each file is
/// created with O_CREAT|O_EXCL|O_NOFOLLOW, so a name taken at any moment is never
/// written through; the files of a set that meets a taken name are removed again.
Result<PageFiles> free_page_paths(const std::string& folder, const std::string& base, std::size_t count);

/// The file names' base: the document's file name without its extension, else its
/// front matter's title, else nothing; 60 characters at most, control characters and
/// the characters file systems refuse as "-", trimmed of white space and full stops;
/// "Kavelu" when nothing is left.
std::string long_image_base_name(const filesystem::Document& document);

/// Test hooks: the 64-bit cache key is passed through `key` (a test forces two
/// drawings onto one key); `before_create` runs before each page file is created.
void set_long_image_key_hook(std::function<std::uint64_t(std::uint64_t)> key);
void set_page_file_hook(std::function<void(const std::string& path)> before_create);
/// Benchmark hook: the stages of every drawing that captured, once it is done.
void set_long_image_stage_hook(std::function<void(const LongImageStages&)> stages);

}
