/*
 * Decides how each picture of an article reaches its destination (embedded, by address, as a
 * numbered step to insert by hand, or not at all) and rewrites the tree to match.
 * `collect_publish_images` places the pictures one by one, turns embedded ones into steps until
 * the budget holds, numbers the steps, and only then rewrites the tree. The lists of cited, placed
 * and published pictures share one index throughout. Numbers follow the order of the list passed
 * in, so putting it through `image_source_order` first makes them run in reading order.
 * `apply_image_placements` is a separate pass for WeChat that recognises marks by their text.
 */
#include "publish/images.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "assets/image_kind.h"
#include "assets/image_reader.h"
#include "conversion/model/walkers.h"
#include "conversion/picture_table.h"
#include "publish/dom_helpers.h"
#include "publish/wechat/sections.h"
#include "text/base64.h"

namespace kavelu::publish {

namespace {

// Enough of a file for any header `read_picture_header` reads, JPEG's after a large
// EXIF block included.
constexpr std::size_t PictureHeaderBytes = 256 * 1024;

// `data_url` is filled only for an embedded picture and empty for the other placements.
struct PlacedPicture {
    ImagePlacement placement = ImagePlacement::Missing;
    std::string data_url;
};

// What `number_image_steps` reads for each picture.
struct ImageStepContext {
    // The three lists are parallel: one index names the same picture in each. All members are
    // references or views, so the context must not outlive the call that builds it, and the lists
    // must not change while it is in use.
    const std::vector<CitedImage>& images;
    const std::vector<PlacedPicture>& placed;
    const std::vector<PublishImage>& published;
    std::uint32_t content_width = 0;
    std::string_view mark_template;
    std::string_view faint_colour;
};

// Marks the span that replaced a picture, so that the paragraph around it can recognise it later
// in the same walk. `collect_publish_images` removes it at the end.
constexpr std::string_view StepAttribute = "data-kavelu-step";

std::optional<std::size_t> picture_by_placeholder(const std::vector<CitedImage>& images, std::string_view src)
{
    for (std::size_t i = 0; i < images.size(); ++i)
        if (images[i].placeholder == src)
            return i;
    return std::nullopt;
}

std::vector<DomNode> only(DomElement element)
{
    // A braced list would copy the element with its whole subtree, since the items of an
    // initializer list are constant; `push_back` moves it.
    std::vector<DomNode> nodes;
    nodes.push_back(std::move(element));
    return nodes;
}

PlacedPicture place_picture(const CitedImage& image, ImageStrategy strategy, ImageStrategy local_strategy,
                            PublishLosses& losses)
{
    // A picture with an address keeps it under every strategy, even when embedding was asked for;
    // in that case the loss tells the user that it stays remote.
    if (image.url) {
        if (strategy != ImageStrategy::KeepUrl)
            note_loss(losses, LossKind::ImagesRemote);
        return { ImagePlacement::Url, {} };
    }
    // Without a file or data there is nothing to show, and without a type it is not treated as a
    // usable picture.
    if ((!image.path && !image.data) || !image.mime) {
        note_loss(losses, LossKind::ImagesMissing, image.src);
        return { ImagePlacement::Missing, {} };
    }
    // No loss is noted, because steps are what was asked for. The size test below does note one,
    // because there the picture was meant to be embedded.
    if (local_strategy == ImageStrategy::Steps)
        return { ImagePlacement::Step, {} };
    // A picture of exactly `EmbeddedImageLimit` bytes is still embedded.
    if (image.bytes > EmbeddedImageLimit) {
        note_loss(losses, LossKind::ImagesSteps, image.src);
        return { ImagePlacement::Step, {} };
    }
    if (image.data)
        return { ImagePlacement::Embedded, *image.data };
    // The file is read only now, after the cheaper tests, and a failed read counts as a missing
    // picture.
    auto url = assets::image_to_data_url(std::nullopt, *image.path);
    if (!url) {
        note_loss(losses, LossKind::ImagesMissing, image.src);
        return { ImagePlacement::Missing, {} };
    }
    return { ImagePlacement::Embedded, std::move(*url) };
}

void keep_within_budget(std::vector<PlacedPicture>& placed, const std::vector<CitedImage>& images,
                        std::uint64_t budget, PublishLosses& losses)
{
    // Counts the length of the data URLs, not of the files: Base64 makes the text about a third
    // longer than the picture.
    auto total = [&] {
        std::uint64_t sum = 0;
        for (const auto& p : placed)
            if (p.placement == ImagePlacement::Embedded)
                sum += p.data_url.size();
        return sum;
    };
    // Each round turns one embedded picture into a step, so the loop ends. With a budget of 100
    // and sizes 60, 30 and 60, the sum of 150 drops the third picture, and the remaining 90 fit.
    for (std::uint64_t sum = total(); sum > budget; sum = total()) {
        std::optional<std::size_t> largest;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            if (placed[i].placement != ImagePlacement::Embedded)
                continue;
            // With ">=" the later of two equally large pictures gives way, so the earlier one
            // stays embedded.
            if (!largest || placed[i].data_url.size() >= placed[*largest].data_url.size())
                largest = i;
        }
        if (!largest)
            break;
        note_loss(losses, LossKind::ImagesSteps, images[*largest].src);
        placed[*largest] = { ImagePlacement::Step, {} };
    }
}

bool is_blank(std::string_view text)
{
    return conversion::trim_unicode_space(text).empty();
}

// Called bottom up by `rewrite_nodes`, so when a paragraph arrives here its pictures have already
// been replaced. Elements other than pictures and paragraphs pass unchanged.
std::vector<DomNode> number_image_step(DomElement element, const ImageStepContext& context)
{
    if (element.name == "img") {
        const std::string* src = attribute_value(element, "src");
        if (!src)
            return only(std::move(element));
        auto found = picture_by_placeholder(context.images, *src);
        // A source that is no known placeholder is left exactly as it stands.
        if (!found)
            return only(std::move(element));
        const PlacedPicture& placed = context.placed[*found];
        switch (placed.placement) {
        case ImagePlacement::Embedded: {
            auto size = image_dimensions(context.images[*found], placed.data_url);
            // Only a picture wider than the column gets a size; a narrower or unreadable one keeps
            // the attributes it has. The test also rules out a width of zero, by which the next
            // step divides.
            if (size && size->first > context.content_width) {
                std::uint64_t c = context.content_width;
                // Keeps the proportions in 64 bits, where the product cannot overflow. 1200 by 800
                // in a column of 600 gives a height of 400; 3000 by 2 would round down to 0 and is
                // raised to 1.
                std::uint64_t height = std::max<std::uint64_t>(1, std::uint64_t(size->second) * c / size->first);
                set_attribute(element, "width", std::to_string(c));
                set_attribute(element, "height", std::to_string(height));
            }
            set_attribute(element, "src", placed.data_url);
            return only(std::move(element));
        }
        case ImagePlacement::Step: {
            // The number belongs to the picture, not to the place, so a picture cited twice shows
            // the same number both times.
            std::uint64_t step = context.published[*found].step.value_or(0);
            DomElement mark = new_element("span");
            set_attribute(mark, StepAttribute, std::to_string(step));
            mark.children.push_back(DomNode(fill_image_mark(context.mark_template, step)));
            return only(std::move(mark));
        }
        case ImagePlacement::Url:
            // The address is present, because `place_picture` answers `Url` only for a picture
            // that has one.
            set_attribute(element, "src", *context.images[*found].url);
            return only(std::move(element));
        case ImagePlacement::Missing:
            return {};
        }
    }
    if (element.name == "p") {
        // Counts the children other than blank texts. A text with content sets `single` to null,
        // so a paragraph matches only when its sole content is one element.
        const DomElement* single = nullptr;
        std::size_t count = 0;
        for (const DomNode& child : element.children) {
            if (const std::string* text = child.text(); text && is_blank(*text))
                continue;
            ++count;
            single = child.element();
        }
        // A mark alone in its paragraph becomes a centred, faint line of its own. A mark among
        // other text stays a span in the running line.
        if (count == 1 && single && attribute_value(*single, StepAttribute)) {
            DomElement line = new_element("p");
            set_attribute(line, "style",
                          "text-align:center;color:" + std::string(context.faint_colour)
                              + ";margin:12pt 0;letter-spacing:.05em");
            // Takes the mark's text without its span. The new paragraph carries none of the old
            // one's attributes.
            line.children = single->children;
            return only(std::move(line));
        }
    }
    return only(std::move(element));
}

}

