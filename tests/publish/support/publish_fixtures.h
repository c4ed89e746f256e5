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

#include <filesystem>
#include <fstream>
#include <vector>

#include "text/base64.h"

namespace kavelu::publish::fixtures {

/// A document folder ("doc" inside `files`) whose own picture is "in.png", and a
/// picture outside it ("outside/else.png") that every reference of `outside` leads to:
/// by its absolute path, by "..", by a percent-encoded "..", and by a link in the
/// document's folder. Every road that reads a cited file takes the first and none of
/// the others.
struct PicturesInAndOut {
    std::filesystem::path folder;
    std::string inside;
    std::string outside;
    std::vector<std::string> references;

    /// The inside picture, then one picture for each reference that leads out.
    std::string markdown() const
    {
        std::string text = "# Pictures\n\n![in](in.png)\n";
        for (std::size_t i = 0; i < references.size(); ++i)
            text += "\n![out " + std::to_string(i) + "](<" + references[i] + ">)\n";
        return text;
    }
    /// Whether the text carries the outside picture's bytes as Base64.
    bool carries_outside(std::string_view page) const { return page.find(text::base64_encode(outside)) != std::string_view::npos; }
    bool carries_inside(std::string_view page) const { return page.find(text::base64_encode(inside)) != std::string_view::npos; }
};

inline PicturesInAndOut pictures_in_and_out(const std::filesystem::path& files)
{
    PicturesInAndOut made;
    made.folder = files / "doc";
    std::filesystem::create_directories(made.folder);
    std::filesystem::create_directories(files / "outside");
    made.inside = png_of(3, 3);
    made.outside = png_of(5, 4);
    std::ofstream(made.folder / "in.png", std::ios::binary) << made.inside;
    auto outside = files / "outside" / "else.png";
    std::ofstream(outside, std::ios::binary) << made.outside;
    std::filesystem::create_symlink(outside, made.folder / "link.png");
    made.references = { outside.string(), "../outside/else.png", "..%2Foutside%2Felse.png", "link.png" };
    return made;
}

}
