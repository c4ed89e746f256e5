// The `clipboard_image` command with a clipboard that hands over a given picture:
// the window check comes first, then the size checks, then the job on the pool,
// whose PNG decodes (by ImageMagick) to exactly the pixels handed over.
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "assets/clipboard_image.h"
#include "assets/png_writer.h"
#include "documents/support/session.h"
#include "requests/blocking_pool.h"
#include "requests/command_table.h"
#include "support/scratch.h"

namespace kavelu::testing {

namespace {

class GivenClipboard final : public platform::Clipboard {
public:
    std::optional<platform::ClipboardPicture> picture;
    int reads = 0;
    void read_text(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
    void write_text(const std::string&) override { }
    void read_image(std::function<void(std::optional<platform::ClipboardPicture>)> done) override
    {
        ++reads;
        done(picture);
    }
    void write_html(const std::string&, const std::string&) override { }
    void write_png(std::string png, std::function<void(Result<void>)> done) override
    {
        written.push_back(std::move(png));
        done({});
    }
    std::vector<std::string> written;
};

platform::ClipboardPicture picture_of(std::uint32_t width, std::uint32_t height, std::size_t bytes)
{
    platform::ClipboardPicture picture { width, height, std::string(bytes, '\0') };
    for (std::size_t i = 0; i < bytes; ++i)
        picture.rgba[i] = static_cast<char>((i * 37) & 0xFF);
    return picture;
}

}

class ClipboardCommand : public DocumentSession {
protected:
    CommandReply call(const std::string& id, const std::string& window = "main")
    {
        requests::CommandContext context { engine, &pool, nullptr, &clipboard };
        std::promise<CommandReply> replied;
        platform::CommandCall command { "clipboard_image", nlohmann::json { { "id", id } }.dump(), window,
                                        [&](CommandReply reply) { replied.set_value(std::move(reply)); }, {} };
        EXPECT_TRUE(requests::invoke_handler(command, context));
        return replied.get_future().get();
    }

    requests::BlockingPool pool { 2 };
    GivenClipboard clipboard;
};

TEST_F(ClipboardCommand, ChecksTheWindowAndTheSizeBeforeAnythingIsStored)
{
    std::string id = ask({ { "type", "openUntitled" }, { "text", "" } })["id"];
    auto assets = root / "data" / "assets" / id / "assets";

    clipboard.picture = picture_of(2, 2, 16);
    auto elsewhere = call(id, "other");
    EXPECT_FALSE(elsewhere.ok);
    EXPECT_EQ(elsewhere.value["code"], "OtherWindow");
    EXPECT_EQ(clipboard.reads, 0);

    clipboard.picture.reset();
    auto empty = call(id);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.value, nullptr);

    struct Case {
        platform::ClipboardPicture picture;
        nlohmann::json error;
    };
    const std::vector<Case> cases {
        { picture_of(8193, 4096, 0), { { "code", "Localized" }, { "message", { { "key", "backend.limit" },
            { "labels", { { "subject", "backend.imagePixels" } } }, { "values", { { "limit", "33,554,432" } } } } } } },
        { picture_of(0xFFFFFFFF, 0xFFFFFFFF, 16), { { "code", "Localized" }, { "message", { { "key", "backend.limit" },
            { "labels", { { "subject", "backend.imagePixels" } } }, { "values", { { "limit", "33,554,432" } } } } } } },
        { picture_of(3, 2, 23), { { "code", "Localized" }, { "message", { { "key", "backend.invalid" },
            { "labels", { { "subject", "backend.clipboard" } } } } } } },
        { picture_of(0, 5, 0), { { "code", "Invalid" } } },
    };
    for (const auto& test : cases) {
        clipboard.picture = test.picture;
        auto reply = call(id);
        EXPECT_FALSE(reply.ok);
        if (test.error.contains("message"))
            EXPECT_EQ(reply.value, test.error) << test.picture.width << "x" << test.picture.height;
        else
            EXPECT_EQ(reply.value["code"], test.error["code"]) << reply.value;
    }
    EXPECT_FALSE(std::filesystem::exists(assets));
    EXPECT_FALSE(call("no-such-id").ok);
}

TEST_F(ClipboardCommand, StoresThePixelsAsAPngUnderThePasteName)
{
    std::string id = ask({ { "type", "open" }, { "path", write_file("notes.md", "") } })["id"];
    // A longer buffer gives its first width × height × 4 bytes; a transparent pixel
    // keeps its colour.
    clipboard.picture = picture_of(5, 3, 5 * 3 * 4 + 9);
    clipboard.picture->rgba[3] = 0;
    auto first = call(id);
    ASSERT_TRUE(first.ok) << first.value;
    EXPECT_EQ(first.value, (nlohmann::json { { "src", "assets/截图.png" }, { "name", "截图.png" } }));
    auto second = call(id);
    ASSERT_TRUE(second.ok) << second.value;
    std::string name = second.value["name"];
    EXPECT_TRUE(name.starts_with("截图-") && name.ends_with(".png") && name.size() == std::string("截图-12345678.png").size()) << name;

    auto stored = files / "assets" / "截图.png";
    auto pixels = run_command("convert '" + stored.string() + "' -depth 8 rgba:-");
    EXPECT_EQ(pixels, clipboard.picture->rgba.substr(0, 5 * 3 * 4));
    // Only the critical chunks, colour type 6 at 8 bits, no interlacing.
    std::string png = read_file(stored.string());
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(24, 5), std::string("\x08\x06\x00\x00\x00", 5));
    std::set<std::string> kinds;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        std::size_t length = (std::size_t(std::uint8_t(png[at])) << 24) | (std::size_t(std::uint8_t(png[at + 1])) << 16)
            | (std::size_t(std::uint8_t(png[at + 2])) << 8) | std::uint8_t(png[at + 3]);
        kinds.insert(png.substr(at + 4, 4));
        at += 12 + length;
    }
    EXPECT_EQ(kinds, (std::set<std::string> { "IHDR", "IDAT", "IEND" }));
}