std::string image_mark_template(std::string_view label)
{
    // A label without "{n}" would make all marks read alike, so it is replaced as a whole:
    // "Picture {n}" is kept, "Picture" gives "[{n}]".
    if (label.find("{n}") != std::string_view::npos)
        return std::string(label);
    return "[{n}]";
}

std::string fill_image_mark(std::string_view mark_template, std::uint64_t number)
{
    std::string out;
    std::string digits = std::to_string(number);
    for (std::size_t i = 0; i < mark_template.size();) {
        // `substr` shortens itself near the end, so the comparison simply fails there. Each "{n}"
        // is filled: "[{n}]" with 12 gives "[12]".
        if (mark_template.substr(i, 3) == "{n}") {
            out += digits;
            i += 3;
        } else {
            out += mark_template[i++];
        }
    }
    return out;
}

std::vector<CitedImage> image_source_order(std::vector<DomNode>& nodes, std::vector<CitedImage> images)
{
    // Holds indices into `images` in the order the tree first cites them. With pictures A, B, C
    // and a tree citing C, A, C it becomes 2, 0, and the result is C, A, B.
    std::vector<std::size_t> order;
    visit_elements(nodes, [&](DomElement& element) {
        if (element.name != "img")
            return;
        const std::string* src = attribute_value(element, "src");
        auto found = picture_by_placeholder(images, src ? std::string_view(*src) : std::string_view());
        if (found && std::find(order.begin(), order.end(), *found) == order.end())
            order.push_back(*found);
    });
    std::vector<CitedImage> ordered;
    ordered.reserve(images.size());
    std::vector<bool> taken(images.size(), false);
    for (std::size_t at : order) {
        taken[at] = true;
        ordered.push_back(images[at]);
    }
    // Pictures the tree does not cite follow in their old order, so the result has as many entries
    // as the input.
    for (std::size_t i = 0; i < images.size(); ++i)
        if (!taken[i])
            ordered.push_back(std::move(images[i]));
    return ordered;
}

