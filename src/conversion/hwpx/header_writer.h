#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/hwpx/registry.h"

namespace kavelu::conversion {

/// The XML declaration every part of an HWPX package begins with.
inline constexpr std::string_view HwpxXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>)";

/// One side of a border fill.
struct HwpxBorder {
    std::string_view type;
    std::string_view width;
    std::string_view color;
};

/// Appends one `hh:borderFill` with its four sides (left, right, top, bottom) and, when
/// given, its fill colour.
void hwpx_border_fill(std::string& out, std::uint64_t id, const HwpxBorder (&sides)[4], std::optional<std::string_view> fill);

/// Appends one numbering level (`hh:paraHead`): its number format, its level text
/// (none for a bare number) and whether it is a check box.
void hwpx_para_head(std::string& out, std::uint64_t start, unsigned level, std::string_view format,
                    std::optional<std::string_view> text, bool checkable);

/// The HWPX number format of a template's heading-numbering format name.
std::string_view hwpx_number_format(std::string_view template_name);

/// The whole `Contents/header.xml` of a finished section's registry: fonts per language
/// group, the seven border fills, the character and paragraph properties in id order,
/// the tab stop, the heading outline and one numbering per ordered list, the bullet,
/// the styles.
std::string write_hwpx_header(const HwpxRegistry& registry);

}
