/*
 * Renders a document into body HTML, a stylesheet and a list of the pictures it cites. The text
 * becomes a conversion model, which is then changed in place: CJK spacing first if asked for, then
 * each picture's address swapped for a numbered placeholder, then the body passes; the HTML is
 * written from the result. The records in `images` carry the same placeholders, which ties each
 * place in the HTML to its picture. Trouble with a single picture does not stop the rendering; it
 * only leaves fields of that picture's record empty.
 */
#include "publish/article.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/image_kind.h"
#include "conversion/html/body_passes.h"
#include "conversion/html/direction.h"
#include "conversion/html/model_assembly.h"
#include "conversion/html/page.h"
#include "conversion/languages/autospace.h"
#include "conversion/model/walkers.h"
#include "documents/image_path.h"
#include "text/front_matter.h"

namespace kavelu::publish {

namespace {

using conversion::ModelNode;
using conversion::TagKind;

// Covers the longest signature of the four types: WebP's "RIFF", size and "WEBP" take 12 bytes.
constexpr std::size_t CitedImageSniffBytes = 16;

// The size and first bytes of a file, without following it into a FIFO's wait: only
// a regular file answers.
struct CitedFileHead {
    std::uint64_t size = 0;
    std::string first;
};

std::optional<CitedFileHead> read_cited_file_head(const std::string& path)
{
    // O_NONBLOCK lets the opening of a FIFO return at once. The type is then checked on the open
    // descriptor, so the file tested is the file read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    CitedFileHead head;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        head.size = std::uint64_t(info.st_size);
        char buffer[CitedImageSniffBytes];
        ssize_t got;
        do
            got = ::read(fd, buffer, sizeof buffer);
        while (got < 0 && errno == EINTR);
        // Reading zero bytes is a success: an empty file answers with size 0 and no first bytes,
        // hence no type.
        ok = got >= 0;
        if (ok)
            head.first.assign(buffer, std::size_t(got));
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return head;
}

std::optional<std::string> data_url_mime(std::string_view src)
{
    // Relies on the caller's check for "data:", since `substr(5)` throws on a shorter text. The
    // comparison is case-sensitive: "data:image/png;base64,…" gives "image/png",
    // "data:image/svg+xml,…" gives none.
    std::string_view rest = src.substr(5);
    for (std::string_view mime : { "image/png", "image/jpeg", "image/gif", "image/webp" })
        if (rest.starts_with(mime))
            return std::string(mime);
    return std::nullopt;
}

void number_cited_images(std::vector<ModelNode>& nodes, Engine& engine, const filesystem::Document& document,
                         std::vector<CitedImage>& out)
{
    for (ModelNode& node : nodes) {
        if (!node.element)
            continue;
        if (node.is(TagKind::Image)) {
            // The number comes from the records already in `out`, so it runs on through the
            // recursion: with two recorded, the next picture is 3.
            CitedImage image = read_cited_image(engine, document, out.size() + 1, node.tag->dest_url,
                                                conversion::markdown_inline_text(node.children));
            node.tag->dest_url = image.placeholder;
            out.push_back(std::move(image));
        }
        number_cited_images(node.children, engine, document, out);
    }
}

std::optional<std::string> article_title(const filesystem::Document& document, const conversion::ConversionModel& model)
{
    // Trimming only tests for a blank title here; the value itself is returned untrimmed.
    if (auto value = text::front_matter_value(document.text, "title");
        value && !conversion::trim_unicode_space(*value).empty())
        return value;
    std::vector<conversion::HeadingRecord> headings;
    conversion::collect_headings(model, headings);
    for (const auto& heading : headings)
        if (heading.level == 1)
            return std::string(conversion::trim_unicode_space(heading.text));
    return std::nullopt;
}

}

std::optional<std::string> sniff_image_mime(std::string_view bytes)
{
    if (bytes.size() < 3)
        return std::nullopt;
    if (auto kind = assets::image_kind(bytes))
        return std::string(kind->mime);
    return std::nullopt;
}

CitedImage read_cited_image(Engine& engine, const filesystem::Document& document, std::uint64_t index,
                            std::string_view src, std::string_view alt)
{
    CitedImage image;
    image.placeholder = std::string(CitedImagePrefix) + std::to_string(index);
    image.src = src;
    image.alt = alt;
    image.index = index;
    // Tested before "://", which the text inside a `data:` URL may also contain.
    if (src.size() >= 5 && src.starts_with("data:")) {
        image.data = std::string(src);
        image.mime = data_url_mime(src);
        auto comma = src.find(',');
        std::uint64_t n = comma == std::string_view::npos ? src.size() : src.size() - comma;
        // The count includes the comma, so the payload "AAAA" gives n = 5 and 15 / 4 = 3 bytes.
        // Without a comma the whole URL is counted.
        image.bytes = n * 3 / 4;
        return image;
    }
    if (src.find("://") != std::string_view::npos) {
        image.url = std::string(src);
        return image;
    }
    auto path = assets::resolve_cited_file(engine, document, src);
    if (!path)
        return image;
    image.path = *path;
    if (auto head = read_cited_file_head(*path)) {
        image.bytes = head->size;
        image.mime = sniff_image_mime(head->first);
    }
    return image;
}

void resolve_cited_images(std::vector<ModelNode>& model, Engine& engine, const filesystem::Document& document,
                          std::vector<CitedImage>& out)
{
    number_cited_images(model, engine, document, out);
}

Result<Article> render_article_html(Engine& engine, const filesystem::Document& document, const ArticleOptions& options)
{
    std::string markdown = document.text.to_string();
    conversion::ModelOptions model_options;
    model_options.lang = options.lang;
    model_options.diagrams = options.diagrams;
    model_options.inverted_marks = options.inverted_marks;
    model_options.autospace = options.autospace;
    std::vector<LocalizedMessage> warnings;
    auto model = TRY(conversion::build_conversion_model(engine, markdown, model_options, warnings));
    if (options.autospace)
        conversion::apply_cjk_autospace(model, options.lang);

    Article article;
    article.title = article_title(document, model);
    // Only pictures in the model at this point get a number, and their alt text is read before the
    // body passes change the model.
    resolve_cited_images(model, engine, document, article.images);
    conversion::apply_body_passes(model, options.highlight, options.math, options.alerts, options.notes);
    article.html = conversion::add_direction_attributes(model);
    article.css = conversion::export_page_css(options.palette, options.spacing, {});
    article.lang = options.lang;
    article.heading_rules = options.heading_rules;
    return article;
}

}
