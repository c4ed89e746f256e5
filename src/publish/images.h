#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "publish/article.h"
#include "publish/dom.h"
#include "publish/losses.h"
#include "publish/preset.h"

namespace kavelu::publish {

// How the pictures an article cites travel to a web editor: embedded as `data:` URLs
// within the destination's budget, numbered as steps the writer pastes by hand, or
// kept as their web address; what cannot travel is noted as a loss.

enum class ImagePlacement : std::uint8_t { Embedded, Step, Url, Missing };

/// One picture of a publish reply, in the order of the pictures handed in.
struct PublishImage {
    std::uint64_t index = 0;
    /// Its number among the step pictures, from 1; none for other placements.
    std::optional<std::uint64_t> step;
    std::string src;
    std::string alt;
    ImagePlacement placement = ImagePlacement::Missing;
    std::optional<std::string> mime;
    std::uint64_t bytes = 0;
    bool operator==(const PublishImage&) const = default;
};

/// The most bytes a picture read from a file may have to be embedded.
inline constexpr std::uint64_t EmbeddedImageLimit = 8'388'608;

/// The colour of step marks when the page defines none.
inline constexpr std::string_view DefaultFaintColour = "#8a9280";

/// The mark that stands for a step picture: `label` when it holds "{n}", else "[{n}]".
std::string image_mark_template(std::string_view label);

/// The template with every "{n}" replaced by the number.
std::string fill_image_mark(std::string_view mark_template, std::uint64_t number);

/// The pictures in the order their placeholders first stand in the nodes' `img`
/// elements, those that never appear after them in their former order.
std::vector<CitedImage> image_source_order(std::vector<DomNode>& nodes, std::vector<CitedImage> images);

/// Places every picture: a web address stays ("url"; `imagesRemote` unless the
/// strategy keeps addresses); an unreadable or untyped one is dropped ("missing",
/// `imagesMissing`); under "steps" (and "keep-url" with a "steps" fallback) a stored
/// picture becomes a step; one over 8 MiB becomes a step (`imagesSteps`); the rest are
/// embedded, and while their `data:` URLs exceed the preset's budget the longest (the
/// last among equals) becomes a step (`imagesSteps`). Then the `img` elements are
/// rewritten: embedded ones take their URL (and are scaled down to the column), steps
/// become their mark (a paragraph holding only a step becomes one centred faint line),
/// missing ones go. Never fails.
std::pair<std::vector<DomNode>, std::vector<PublishImage>>
collect_publish_images(std::vector<DomNode> nodes, const std::vector<CitedImage>& images, ImageStrategy strategy,
                       const Preset& preset, std::string_view mark_template, std::string_view faint_colour,
                       PublishLosses& losses);

/// The step texts of the step pictures, in list order.
std::vector<std::string> fill_number_placeholders(const std::vector<PublishImage>& images, std::string_view mark_template);

/// The sections layout after its pictures are placed: each figure settled (its step box
/// with the step text, or its picture, or gone), step marks in the faint colour, point
/// lengths in pixels and every `div` a `section`.
std::vector<DomNode> apply_image_placements(std::vector<DomNode> nodes, const std::vector<PublishImage>& images,
                                            std::string_view mark_template, std::string_view faint_colour);

/// The pixel size of a picture from its header alone: the file's when it has a path,
/// else the `data:` URL's base64 payload (after its first ";base64,"). None when it
/// cannot be read.
std::optional<std::pair<std::uint32_t, std::uint32_t>> image_dimensions(const CitedImage& image,
                                                                       std::string_view data_url);

/// The wire name of a placement: "embedded", "step", "url", "missing".
std::string_view image_placement_name(ImagePlacement placement);

/// The reply's `images` array.
nlohmann::json write_publish_images(const std::vector<PublishImage>& images);

}
