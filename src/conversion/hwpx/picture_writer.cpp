/*
 * Writes a picture as an inline run and works out its display size and stored file name.
 * hwpx_picture looks up the bytes by source, checks the header, stores the file through the writer
 * context and only then appends markup. A picture that cannot be found, recognised or stored
 * becomes bracketed text and the export goes on, whereas a size outside the limits returns an
 * error.
 */
#include "conversion/hwpx/picture_writer.h"

#include <cmath>
#include <limits>

#include "assets/jpeg_orientation.h"
#include "conversion/hwpx_package/hwpx_text.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

constexpr double PictureBoxWidth = 520, PictureBoxHeight = 600;
constexpr double HwpunitPerPixel = 75;

// Converting a double outside the 32-bit range to an integer is undefined in C++, so large values
// are held at the limits and NaN becomes 0 before the cast, which drops the fraction.
std::int32_t truncated_i32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(value);
}

// The text comes from the image's child nodes: an image described as Chart becomes the run
// "[Chart]".
void append_fallback(const ModelNode& image, std::uint64_t char_pr, std::string& out)
{
    hwpx_append_run(out, std::uint32_t(char_pr), "[" + markdown_inline_text(image.children) + "]");
}

// The stored bytes' own file type: JPEG as ".jpg", the rest as the table names it.
std::string_view hwpx_picture_extension(const PackagePicture& picture)
{
    return picture.extension == "jpeg" ? std::string_view("jpg") : picture.extension;
}

// These six values are the first two rows of the 3 × 3 identity matrix, so the picture is neither
// moved, scaled nor turned.
void append_identity(std::string& out, const char* name)
{
    out += "<hc:";
    out += name;
    out += R"( e1="1" e2="0" e3="0" e4="0" e5="1" e6="0"/>)";
}

}

// Both sides must be nonzero, as each is a divisor. For 1040 × 600 pixels the scale is min(0.5, 1)
// = 0.5, which gives 39000 × 22500.
std::pair<std::int32_t, std::int32_t> hwpx_picture_size(std::uint32_t width, std::uint32_t height, std::int32_t text_width)
{
    double scale = std::min(PictureBoxWidth / width, PictureBoxHeight / height);
    if (scale >= 1)
        scale = 1;
    std::int32_t w = truncated_i32(scale * width * HwpunitPerPixel);
    if (w > text_width)
        w = text_width;
    // The height follows from the final width, so a cut to text_width keeps the proportions: the
    // 1040 × 600 picture in a text width of 30000 becomes 17307 high.
    std::int32_t h = truncated_i32(double(w) * height / width);
    return { w, h };
}

Result<void> hwpx_picture(HwpxWriterContext& writer, const ModelNode& image, std::uint64_t char_pr, std::string& out)
{
    const std::string& source = image.tag->dest_url;
    auto bytes = writer.images.find(source);
    if (bytes == writer.images.end()) {
        append_fallback(image, char_pr, out);
        return {};
    }
    auto header = read_picture_header(bytes->second);
    if (!header) {
        append_fallback(image, char_pr, out);
        return {};
    }
    // The product is taken in 64 bits; in 32 bits, 65536 × 65536 would wrap to 0 and pass the
    // limit.
    if (header->width == 0 || header->height == 0 || std::uint64_t(header->width) * header->height > PicturePixelLimit)
        return fail(picture_pixels_error());
    // WebP and TIFF are stored as PNG; one whose pixels do not decode is written as
    // its text, like a picture the export could not read.
    auto stored = writer.pictures.add(source, bytes->second, "HWPX");
    if (!stored) {
        append_fallback(image, char_pr, out);
        return {};
    }
    const PackagePicture& picture = **stored;
    // Must equal the part before the dot in hwpx_binary_file_name, or the reference finds no file.
    std::string reference = "image" + std::to_string(picture.number);
    // A JPEG keeps its stored proportions here: no HWPX reader is known to turn it by
    // its EXIF block, so a box of the upright size would stretch it.
    bool sideways = assets::orientation_swaps_sides(picture.orientation);
    // The sides are swapped back for a turned JPEG: one recorded as 3000 × 4000 is measured as
    // 4000 × 3000.
    auto [w, h] = hwpx_picture_size(sideways ? picture.height : picture.width, sideways ? picture.width : picture.height,
                                    writer.text_width);
    // Taken only after the fallback exits, so a picture written as text uses up no id here.
    std::string id = std::to_string(writer.take_id());
    std::string sw = std::to_string(w), sh = std::to_string(h);

    out += R"(<hp:run charPrIDRef=")";
    out += std::to_string(char_pr);
    out += R"("><hp:pic textWrap="SQUARE" textFlow="BOTH_SIDES" reverse="0" id=")" + id
        + R"(" zOrder="0" numberingType="PICTURE" lock="0" dropcapstyle="None" href="" groupLevel="0" instid=")" + id
        + R"("><hp:offset x="0" y="0"/><hp:orgSz width=")" + sw + R"(" height=")" + sh + R"("/><hp:curSz width=")" + sw
        + R"(" height=")" + sh + R"("/><hp:flip horizontal="0" vertical="0"/><hp:rotationInfo angle="0" centerX=")"
        + std::to_string(w / 2) + R"(" centerY=")" + std::to_string(h / 2) + R"(" rotateimage="1"/><hp:renderingInfo>)";
    append_identity(out, "transMatrix");
    append_identity(out, "scaMatrix");
    append_identity(out, "rotMatrix");
    // The corners run clockwise from the top left, and the clip spans the same width and height as
    // the rectangle.
    out += R"(</hp:renderingInfo><hp:imgRect><hc:pt0 x="0" y="0"/><hc:pt1 x=")" + sw + R"(" y="0"/><hc:pt2 x=")" + sw
        + R"(" y=")" + sh + R"("/><hc:pt3 x="0" y=")" + sh + R"("/></hp:imgRect><hp:imgClip left="0" right=")" + sw
        + R"(" top="0" bottom=")" + sh + R"("/><hp:inMargin left="0" right="0" top="0" bottom="0"/><hp:imgDim dimwidth=")" + sw
        + R"(" dimheight=")" + sh + R"("/><hc:img binaryItemIDRef=")" + reference
        + R"(" bright="0" contrast="0" effect="REAL_PIC" alpha="0"/><hp:effects/><hp:sz width=")" + sw
        + R"(" widthRelTo="ABSOLUTE" height=")" + sh
        + R"(" heightRelTo="ABSOLUTE" protect="0"/><hp:pos treatAsChar="1" affectLSpacing="0" flowWithText="1" allowOverlap="0" holdAnchorAndSO="0" vertRelTo="PARA" horzRelTo="COLUMN" vertAlign="TOP" horzAlign="LEFT" vertOffset="0" horzOffset="0"/><hp:outMargin left="0" right="0" top="0" bottom="0"/><hp:shapeComment/></hp:pic></hp:run>)";
    return {};
}

/// The file name a stored picture has under "BinData/".
std::string hwpx_binary_file_name(const PackagePicture& picture)
{
    return "image" + std::to_string(picture.number) + "." + std::string(hwpx_picture_extension(picture));
}

}
