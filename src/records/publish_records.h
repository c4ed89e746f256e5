#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/enumeration.h"
#include "base/record.h"
#include "records/enumerations.h"
#include "records/rendered_records.h"

namespace kavelu::records {

/// Two labels of a published article in the interface language.
struct Labels {
    std::string image;
    std::string links;
    bool operator==(const Labels&) const = default;
};

/// What the page sends with every publishing request: the document and preset, and
/// everything the page drew or knows that the engine does not.
struct PublishOptions {
    std::string id;
    std::uint64_t revision = 0;
    std::string preset;
    std::optional<ImageStrategy> image_strategy;
    std::optional<std::string> theme;
    std::vector<Highlighted> highlight;
    std::vector<Formula> math;
    std::string math_style;
    std::vector<Diagram> diagrams;
    std::map<std::string, std::string> alerts;
    std::string notes = "Notes";
    std::string lang;
    std::map<std::string, std::string> palette;
    std::uint8_t spacing = 0;
    /// On when a request leaves it out, whatever the settings hold.
    bool heading_rules = true;
    bool inverted_marks = true;
    Labels labels;
    bool operator==(const PublishOptions&) const = default;
};

/// How an article is drawn as a long image cut into pages.
struct LongOptions {
    LongImageRatio ratio = LongImageRatio::ThreeByFour;
    std::uint32_t width = 1080;
    std::uint8_t scale = 3;
    LongImageBreaks breaks = LongImageBreaks::Auto;
    std::string watermark;
    bool page_numbers = false;
    bool operator==(const LongOptions&) const = default;
};

/// Where and how an article is written as a post of a static site.
struct SiteOptions {
    SiteGenerator generator = SiteGenerator::Hugo;
    std::filesystem::path folder;
    std::string slug;
    std::string date;
    bool draft = false;
    bool replace = false;
    bool operator==(const SiteOptions&) const = default;
};

/// The defaults of the publish options: only `spacing` follows the settings' defaults;
/// heading rules and inverted marks are on.
PublishOptions default_publish_options();

template<> struct RecordTraits<Labels> {
    static constexpr std::string_view name = "Labels";
    static constexpr auto fields = std::make_tuple(
        defaulted("image", &Labels::image),
        defaulted("links", &Labels::links));
};

template<> struct RecordTraits<PublishOptions> {
    using P = PublishOptions;
    static constexpr std::string_view name = "PublishOptions";
    static P defaults() { return default_publish_options(); }
    static constexpr auto fields = std::make_tuple(
        required("id", &P::id),
        required("revision", &P::revision),
        required("preset", &P::preset),
        defaulted("imageStrategy", &P::image_strategy),
        defaulted("theme", &P::theme),
        defaulted("highlight", &P::highlight),
        defaulted("math", &P::math),
        defaulted("mathStyle", &P::math_style),
        defaulted("diagrams", &P::diagrams),
        defaulted("alerts", &P::alerts),
        from_defaults("notes", &P::notes),
        defaulted("lang", &P::lang),
        defaulted("palette", &P::palette),
        from_defaults("spacing", &P::spacing),
        from_defaults("headingRules", &P::heading_rules),
        from_defaults("invertedMarks", &P::inverted_marks),
        defaulted("labels", &P::labels));
};

template<> struct RecordTraits<LongOptions> {
    static constexpr std::string_view name = "LongOptions";
    static LongOptions defaults() { return {}; }
    static constexpr auto fields = std::make_tuple(
        from_defaults("ratio", &LongOptions::ratio),
        from_defaults("width", &LongOptions::width),
        from_defaults("scale", &LongOptions::scale),
        from_defaults("breaks", &LongOptions::breaks),
        from_defaults("watermark", &LongOptions::watermark),
        from_defaults("pageNumbers", &LongOptions::page_numbers));
};

template<> struct RecordTraits<SiteOptions> {
    static constexpr std::string_view name = "SiteOptions";
    static constexpr auto fields = std::make_tuple(
        required("generator", &SiteOptions::generator),
        required("folder", &SiteOptions::folder),
        required("slug", &SiteOptions::slug),
        required("date", &SiteOptions::date),
        defaulted("draft", &SiteOptions::draft),
        defaulted("replace", &SiteOptions::replace));
};

/// The request key `long`: the object or the array form (up to six elements, every
/// field defaulted); anything else, null included, fails naming "struct LongOptions".
Expected<LongOptions> read_long_options(const nlohmann::json& value);

}
