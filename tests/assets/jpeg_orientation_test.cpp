// JPEGs turned by their EXIF orientation, as ImageMagick reads the same files: the
// header's size, and the clipboard's PNG pixel for pixel, match `-auto-orient`; broken
// EXIF blocks leave the picture as stored.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/jpeg_orientation.h"
#include "conversion/picture_table.h"
#include "exports/support/pictures.h"
#include "publish/clipboard_image.h"
#include "support/scratch.h"

namespace kavelu::testing {

namespace {

namespace fs = std::filesystem;

class JpegOrientations : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (run_command("command -v identify").empty() || run_command("command -v compare").empty())
            GTEST_SKIP() << "ImageMagick is missing";
        folder = make_temporary_folder("kavelu-orientation");
    }
    void TearDown() override
    {
        if (!folder.empty())
            fs::remove_all(folder);
    }
    fs::path file(const std::string& name, const std::string& bytes)
    {
        auto path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path folder;
};

// The JPEG's APP0 first, then a block of another kind, then the EXIF block: the walk
// finds it among other segments, as cameras write them.
std::string behind_other_segments(const std::string& jpeg, const std::string& exif)
{
    std::size_t app0 = 4 + ((std::size_t(static_cast<unsigned char>(jpeg[4])) << 8) | static_cast<unsigned char>(jpeg[5]));
    std::string xmp = "http://ns.adobe.com/xap/1.0/\0<x/>";
    auto segment = [](const std::string& payload) {
        std::size_t length = payload.size() + 2;
        return std::string("\xff\xe1") + char(length >> 8) + char(length & 0xFF) + payload;
    };
    return jpeg.substr(0, app0) + segment(xmp) + segment(exif) + jpeg.substr(app0);
}

}

TEST_F(JpegOrientations, SizeAndPixelsAreTheUprightPictureImageMagickShows)
{
    struct Case {
        std::uint16_t orientation;
        bool big_endian;
        const char* name;
    };
    const std::vector<Case> cases {
        { 1, false, "TopLeft" },     { 2, false, "TopRight" },    { 3, false, "BottomRight" }, { 4, false, "BottomLeft" },
        { 5, false, "LeftTop" },     { 6, false, "RightTop" },    { 7, false, "RightBottom" }, { 8, false, "LeftBottom" },
        { 6, true, "RightTop" },     { 8, true, "LeftBottom" },
    };
    for (const auto& c : cases) {
        std::string label = std::to_string(c.orientation) + (c.big_endian ? " big-endian" : "");
        auto bytes = turned_jpeg(48, 20, c.orientation, c.big_endian);
        auto jpeg = file("turned.jpg", bytes);
        EXPECT_EQ(run_command("identify -format '%[orientation]' '" + jpeg.string() + "'"), c.name) << label;

        auto header = conversion::read_picture_header(bytes);
        ASSERT_TRUE(header) << label;
        auto theirs = run_command("convert '" + jpeg.string() + "' -auto-orient -format '%w %h' info:");
        EXPECT_EQ(std::to_string(header->width) + " " + std::to_string(header->height), theirs) << label;

        auto png = publish::decode_image_checked(bytes, publish::PictureCodec::Jpeg);
        ASSERT_TRUE(png) << label;
        auto ours = file("ours.png", *png);
        run_command("convert '" + jpeg.string() + "' -auto-orient PNG32:'" + (folder / "theirs.png").string() + "'");
        // Both decode with the same library; a step of rounding apart is allowed.
        EXPECT_EQ(run_command("compare -metric AE -fuzz 2% '" + ours.string() + "' '" + (folder / "theirs.png").string()
                              + "' null: 2>&1"),
                  "0")
            << label;
    }
    // Among other segments, behind the JFIF block and an XMP block.
    auto camera = behind_other_segments(jpeg_pattern_picture(48, 20), exif_block({ { .tag = 0x010F, .type = 2, .value = 0 },
                                                                                    { .value = 6 } }));
    EXPECT_EQ(run_command("identify -format '%[orientation]' '" + file("camera.jpg", camera).string() + "'"), "RightTop");
    auto header = conversion::read_picture_header(camera);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 20u);
    EXPECT_EQ(header->height, 48u);
}

TEST_F(JpegOrientations, BrokenExifBlocksLeaveThePictureAsStored)
{
    auto tag = [](ExifEntry entry) { return exif_block({ entry }); };
    auto good = tag({ .value = 6 });
    auto with_directory_at = [&](std::uint32_t offset) {
        std::string block = good;
        for (int i = 0; i < 4; ++i)
            block[10 + i] = char(offset >> (8 * i) & 0xFF);
        return block;
    };
    std::string many_entries = exif_block({ { .tag = 0x010F, .type = 2 }, { .value = 6 } });
    many_entries[14] = char(0xFF); // says 255 entries where two stand
    many_entries.resize(many_entries.size() - 16);
    struct Case {
        const char* name;
        std::string block;
    };
    const std::vector<Case> cases {
        { "no EXIF head", "Exif\0" + good.substr(6) },
        { "cut after the head", good.substr(0, 9) },
        { "unknown byte order", "Exif\0\0IM" + good.substr(8) },
        { "wrong TIFF number", good.substr(0, 8) + "\x2b" + good.substr(9) },
        { "directory inside the TIFF header", with_directory_at(4) },
        { "directory past the end", with_directory_at(0xFFFFFFF0) },
        { "entry cut short", good.substr(0, good.size() - 10) },
        { "more entries than the block holds", many_entries },
        { "orientation as a long", tag({ .type = 4, .value = 6 }) },
        { "two orientation values", tag({ .count = 2, .value = 6 }) },
        { "orientation 0", tag({ .value = 0 }) },
        { "orientation 9", tag({ .value = 9 }) },
        { "no orientation tag", tag({ .tag = 0x0110, .value = 6 }) },
    };
    auto jpeg = jpeg_pattern_picture(48, 20);
    for (const auto& c : cases) {
        EXPECT_EQ(assets::exif_orientation(c.block), std::nullopt) << c.name;
        auto bytes = with_app1(jpeg, c.block);
        EXPECT_EQ(assets::jpeg_orientation(bytes), assets::JpegOrientation::Upright) << c.name;
        auto header = conversion::read_picture_header(bytes);
        ASSERT_TRUE(header) << c.name;
        EXPECT_EQ(header->width, 48u) << c.name;
        auto png = publish::decode_image_checked(bytes, publish::PictureCodec::Jpeg);
        ASSERT_TRUE(png) << c.name;
        EXPECT_EQ(conversion::read_picture_header(*png)->width, 48u) << c.name;
    }
    // A segment whose length runs past the file's end, and a file of segments alone.
    std::string overlong = with_app1(jpeg, good).substr(0, 2 + 4 + good.size() - 4);
    EXPECT_EQ(assets::jpeg_orientation(overlong), assets::JpegOrientation::QuarterTurnRight);
    EXPECT_EQ(assets::jpeg_orientation(std::string("\xff\xd8\xff\xe1\x00", 5)), assets::JpegOrientation::Upright);
    EXPECT_EQ(assets::jpeg_orientation("not a JPEG"), assets::JpegOrientation::Upright);
}

}
