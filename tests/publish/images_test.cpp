// Placing an article's pictures: embedded within the budget, numbered steps, kept
// addresses, missing ones, and how the `img` elements are rewritten for each.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exports/support/pictures.h"
#include "publish/images.h"
#include "publish/support/publish_fixtures.h"
#include "support/scratch.h"
#include "text/base64.h"

namespace kavelu::publish {
namespace {

using publish::fixtures::png_of;
using publish::fixtures::preset_named;

// Builds a picture with no path, no url and no data, so the collector has nothing to take it from
// and reports it missing. The other builders start from this one and add one source. The
// placeholder must match the `src` in the article markup, since that is how an `img` finds its
// picture.
CitedImage cited(std::uint64_t index, std::string src)
{
    CitedImage image;
    image.index = index;
    image.placeholder = "kavelu-image:" + std::to_string(index);
    image.src = std::move(src);
    image.alt = "alt " + std::to_string(index);
    return image;
}

// The data URL is written to `src` first and then copied to `data`, so both hold the same text.
// `bytes` is the size of the raw PNG, not of the longer base64 text.
CitedImage data_picture(std::uint64_t index, const std::string& png)
{
    CitedImage image = cited(index, "data:image/png;base64," + text::base64_encode(png));
    image.data = image.src;
    image.mime = "image/png";
    image.bytes = png.size();
    return image;
}

// The index is part of the address, so a test can look for the one address it expects in the
// rewritten markup.
CitedImage remote_picture(std::uint64_t index)
{
    CitedImage image = cited(index, "https://example.org/" + std::to_string(index) + ".png");
    image.url = image.src;
    return image;
}

// A step number follows its name without a gap and a space ends each entry, the last one too. That
// is why the expected strings end in a space, as in "step1 url step2 missing missing ".
std::string placements_of(const std::vector<PublishImage>& images)
{
    std::string out;
    for (const auto& image : images) {
        out += std::string(image_placement_name(image.placement));
        if (image.step)
            out += std::to_string(*image.step);
        out += ' ';
    }
    return out;
}

// A kind that was not reported gives 0, so a case that expects 0 passes when the list has no such
// entry.
std::uint64_t count_of_loss(const PublishLosses& losses, LossKind kind)
{
    for (const auto& loss : losses)
        if (loss.kind == kind)
            return loss.count;
    return 0;
}

class PublishImages : public ::testing::Test {
protected:
    void SetUp() override { folder = kavelu::testing::make_temporary_folder("kavelu-publish-images"); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Writes a real file, because the collector reads stored pictures from `path`. The name
    // becomes `src`, which is what loss details show. Passing no mime type stands for a file that
    // is not known to be a picture.
    CitedImage file_picture(std::uint64_t index, const std::string& name, const std::string& bytes,
                            std::optional<std::string> mime = "image/png")
    {
        auto path = folder / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the collector opens the file.
        std::ofstream(path, std::ios::binary) << bytes;
        CitedImage image = cited(index, name);
        image.path = path.string();
        image.mime = std::move(mime);
        image.bytes = bytes.size();
        return image;
    }

    std::filesystem::path folder;
};

TEST_F(PublishImages, EachStrategyPlacesStoredAndWebPicturesAsTheDestinationAllows)
{
    std::string png = png_of(4, 3);
    // One picture per kind of source: a file, a web address, a data URL, none at all, and a file
    // without a mime type. The last two make up the count of two missing in each case below.
    std::vector<CitedImage> pictures { file_picture(1, "a.png", png), remote_picture(2), data_picture(3, png),
                                       cited(4, "gone.png"), file_picture(5, "odd.bin", "abc", std::nullopt) };
    // Picture 1 is alone in its paragraph while the others share one. The exact markup at the end
    // of the test depends on this difference.
    std::string article = "<p><img src=\"kavelu-image:1\"></p><p>see <img src=\"kavelu-image:2\"> <img src=\"kavelu-image:3\"> "
                          "<img src=\"kavelu-image:4\"><img src=\"kavelu-image:5\"></p>";
    // The web picture keeps its address in all four cases. What changes is the remote loss: 1
    // under Steps and Embed, 0 under KeepUrl, where keeping addresses is what was asked for.
    struct Case {
        const char* preset;
        ImageStrategy strategy;
        std::string placements;
        std::uint64_t remote;
    } cases[] = {
        { "wechat", ImageStrategy::Steps, "step1 url step2 missing missing ", 1 },
        { "wechat", ImageStrategy::KeepUrl, "step1 url step2 missing missing ", 0 },
        { "zhihu", ImageStrategy::KeepUrl, "embedded url embedded missing missing ", 0 },
        { "gdocs", ImageStrategy::Embed, "embedded url embedded missing missing ", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        PublishLosses losses;
        auto [nodes, images] = collect_publish_images(parse_html_fragment(article), pictures, c.strategy,
                                                      preset_named(c.preset), "[{n}]", "#8a9280", losses);
        EXPECT_EQ(placements_of(images), c.placements);
        EXPECT_EQ(count_of_loss(losses, LossKind::ImagesRemote), c.remote);
        EXPECT_EQ(count_of_loss(losses, LossKind::ImagesMissing), 2u);
        std::string html = nodes_html(nodes);
        EXPECT_EQ(html.find("kavelu-image:"), std::string::npos) << html;
        EXPECT_NE(html.find("src=\"https://example.org/2.png\""), std::string::npos) << html;
    }
    PublishLosses losses;
    auto [nodes, images] = collect_publish_images(parse_html_fragment(article), pictures, ImageStrategy::Steps,
                                                  preset_named("wechat"), image_mark_template("Picture"), "#8a9280", losses);
    // Picture 1 was alone, so its paragraph becomes a centred mark. Picture 3 stands in running
    // text and becomes a span. It is marked [2] because numbers count steps, not pictures, and the
    // two missing pictures leave nothing behind.
    EXPECT_EQ(nodes_html(nodes),
              "<p style=\"text-align:center;color:#8a9280;margin:12pt 0;letter-spacing:.05em\">[1]</p>"
              "<p>see <img src=\"https://example.org/2.png\"> <span>[2]</span> </p>");
}

TEST_F(PublishImages, TheLargestEmbeddedPicturesBecomeStepsUntilTheRestFitTheBudget)
{
    std::vector<CitedImage> pictures { file_picture(1, "a.png", png_of(8, 8)), file_picture(2, "b.png", png_of(8, 8)),
                                       file_picture(3, "c.png", png_of(40, 40)) };
    // Over 8 MiB: a step before any reading.
    CitedImage huge = file_picture(4, "huge.png", "x");
    huge.bytes = EmbeddedImageLimit + 1;
    CitedImage limit = file_picture(5, "limit.png", png_of(2, 2));
    // The stated size is exactly the limit, which still counts as allowed, while the file itself
    // is tiny. The budget must therefore be charged with the encoded length, as the stated size
    // alone would exceed it.
    limit.bytes = EmbeddedImageLimit;
    pictures.push_back(huge);
    pictures.push_back(limit);

    Preset preset = preset_named("gdocs");
    // Takes a position in the list, not a picture index, and gives the length of the whole data
    // URL with its prefix: 40 pixels square at position 2, 2 at position 4, otherwise 8.
    auto url_size = [&](std::size_t i) {
        return ("data:image/png;base64," + text::base64_encode(png_of(i == 2 ? 40 : i == 4 ? 2 : 8, i == 2 ? 40 : i == 4 ? 2 : 8))).size();
    };
    // Room for everything but the largest and one of the two equal ones: the later goes.
    preset.embed_budget = url_size(0) + url_size(4);
    PublishLosses losses;
    auto [nodes, images] = collect_publish_images({}, pictures, ImageStrategy::Embed, preset, "[{n}]", "#8a9280", losses);
    // Dropping c leaves a, b and limit, still one picture over. Dropping b leaves exactly the
    // budget, which fits. Steps are numbered in list order, so b is step 1, although the loss
    // detail below names the pictures in the order huge, c, b.
    EXPECT_EQ(placements_of(images), "embedded step1 step2 step3 embedded ");
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_EQ(losses[0].count, 3u);
    EXPECT_EQ(losses[0].detail, "huge.png, c.png, b.png");
}

TEST_F(PublishImages, EmbeddedPicturesWiderThanTheColumnAreScaledToIt)
{
    // The third is a photo stored 300 × 1274 whose EXIF block turns it a quarter: a
    // browser shows it 1274 wide, and its height must follow that, not the stored one.
    std::vector<CitedImage> pictures { data_picture(1, png_of(1274, 300)), data_picture(2, png_of(600, 300)),
                                       data_picture(3, testing::turned_jpeg(300, 1274, 6)) };
    Preset preset = preset_named("wechat"); // a column of 677 - 2 × 20 pixels
    PublishLosses losses;
    auto [nodes, images] = collect_publish_images(
        parse_html_fragment("<img src=\"kavelu-image:1\" width=\"9\"><img src=\"kavelu-image:2\" width=\"9\">"
                            "<img src=\"kavelu-image:3\">"),
        pictures, ImageStrategy::Embed, preset, "[{n}]", "#8a9280", losses);
    const auto* wide = nodes[0].element();
    const auto* narrow = nodes[1].element();
    const auto* turned = nodes[2].element();
    ASSERT_TRUE(wide && narrow && turned);
    // The column is 637 wide and 1274 / 637 = 2, so the height of 300 becomes 150. The written
    // width of 9 is replaced and a height is added. The 600 pixel picture already fits and keeps
    // its own width, without a height.
    EXPECT_EQ(wide->attributes[1].value, "637");
    EXPECT_EQ(wide->attributes[2].value, "150");
    EXPECT_EQ(narrow->attributes[1].value, "9");
    EXPECT_EQ(narrow->attributes.size(), 2u);
    ASSERT_EQ(turned->attributes.size(), 3u);
    EXPECT_EQ(turned->attributes[1].value, "637");
    EXPECT_EQ(turned->attributes[2].value, "150");
}

TEST_F(PublishImages, PicturesAreOrderedByTheirFirstPlaceInTheArticle)
{
    // Picture 3 is cited twice but listed once, at its first place. The `img` without a source is
    // passed over, and picture 2, which the article does not cite, follows the cited ones.
    auto nodes = parse_html_fragment("<img src=\"kavelu-image:3\"><img src=\"kavelu-image:1\"><img src=\"kavelu-image:3\"><img>");
    auto ordered = image_source_order(nodes, { cited(1, "a"), cited(2, "b"), cited(3, "c") });
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].index, 3u);
    EXPECT_EQ(ordered[1].index, 1u);
    EXPECT_EQ(ordered[2].index, 2u);
    EXPECT_EQ(image_mark_template("Picture"), "[{n}]");
    EXPECT_EQ(fill_image_mark("Pic {n} of {n}", 12), "Pic 12 of 12");
}

TEST_F(PublishImages, SizesComeFromTheHeaderOrNotAtAll)
{
    auto file = file_picture(1, "p.jpg", png_of(31, 7));
    EXPECT_EQ(image_dimensions(file, ""), (std::pair<std::uint32_t, std::uint32_t> { 31, 7 }));
    // Twelve bytes hold the PNG signature and a part of the first chunk, but end before the width
    // and height, so there is no size to report.
    auto cut = file_picture(2, "cut.png", png_of(31, 7).substr(0, 12));
    EXPECT_EQ(image_dimensions(cut, ""), std::nullopt);
    CitedImage data = data_picture(3, png_of(5, 6));
    EXPECT_EQ(image_dimensions(data, *data.data), (std::pair<std::uint32_t, std::uint32_t> { 5, 6 }));
    // Neither a data URL without the base64 marker nor one with a payload of a few characters
    // gives a size. Both must end in an empty result instead of a guess.
    EXPECT_EQ(image_dimensions(data, "data:image/png,raw"), std::nullopt);
    EXPECT_EQ(image_dimensions(data, "data:image/png;base64,iVBO="), std::nullopt);
}

}
}
