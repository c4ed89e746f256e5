// Reads any text as an article and carries it through the passes a paste makes of it
// for every built-in HTML destination: the WeChat sections and notes, the paste pass,
// the picture placement, the sanitiser and the checks; none may crash or hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "publish/article.h"
#include "publish/images.h"
#include "publish/markdown_target.h"
#include "publish/paste/paste_pass.h"
#include "publish/preflight.h"
#include "publish/preset.h"
#include "publish/sanitize.h"
#include "publish/wechat/notes.h"
#include "publish/wechat/sections.h"

using namespace kavelu;
using namespace kavelu::publish;

// A preset with the Sections layout gets its markup from the raw text and two cited pictures; the
// other HTML presets get theirs from the text parsed as a fragment. From there both share one
// chain: parse the markup again, paste pass, picture collection, sanitiser, checks. Losses, titles
// and context are made anew for each preset, so nothing one preset records reaches the next. No
// result is compared with an expected one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (size > 64 * 1024)
        return 0;
    find_details_regions(text);
    plain_text_of_html(text, 120);
    // Indexes count from 1 although the vector counts from 0: the first picture has index 1 and
    // the placeholder "kavelu-image:1".
    std::vector<CitedImage> images(2);
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i].index = i + 1;
        images[i].placeholder = "kavelu-image:" + std::to_string(i + 1);
        images[i].data = "data:image/png;base64,iVBO";
        images[i].mime = "image/png";
    }
    for (const auto& preset : builtin_presets()) {
        if (preset.output != PresetOutput::Html)
            continue;
        PublishLosses losses;
        wechat::NotesTitles titles;
        std::string layout = preset.layout == PresetLayout::Sections
            ? wechat::wechat_sections(text, images, preset, titles, true, losses)
            : nodes_html(wechat::wechat_notes(parse_html_fragment(text), preset, titles, false, losses));
        paste::PasteContext context;
        auto nodes = paste::write_notes_section(parse_html_fragment(layout), preset, context, losses);
        auto [placed, published] = collect_publish_images(std::move(nodes), images, preset.image_default, preset, "[{n}]",
                                                          "#8a9280", losses);
        // The label pattern and the colour repeat those given to collect_publish_images above;
        // change them together.
        if (preset.layout == PresetLayout::Sections)
            placed = apply_image_placements(std::move(placed), published, "[{n}]", "#8a9280");
        // Sanitising comes last, so it also covers what the placement wrote, and the size handed
        // to the checks is that of the final fragment.
        std::string fragment = nodes_html(sanitize_for_preset(std::move(placed), preset));
        Article article;
        article.html = std::string(text);
        run_preflight(article, preset, fragment.size(), published, images, true);
    }
    return 0;
}
