#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "conversion/hwpx/registry.h"

namespace kavelu::conversion {

/// One picture the package embeds under "BinData/".
struct HwpxBinaryItem {
    /// "image" and its number, a dot and the stored bytes' own extension.
    std::string file_name;
    /// The stored bytes' own type ("image/png", "image/jpeg" …).
    std::string_view media_type;
    /// Borrowed until the package is written.
    std::string_view data;
};

/// What the section writer hands to the package writer.
struct HwpxPackageInput {
    const HwpxRegistry& registry;
    /// The content of the section element: the paragraphs, the first carrying the
    /// section settings.
    std::string section_body;
    std::vector<HwpxBinaryItem> binary_items;
    std::string title;
    std::string language_tag;
    /// The document's text; the preview keeps its first 1,024 characters.
    std::string preview_text;
};

/// The text of the preview part: the first 1,024 characters of the text with CR LF
/// line ends.
std::string hwpx_preview_text(std::string_view text);

/// The package description (`Contents/content.hpf`): title, language, the parts and
/// one item per embedded picture, whose id the section's pictures name.
std::string hwpx_content_description(const HwpxPackageInput& input);

/// The archive of an HWPX document: "mimetype" first and stored, the version,
/// header, section, preview, settings, container and manifest parts, then the
/// pictures, every entry dated 1980-01-01 so that the same input always gives the
/// same bytes. An archive failure is "backend.failed" with subject "HWPX".
Result<std::string> write_hwpx_package(const HwpxPackageInput& input);

}
