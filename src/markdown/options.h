#pragma once

#include <cstdint>

namespace kavelu::markdown {

/// The extensions to CommonMark, as bit flags; with none set the parser reads plain
/// CommonMark.
enum class Option : uint32_t {
    None = 0,
    Tables = 1u << 0,
    Footnotes = 1u << 1,
    Strikethrough = 1u << 2,
    TaskLists = 1u << 3,
    SmartPunctuation = 1u << 4,
    HeadingAttributes = 1u << 5,
    YamlStyleMetadataBlocks = 1u << 6,
    PlusesDelimitedMetadataBlocks = 1u << 7,
    Math = 1u << 8,
    DefinitionList = 1u << 9,
    SuperscriptSubscript = 1u << 10,
    WikiLinks = 1u << 11,
    GithubAlerts = 1u << 12,
};

constexpr Option operator|(Option a, Option b) { return Option(uint32_t(a) | uint32_t(b)); }
constexpr Option operator&(Option a, Option b) { return Option(uint32_t(a) & uint32_t(b)); }
constexpr bool has(Option set, Option flag) { return (uint32_t(set) & uint32_t(flag)) != 0; }

/// Every extension the parser knows.
constexpr Option all_options = Option(0x1fff);

}
