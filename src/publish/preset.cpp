/*
 * Reads the bundled publish presets from their JSON texts, checks them and serves them as one
 * shared table. The first call of builtin_presets takes the replacement table if one was set, else
 * the built-in texts, and passes it to parse_presets, which reads, validates and checks each entry
 * for a repeated id. A failure on that path stops the program, so later lookups deal only with
 * checked presets. The replacement table is shared state behind a mutex and counts only if it is
 * set before that first call.
 */
#include "publish/preset.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

#include "conversion/template/template_record.h"
#include "text/builtin_data.h"

namespace kavelu::publish {

namespace {

// The order here is the table's order, and each id also forms the name of its data file.
constexpr std::array<std::string_view, 7> BuiltinPresetIds {
    "wechat", "zhihu", "gdocs", "notion", "word-mail", "long-image", "static-site",
};

// Validation accepts only these names, so a preset may use a new look only once it is listed here.
constexpr std::array<std::string_view, 5> BuiltinLooks { "simple", "ink", "teal", "orange", "night" };

constexpr std::string_view PresetsStop = "the bundled publish presets are valid";

template<typename List, typename Value>
bool holds(const List& list, const Value& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_id_character(char c) { return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// The twelve checks in their order; the name of the first that fails, or none.
std::optional<std::string_view> failed_check(const Preset& p, std::string_view stored_id)
{
    if (p.id != stored_id || !std::all_of(p.id.begin(), p.id.end(), is_id_character))
        return "id";
    if (p.name_key.size() < 10 || !p.name_key.starts_with("ui.publish"))
        return "name_key";
    // This also refuses an empty list of allowed strategies, since no default can be in it.
    if (!holds(p.image_allowed, p.image_default))
        return "image_default";
    // The fallback stands in for "keep-url" where that cannot serve, so it cannot be "keep-url"
    // itself.
    if (p.image_fallback == ImageStrategy::KeepUrl)
        return "image_fallback";
    // When set, collapse_to must lie from 1 to max_level: a max_level of 3 admits 1, 2 or 3.
    if (p.headings.max_level < 1 || p.headings.max_level > 6
        || (p.headings.collapse_to && (*p.headings.collapse_to < 1 || *p.headings.collapse_to > p.headings.max_level)))
        return "headings";
    if (p.theme.palette.kind == Palette::Kind::Named && !is_builtin_look(p.theme.palette.look))
        return "theme.palette";
    if (!std::all_of(p.themes.begin(), p.themes.end(), [](const std::string& look) { return is_builtin_look(look); }))
        return "themes";
    // The padding on both sides must leave some width: at width 200 a padding of 99 passes and 100
    // fails. Doubling in 64 bits keeps a huge padding from wrapping to a small number.
    if (p.preview.width < 200 || p.preview.width > 2000 || 2 * std::uint64_t(p.preview.padding) >= p.preview.width)
        return "preview";
    // A preset that is not ready, or whose output is not HTML, may leave its lists of tags and
    // attributes empty.
    bool ready_html = p.ready && p.output == PresetOutput::Html;
    if (ready_html && p.allow_tags.empty())
        return "allow_tags";
    // One tag that may carry "style" is enough to pass.
    if (ready_html && p.inline_styles
        && std::none_of(p.allow_attrs.begin(), p.allow_attrs.end(), [](const auto& entry) { return holds(entry.second, "style"); }))
        return "allow_attrs";
    if (p.layout == PresetLayout::Sections) {
        auto section = p.allow_attrs.find("section");
        if (!holds(p.allow_tags, "section") || section == p.allow_attrs.end() || !holds(section->second, "data-kavelu"))
            return "layout";
    }
    if (p.footnotes == Footnotes::Endnotes && p.links == Links::Text)
        return "footnotes";
    return std::nullopt;
}

std::mutex& table_lock()
{
    static std::mutex lock;
    return lock;
}

// Hold table_lock while using this. No value means the built-in texts; a table that is set but
// empty still replaces them and yields no presets.
std::optional<std::vector<PresetText>>& replaced_table()
{
    static std::optional<std::vector<PresetText>> table;
    return table;
}

std::vector<Preset> load_builtin_presets()
{
    std::vector<PresetText> table;
    {
        // The lock covers only the copying, so parsing runs without it.
        std::lock_guard lock(table_lock());
        table = replaced_table() ? *replaced_table() : builtin_preset_texts();
    }
    auto presets = parse_presets(table);
    // The dereference below relies on this call not returning.
    if (!presets)
        conversion::stop_on_builtin_table(PresetsStop, presets.error().text());
    return std::move(*presets);
}

}

json::Expected<Preset> read_preset(std::string_view text) { return records::read_text<Preset>(text); }

Error preset_error(std::string_view id, std::string_view problem)
{
    return Error::invalid("publish preset " + std::string(id) + ": " + std::string(problem));
}

// The error names the stored id, because the preset's own id may be the very thing that is wrong.
Result<void> validate_preset(const Preset& preset, std::string_view stored_id)
{
    if (auto check = failed_check(preset, stored_id))
        return fail(preset_error(stored_id, *check));
    return {};
}

Result<std::vector<Preset>> parse_presets(std::span<const PresetText> table)
{
    std::vector<Preset> presets;
    presets.reserve(table.size());
    for (const auto& entry : table) {
        auto preset = read_preset(entry.text);
        // The reader's error gives a place in the text but not which preset, so the entry's id is
        // added.
        if (!preset)
            return fail(preset_error(entry.id, preset.error().text()));
        TRY(validate_preset(*preset, entry.id));
        if (std::any_of(presets.begin(), presets.end(), [&](const Preset& earlier) { return earlier.id == preset->id; }))
            return fail(preset_error(entry.id, "duplicate id"));
        presets.push_back(std::move(*preset));
    }
    return presets;
}

std::vector<PresetText> builtin_preset_texts()
{
    std::vector<PresetText> table;
    table.reserve(BuiltinPresetIds.size());
    for (std::string_view id : BuiltinPresetIds) {
        std::string name = "publish-presets/" + std::string(id) + ".json";
        auto text = builtin_data(name);
        if (!text)
            conversion::stop_on_builtin_table(PresetsStop, name + " is missing");
        table.push_back({ std::string(id), std::string(*text) });
    }
    return table;
}

const std::vector<Preset>& builtin_presets()
{
    // A function-local static: a thread that asks during the first read waits for it.
    static const std::vector<Preset> presets = load_builtin_presets();
    return presets;
}

void replace_builtin_preset_texts(std::vector<PresetText> table)
{
    std::lock_guard lock(table_lock());
    replaced_table() = std::move(table);
}

// The pointer leads into the static table and stays valid while the program runs. A preset that
// exists but is not ready gives null as well.
const Preset* find_ready_preset(std::string_view id)
{
    for (const auto& preset : builtin_presets())
        if (preset.id == id && preset.ready)
            return &preset;
    return nullptr;
}

bool is_builtin_look(std::string_view name) { return holds(BuiltinLooks, name); }

std::string_view write_image_strategy(ImageStrategy strategy) { return records::enum_name(strategy); }

// An id not listed comes back as the same view, so that result lives only as long as the caller's
// text: "long-image" returns "long-image".
std::string_view paste_target_names(std::string_view id)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> names { {
        { "wechat", "微信公眾號" },
        { "zhihu", "知乎" },
        { "gdocs", "Google Docs" },
        { "notion", "Notion" },
        { "word-mail", "Word・郵件" },
    } };
    for (const auto& [target, name] : names)
        if (target == id)
            return name;
    return id;
}

}
