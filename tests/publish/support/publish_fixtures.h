#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "publish/dom.h"
#include "publish/preset.h"

namespace kavelu::publish::fixtures {

/// A copy of the built-in preset with that id.
inline Preset preset_named(std::string_view id)
{
    for (const auto& preset : builtin_presets())
        if (preset.id == id)
            return preset;
    ADD_FAILURE() << "no preset " << id;
    return builtin_presets().front();
}

/// HTML read into the tree and written back, for comparing passes by their output.
inline std::string html_of(const std::vector<DomNode>& nodes) { return nodes_html(nodes); }

}

#include "assets/png_writer.h"

namespace kavelu::publish::fixtures {

/// A real PNG of that size, grey.
inline std::string png_of(std::uint32_t width, std::uint32_t height)
{
    std::string rgba(std::size_t(width) * height * 4, char(0x80));
    auto png = assets::encode_rgba_png(width, height, rgba, assets::RowFilter::Adaptive);
    EXPECT_TRUE(png);
    return png ? *png : std::string();
}

}