// A PNG whose header claims another size, its checksum made right again, so only
// the size is wrong.
std::string png_claiming(std::string png, std::uint32_t width, std::uint32_t height)
{
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

TEST_F(ClipboardCommand, WritesAPngThatDecodesWholeAndRefusesAnyOther)
{
    auto call_write = [&](std::string body) {
        requests::CommandContext context { engine, &pool, nullptr, &clipboard };
        std::promise<CommandReply> replied;
        platform::CommandCall command { "clipboard_write_png", "{}", "main",
                                        [&](CommandReply reply) { replied.set_value(std::move(reply)); }, std::move(body) };
        EXPECT_TRUE(requests::invoke_handler(command, context));
        return replied.get_future().get();
    };
    auto picture = picture_of(6, 4, 6 * 4 * 4);
    auto png = assets::encode_rgba_png(6, 4, picture.rgba, assets::RowFilter::Adaptive).value();
    auto written = call_write(png);
    ASSERT_TRUE(written.ok) << written.value;
    EXPECT_EQ(written.value, nullptr);
    ASSERT_EQ(clipboard.written.size(), 1u);
    EXPECT_EQ(clipboard.written[0], png) << "the clipboard gets the very bytes";

    const nlohmann::json too_many { { "code", "Localized" }, { "message", { { "key", "backend.limit" },
        { "labels", { { "subject", "backend.imagePixels" } } }, { "values", { { "limit", "33,554,432" } } } } } };
    struct Case {
        std::string what;
        std::string body;
        nlohmann::json error;
    };
    const std::vector<Case> cases {
        // A header of 8,193 × 4,096 over a few bytes of data: refused by its size alone.
        { "past the pixel limit", png_claiming(png, 8193, 4096), too_many },
        { "65,535 × 65,535", png_claiming(png, 65535, 65535), too_many },
        // The decoder's own bound comes first for the largest size a header holds.
        { "the largest size a header holds", png_claiming(png, 0x7FFFFFFF, 0x7FFFFFFF), { { "code", "Invalid" } } },
        { "rows missing", png.substr(0, png.size() - 20), { { "code", "Invalid" } } },
        { "not a PNG", "GIF89a\x01\x00\x01\x00", { { "code", "Invalid" } } },
    };
    for (const auto& test : cases) {
        auto reply = call_write(test.body);
        EXPECT_FALSE(reply.ok) << test.what;
        if (test.error.contains("message"))
            EXPECT_EQ(reply.value, test.error) << test.what;
        else
            EXPECT_EQ(reply.value["code"], test.error["code"]) << test.what << " " << reply.value;
    }
    EXPECT_EQ(clipboard.written.size(), 1u) << "a refused picture leaves the clipboard alone";
}

}
