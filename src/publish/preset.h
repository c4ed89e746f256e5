#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_failure.h"
#include "base/result.h"
#include "publish/preset_sections.h"

namespace kavelu::publish {

/// One publish destination: what form an article takes for it, what survives the
/// paste, how each kind of content is carried, its looks, limits and column. Plain
/// data; a caller that needs a variant changes a copy.
struct Preset {
    std::string id;
    /// The message key of its display name ("ui.publishWechat").
    std::string name_key;
    /// A destination that is not ready is listed but never rendered.
    bool ready = true;
    ImageStrategy image_default = ImageStrategy::Embed;
    std::vector<ImageStrategy> image_allowed { ImageStrategy::Embed, ImageStrategy::Steps, ImageStrategy::KeepUrl };
    /// For pictures stored with the document while "keep-url" is in force.
    ImageStrategy image_fallback = ImageStrategy::Embed;
    /// The most picture data one rendering embeds, in bytes.
    std::uint64_t embed_budget = 25'165'824;
    PresetOutput output = PresetOutput::Html;
    bool inline_styles = true;
    Strip strip;
    std::vector<std::string> allow_tags;
    AllowedAttributes allow_attrs;
    Links links = Links::Keep;
    /// Hosts (and their subdomains) whose links stay links when links take notes.
    std::vector<std::string> keep_link_hosts;
    Headings headings;
    Tables tables = Tables::Keep;
    Code code;
    MathForm math = MathForm::Text;
    Footnotes footnotes = Footnotes::Keep;
    Tasks tasks = Tasks::Checkbox;
    Alerts alerts = Alerts::Keep;
    Ruby ruby = Ruby::Keep;
    Theme theme;
    /// The named looks offered, the first being the destination's own.
    std::vector<std::string> themes;
    Cjk cjk;
    Limits limits;
    Preview preview;
    PresetLayout layout = PresetLayout::Plain;
    /// Whether AI-written text asks for a declaration before publishing.
    bool declare_ai = false;
    NotionCallouts notion_callouts = NotionCallouts::Quote;

    bool operator==(const Preset&) const = default;
};

/// One entry of a preset table: the id it is stored under and its JSON text.
struct PresetText {
    std::string id;
    std::string text;
};

/// Reads one preset text: exactly one JSON object (nothing but white space after
/// it), every key one of the thirty and written once, each section likewise;
/// missing keys take the defaults of `Preset`. Failures carry line and column.
json::Expected<Preset> read_preset(std::string_view text);

/// The `Invalid` error "publish preset {id}: {problem}".
Error preset_error(std::string_view id, std::string_view problem);

/// Checks a preset stored under `stored_id`; the error names the first check that
/// fails: "id", "name_key", "image_default", "image_fallback", "headings",
/// "theme.palette", "themes", "preview", "allow_tags", "allow_attrs", "layout",
/// "footnotes".
Result<void> validate_preset(const Preset& preset, std::string_view stored_id);

/// Reads and checks every entry in order, refusing an id met before ("duplicate id");
/// the first failure ends it.
Result<std::vector<Preset>> parse_presets(std::span<const PresetText> table);

/// The built-in table: "wechat", "zhihu", "gdocs", "notion", "word-mail",
/// "long-image", "static-site", each text from `ui/data/publish-presets/`.
std::vector<PresetText> builtin_preset_texts();

/// The built-in presets in table order, read and checked by the first call (the
/// engine's creation makes it) and shared read-only afterwards. A broken text stops
/// the program: "the bundled publish presets are valid: " and the error.
const std::vector<Preset>& builtin_presets();

/// Makes the first call of `builtin_presets` read `table` in place of the built-in
/// one; for tests that show a broken table stops the program. No effect later.
void replace_builtin_preset_texts(std::vector<PresetText> table);

/// The first built-in preset with exactly this id that is ready; null when none.
const Preset* find_ready_preset(std::string_view id);

/// Whether a look of that name is built in: "simple", "ink", "teal", "orange", "night".
bool is_builtin_look(std::string_view name);

/// The wire text of a strategy: "embed", "steps" or "keep-url".
std::string_view write_image_strategy(ImageStrategy strategy);

/// The name the paste test kit's checklist gives a destination; any id not among
/// the five web editors is its own name.
std::string_view paste_target_names(std::string_view id);

}

namespace kavelu::records {

template<> struct RecordTraits<publish::Preset> {
    using R = publish::Preset;
    static constexpr std::string_view name = "Preset";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    static R defaults() { return {}; }
    static constexpr auto fields = std::make_tuple(
        from_defaults("id", &R::id),
        from_defaults("name_key", &R::name_key),
        from_defaults("ready", &R::ready),
        from_defaults("image_default", &R::image_default),
        from_defaults("image_allowed", &R::image_allowed),
        from_defaults("image_fallback", &R::image_fallback),
        from_defaults("embed_budget", &R::embed_budget),
        from_defaults("output", &R::output),
        from_defaults("inline_styles", &R::inline_styles),
        from_defaults("strip", &R::strip),
        from_defaults("allow_tags", &R::allow_tags),
        from_defaults<publish::AllowedAttributesCodec>("allow_attrs", &R::allow_attrs),
        from_defaults("links", &R::links),
        from_defaults("keep_link_hosts", &R::keep_link_hosts),
        from_defaults("headings", &R::headings),
        from_defaults("tables", &R::tables),
        from_defaults("code", &R::code),
        from_defaults("math", &R::math),
        from_defaults("footnotes", &R::footnotes),
        from_defaults("tasks", &R::tasks),
        from_defaults("alerts", &R::alerts),
        from_defaults("ruby", &R::ruby),
        from_defaults("theme", &R::theme),
        from_defaults("themes", &R::themes),
        from_defaults("cjk", &R::cjk),
        from_defaults("limits", &R::limits),
        from_defaults("preview", &R::preview),
        from_defaults("layout", &R::layout),
        from_defaults("declare_ai", &R::declare_ai),
        from_defaults("notion_callouts", &R::notion_callouts));
};
template<> struct CodecFor<publish::Preset> { using type = Record<publish::Preset>; };

}
