// `clipboardImage` through the request entry point, on pictures ImageMagick makes:
// PNG comes back byte for byte, JPEG, GIF and WebP as PNG of the same size and
// pixels (ImageMagick's `identify` and `compare` judge), and every refusal comes
// before anything large is decoded: a GIF's later frame past the pixel limit is
// refused even when its first frame's data would not decode at all.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "documents/open_documents.h"
#include "documents/support/session.h"
#include "publish/clipboard_image.h"
#include "publish/support/publish_fixtures.h"
#include "support/scratch.h"
#include "text/base64.h"

namespace kavelu::publish {
namespace {

using nlohmann::json;

// Builds the error object a refused request is expected to carry. Labels and values are left out
// when null rather than written as null, because the tests compare whole JSON objects and a null
// member would make them unequal.
json localized(std::string key, json labels = nullptr, json values = nullptr)
{
    json message { { "key", std::move(key) } };
    if (!labels.is_null())
        message["labels"] = std::move(labels);
    if (!values.is_null())
        message["values"] = std::move(values);
    return { { "code", "Localized" }, { "message", std::move(message) } };
}

// The limit is 32 × 1024 × 1024 pixels, written as grouped text because the message carries it as
// a string. A 6000 × 6000 picture has 36,000,000 pixels and is past it.
const json TooManyPixels = localized("backend.limit", { { "subject", "backend.imagePixels" } }, { { "limit", "33,554,432" } });
const json BadImageData = localized("backend.invalid", { { "subject", "backend.imageData" } });

// Screen 10 × 10; the first frame's data is codes no decoder takes, the second
// frame (unless left out) claims 10,000 × 10,000.
std::string gif_with_huge_second_frame(bool second = true)
{
    // The explicit lengths here and below are needed because the literals hold zero bytes, at
    // which a string built from a plain literal would end. A wrong count would silently drop or
    // add bytes.
    std::string bytes("GIF89a\x0A\x00\x0A\x00\x80\x00\x00", 13);
    bytes += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    bytes += std::string("\x2C\x00\x00\x00\x00\x0A\x00\x0A\x00\x00", 10);
    bytes += std::string("\x02\x03\xFF\xFF\xFF\x00", 6);
    if (second) {
        // Sizes are stored low byte first, so `\x10\x27` is 0x2710, which is 10,000. The frame
        // claims 100,000,000 pixels while taking up just a few bytes.
        bytes += std::string("\x2C\x00\x00\x00\x00\x10\x27\x10\x27\x00", 10);
        bytes += std::string("\x02\x01\x00\x00", 4);
    }
    return bytes + "\x3B";
}

// Every test starts with a small document already open in the session, since a picture is asked
// for by document id and its relative name is looked up from that document's folder. Pictures are
// made by ImageMagick into the same folder.
class ClipboardImageRequest : public testing::DocumentSession {
protected:
    void SetUp() override
    {
        DocumentSession::SetUp();
        // `command -v` prints nothing when the program is not found. The skip also leaves SetUp,
        // so no document is opened and the test body does not run.
        if (testing::run_command("command -v convert").empty())
            GTEST_SKIP() << "ImageMagick is missing";
        document = write_file("notes.md", "# Notes\n");
        id = ask({ { "type", "open" }, { "path", document } })["id"];
    }

    // Gives back the bare name rather than the full path, so the result can be passed straight to
    // `picture` as a relative source. What the command prints is dropped; the file's existence is
    // the check that it worked.
    std::string magick(const std::string& arguments, const std::string& name)
    {
        testing::run_command("convert " + arguments + " '" + (files / name).string() + "' 2>&1");
        EXPECT_TRUE(std::filesystem::exists(files / name)) << arguments;
        return name;
    }

    // A picture comes back as a JSON string of Base64, a refusal as an object with an `error`
    // member. The window matters because a document answers the window that opened it, and another
    // one is refused.
    json picture(const std::string& src, const std::string& window = "main")
    {
        return ask({ { "type", "clipboardImage" }, { "id", id }, { "src", src } }, window);
    }

    // The answer's PNG in a file of its own, for ImageMagick to read.
    std::string answered_png(const json& reply, const std::string& name)
    {
        // Failures are recorded without stopping, and the fallbacks below keep the helper from
        // throwing on a reply that is no string. An empty file is then written, which the later
        // ImageMagick checks cannot match. The dump is cut because a reply can hold a whole
        // picture.
        EXPECT_TRUE(reply.is_string()) << reply.dump().substr(0, 300);
        auto png = text::base64_decode(reply.is_string() ? reply.get<std::string>() : "");
        EXPECT_TRUE(png && png->starts_with("\x89PNG\r\n\x1a\n"));
        auto path = (files / name).string();
        std::ofstream(path, std::ios::binary) << png.value_or("");
        return path;
    }

    // Gives width, height and format, such as `12 5 PNG`.
    std::string identify(const std::string& path)
    {
        return testing::run_command("identify -format '%w %h %m' '" + path + "'");
    }