std::pair<std::vector<DomNode>, std::vector<PublishImage>>
collect_publish_images(std::vector<DomNode> nodes, const std::vector<CitedImage>& images, ImageStrategy strategy,
                       const Preset& preset, std::string_view mark_template, std::string_view faint_colour,
                       PublishLosses& losses)
{
    // Keeping the address is impossible for a picture that has none, so such pictures follow the
    // preset's fallback instead.
    ImageStrategy local = strategy == ImageStrategy::KeepUrl ? preset.image_fallback : strategy;
    std::vector<PlacedPicture> placed;
    placed.reserve(images.size());
    for (const auto& image : images)
        placed.push_back(place_picture(image, strategy, local, losses));
    // Must run before the numbering below, since it creates further steps.
    keep_within_budget(placed, images, preset.embed_budget, losses);

    std::vector<PublishImage> published;
    // Numbers start at 1 and have no gaps: embedded, step, address, step gives none, 1, none, 2.
    std::uint64_t steps = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        PublishImage out;
        out.index = images[i].index;
        if (placed[i].placement == ImagePlacement::Step)
            out.step = ++steps;
        out.src = images[i].src;
        out.alt = images[i].alt;
        out.placement = placed[i].placement;
        out.mime = images[i].mime;
        out.bytes = images[i].bytes;
        published.push_back(std::move(out));
    }

    // The column inside the padding on both sides: 600 with a padding of 20 leaves 560. The result
    // is unsigned, so a preset's width must be at least twice its padding.
    std::uint32_t width = preset.preview.width - 2 * preset.preview.padding;
    ImageStepContext context { images, placed, published, width, mark_template, faint_colour };
    // The bottom-up walk is essential: from the top down, a paragraph would be seen while it still
    // held the picture rather than its mark.
    nodes = rewrite_nodes(std::move(nodes), [&](DomElement element) { return number_image_step(std::move(element), context); });
    // The marker can go only after the whole walk, because each mark is read again by its
    // paragraph.
    visit_elements(nodes, [](DomElement& element) { remove_attribute(element, StepAttribute); });
    return { std::move(nodes), std::move(published) };
}

// Gives the same texts `number_image_step` put into the tree, provided `mark_template` is the same
// one.
std::vector<std::string> fill_number_placeholders(const std::vector<PublishImage>& images, std::string_view mark_template)
{
    std::vector<std::string> texts;
    for (const auto& image : images)
        if (image.placement == ImagePlacement::Step && image.step)
            texts.push_back(fill_image_mark(mark_template, *image.step));
    return texts;
}

std::vector<DomNode> apply_image_placements(std::vector<DomNode> nodes, const std::vector<PublishImage>& images,
                                            std::string_view mark_template, std::string_view faint_colour)
{
    // The step attribute has been removed from the tree by now, so the marks are passed on as
    // texts.
    auto steps = fill_number_placeholders(images, mark_template);
    nodes = rewrite_nodes_with(std::move(nodes), [&](DomElement element) {
        return wechat::settle_wechat_figures(std::move(element), steps, faint_colour);
    });
    // Runs last, over the settled tree, so it also reaches elements the step above put in.
    visit_elements(nodes, wechat::wechat_pt_to_px);
    return nodes;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> image_dimensions(const CitedImage& image,
                                                                       std::string_view data_url)
{
    std::string bytes;
    // A picture with a path is measured from its file, and its data URL is not decoded.
    if (image.path) {
        auto read = assets::read_regular_file(*image.path, PictureHeaderBytes);
        if (!read)
            return std::nullopt;
        bytes = std::move(*read);
    } else {
        auto marker = data_url.find(";base64,");
        if (marker == std::string_view::npos)
            return std::nullopt;
        // The marker ";base64," is 8 characters long. In "data:image/png;base64,iVBO" it is found
        // at 14, so the payload starts at 22.
        auto decoded = text::base64_decode(data_url.substr(marker + 8));
        if (!decoded)
            return std::nullopt;
        bytes = std::move(*decoded);
    }
    // Bytes that are no known picture kind give no size before a header is even looked for. The
    // caller then embeds the picture without setting its width or height.
    if (!assets::image_kind(bytes))
        return std::nullopt;
    auto header = conversion::read_picture_header(bytes);
    if (!header)
        return std::nullopt;
    return std::pair { header->width, header->height };
}

std::string_view image_placement_name(ImagePlacement placement)
{
    // Without a default case, a compiler can warn when a new placement has no name here. The
    // return after the switch covers a value outside the enumeration.
    switch (placement) {
    case ImagePlacement::Embedded: return "embedded";
    case ImagePlacement::Step: return "step";
    case ImagePlacement::Url: return "url";
    case ImagePlacement::Missing: return "missing";
    }
    return "missing";
}

nlohmann::json write_publish_images(const std::vector<PublishImage>& images)
{
    nlohmann::json out = nlohmann::json::array();
    for (const auto& image : images) {
        // Step and type are written as null when absent, so every entry has the same keys.
        out.push_back({
            { "index", image.index },
            { "step", image.step ? nlohmann::json(*image.step) : nlohmann::json(nullptr) },
            { "src", image.src },
            { "alt", image.alt },
            { "placement", std::string(image_placement_name(image.placement)) },
            { "mime", image.mime ? nlohmann::json(*image.mime) : nlohmann::json(nullptr) },
            { "bytes", image.bytes },
        });
    }
    return out;
}

}