    // Gives the number of differing pixels as text, so "0" means equal. `compare` writes this
    // number to its error stream, which is why that is redirected, and `null:` throws away the
    // difference picture. With a fuzz above 0, colours that close count as the same.
    std::string difference(const std::string& one, const std::string& other, const std::string& fuzz = "0")
    {
        return testing::run_command("compare -fuzz " + fuzz + " -metric AE '" + one + "' '" + other + "' null: 2>&1");
    }

    std::string document;
    std::string id;
};

TEST_F(ClipboardImageRequest, APngComesBackByteForByte)
{
    auto name = magick("-size 17x9 gradient:white-navy", "plain.png");
    auto reply = picture(name);
    ASSERT_TRUE(reply.is_string()) << reply;
    EXPECT_EQ(text::base64_decode(reply.get<std::string>()), read_file((files / name).string()));
    // Decoding alone would accept any spelling of the same bytes; comparing the encoded text as
    // well fixes the exact Base64 form of the answer.
    EXPECT_EQ(reply.get<std::string>(), text::base64_encode(read_file((files / name).string())));
}

TEST_F(ClipboardImageRequest, OtherFormatsBecomePngOfTheSameSizeAndPixels)
{
    // Lossless sources must match exactly. JPEG and lossy WebP get a few percent, as two decoders
    // may round the same data differently.
    struct Case {
        std::string arguments;
        std::string name;
        std::string fuzz;
    } cases[] = {
        { "-size 37x23 gradient:red-blue -quality 92", "photo.jpg", "3%" },
        { "-size 37x23 gradient:red-blue -colorspace Gray", "grey.jpg", "3%" },
        { "-size 40x30 gradient:red-yellow -colorspace CMYK", "print.jpg", "4%" },
        { "-size 37x23 gradient:red-blue -quality 90 -interlace JPEG", "progressive.jpg", "3%" },
        { "-size 31x19 pattern:checkerboard -colors 4", "chart.gif", "0" },
        { "-size 31x19 pattern:checkerboard -interlace GIF", "interlaced.gif", "0" },
        { "-size 29x13 gradient:green-black -define webp:lossless=true", "lossless.webp", "0" },
        { "-size 29x13 gradient:green-black -quality 80", "lossy.webp", "4%" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto source = magick(test.arguments, test.name);
        auto png = answered_png(picture(source), test.name + ".png");
        auto expected = identify((files / source).string());
        // Cuts the format off the source's description and puts PNG in its place: `37 23 JPEG`
        // becomes `37 23 PNG`.
        EXPECT_EQ(identify(png), expected.substr(0, expected.rfind(' ')) + " PNG");
        // ImageMagick's own reading of the source, CMYK and grey included, is the judge.
        auto reference = (files / (test.name + ".ref.png")).string();
        testing::run_command("convert '" + (files / source).string() + "' -colorspace sRGB PNG32:'" + reference + "'");
        EXPECT_EQ(difference(png, reference, test.fuzz), "0");
    }
}

TEST_F(ClipboardImageRequest, AnAnimationGivesItsFirstFrameAndAFrameOutsideTheScreenIsClipped)
{
    // Both animations go from red to blue, so taking any frame but the first would make all 80
    // pixels differ.
    auto gif = magick("-size 10x8 xc:red xc:blue -delay 10", "anim.gif");
    auto webp = magick("-size 10x8 xc:red xc:blue -delay 10 -define webp:lossless=true", "anim.webp");
    auto red = magick("-size 10x8 xc:red PNG32:", "red.png");
    EXPECT_EQ(difference(answered_png(picture(gif), "anim-gif.png"), (files / red).string()), "0");
    EXPECT_EQ(difference(answered_png(picture(webp), "anim-webp.png"), (files / red).string()), "0");

    // A 6 × 6 red frame at (2, 2) on a screen made 4 × 4: only its corner shows.
    auto clipped = magick("-size 6x6 xc:red -set page 6x6+2+2", "clip.gif");
    std::string bytes = read_file((files / clipped).string());
    // In a GIF the low bytes of the screen's width and height stand at 6 and 8, after the six
    // signature bytes. Just the screen shrinks; the frame keeps its own size and offset.
    bytes[6] = 4;
    bytes[8] = 4;
    write_file(clipped, bytes);
    // The frame covers columns and rows 2 to 7 and the screen 0 to 3, so 2 to 3 remain: four red
    // pixels, with the other twelve transparent.
    auto expected = magick("-size 4x4 xc:none -fill red -draw 'rectangle 2,2 3,3' PNG32:", "corner.png");
    auto png = answered_png(picture(clipped), "clip-out.png");
    EXPECT_EQ(identify(png), "4 4 PNG");
    EXPECT_EQ(difference(png, (files / expected).string()), "0");
}

TEST_F(ClipboardImageRequest, ADataUrlIsDecodedAndConverted)
{
    auto gif = magick("-size 12x5 pattern:checkerboard", "inline.gif");
    auto url = "data:image/gif;base64," + text::base64_encode(read_file((files / gif).string()));
    auto png = answered_png(picture(url), "inline.png");
    EXPECT_EQ(identify(png), "12 5 PNG");
    EXPECT_EQ(difference(png, (files / gif).string()), "0");
}

TEST_F(ClipboardImageRequest, RefusesRemoteBrokenUnknownAndOversizedPictures)
{
    // The low quality keeps the file itself small, so the pixel count is what gets it refused and
    // not the file size.
    magick("-size 6000x6000 xc:white -quality 5", "huge.jpg");
    write_file("huge-frame.gif", gif_with_huge_second_frame());
    // Without the huge frame the first one is decoded, and its data does not decode.
    write_file("bad-frame.gif", gif_with_huge_second_frame(false));
    // A file one byte past 32 MiB, a PNG by its first bytes.
    std::string large("\x89PNG\r\n\x1a\n", 8);
    large.resize(33554433, '\0');
    write_file("large.png", large);
    write_file("words.png", "only words, whatever the name says");
    auto jpeg = read_file((files / magick("-size 8x8 xc:white", "small.jpg")).string());
    // The first 20 bytes keep the JPEG signature, so the file is still recognised and fails later,
    // in decoding, instead of being refused as an unknown format.
    write_file("broken.jpg", jpeg.substr(0, 20) + std::string(200, '\x55'));
    auto gif = read_file((files / magick("-size 8x8 xc:white xc:black", "two.gif")).string());
    // The beginning stays whole and just the end is missing, so the refusal has to come from the
    // data and not from the signature.
    write_file("cut.gif", gif.substr(0, gif.size() - 6));

    struct Case {
        std::string src;
        // With a message the whole error must match. Where just a code is given, decoding itself
        // failed, and the wording is left open.
        json error;
    } cases[] = {
        { "huge.jpg", TooManyPixels },
        { "huge-frame.gif", TooManyPixels },
        { "large.png", localized("ui.imageLimit") },
        { "://", BadImageData },
        { "https://example.com/a.png", BadImageData },
        { "file:///etc/passwd", BadImageData },
        { "data:image/png,plain", BadImageData },
        { "data:image/png;base64,not base64!", BadImageData },
        { "words.png", localized("backend.imageFormats") },
        { "missing.png", localized("backend.imageMissing", nullptr, { { "path", "missing.png" } }) },
        { "broken.jpg", { { "code", "Invalid" } } },
        { "cut.gif", { { "code", "Invalid" } } },
        { "bad-frame.gif", { { "code", "Invalid" } } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.src);
        auto reply = picture(test.src);
        ASSERT_TRUE(reply.contains("error")) << reply.dump().substr(0, 200);
        if (test.error.contains("message"))
            EXPECT_EQ(reply["error"], test.error);
        else
            EXPECT_EQ(reply["error"]["code"], test.error["code"]) << reply;
    }
    // The picture is a good one, so the window alone causes this refusal.
    EXPECT_EQ(picture("small.jpg", "other-window")["error"]["code"], "OtherWindow");
}

TEST_F(ClipboardImageRequest, TakesNoPictureFromOutsideTheDocumentsFolders)
{
    auto pictures = fixtures::pictures_in_and_out(files);
    // This document lies in a subfolder of its own, so `in.png` is looked up from there and not
    // from the folder of the document SetUp opened.
    std::string own = ask({ { "type", "open" }, { "path", write_file("doc/pictures.md", pictures.markdown()) } })["id"];
    auto inside = ask({ { "type", "clipboardImage" }, { "id", own }, { "src", "in.png" } });
    ASSERT_TRUE(inside.is_string()) << inside;
    EXPECT_EQ(text::base64_decode(inside.get<std::string>()), pictures.inside);
    for (const auto& reference : pictures.references) {
        SCOPED_TRACE(reference);
        auto reply = ask({ { "type", "clipboardImage" }, { "id", own }, { "src", reference } });
        // The refusal repeats the reference exactly as it was asked for, not a resolved path.
        EXPECT_EQ(reply, json({ { "error", localized("backend.imageOutside", nullptr, { { "path", reference } }) } }));
    }
}

TEST_F(ClipboardImageRequest, ADataUrlPastTheBase64LimitIsRefusedBeforeDecoding)
{
    auto handle = filesystem::find_document(*engine, id);
    ASSERT_TRUE(handle);
    auto copy = (*handle)->document;
    std::string url = "data:image/png;base64,";
    // The limit counts the Base64 characters after the comma, not the whole URL: with the prefix
    // this URL is already longer than the limit and still passes the length check. The two errors
    // tell the stages apart, as this one fails in decoding and one more character is refused for
    // its length.
    url.append(ClipboardPictureBase64, 'A');
    auto at_limit = clipboard_image_png(*engine, copy, url);
    ASSERT_FALSE(at_limit) << "that many characters are no canonical Base64";
    EXPECT_EQ(at_limit.error(), Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.imageData")));
    url += 'A';
    auto past = clipboard_image_png(*engine, copy, url);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), Error::localized(LocalizedMessage("ui.imageLimit")));
}

}
}
