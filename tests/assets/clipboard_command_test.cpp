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

#include "assets/clipboard_image.h"
#include "assets/png_writer.h"
#include "base/error_json.h"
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
        done(answer);
    }
    std::vector<std::string> written;
    Result<void> answer;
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

    CommandReply write(std::optional<std::string> body)
    {
        requests::CommandContext context { engine, &pool, nullptr, &clipboard };
        std::promise<CommandReply> replied;
        platform::CommandCall command { "clipboard_write_png", "{}", "main",
                                        [&](CommandReply reply) { replied.set_value(std::move(reply)); }, std::move(body) };
        EXPECT_TRUE(requests::invoke_handler(command, context));
        return replied.get_future().get();
    }

    requests::BlockingPool pool { 2 };
    GivenClipboard clipboard;
};

// A PNG signature and an image header of the given size, with nothing after it.
std::string png_header_of(std::uint32_t width, std::uint32_t height)
{
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t value : { width, height }) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return bytes + std::string("\x08\x06\0\0\0", 5);
}

TEST_F(ClipboardCommand, WritesAPngFromTheBodyAndAnswersEachRefusalInItsOwnWords)
{
    auto too_large = nlohmann::json { { "code", "Localized" }, { "message", { { "key", "backend.limit" },
        { "labels", { { "subject", "backend.imagePixels" } } }, { "values", { { "limit", "33,554,432" } } } } } };
    // JSON arguments instead of bytes, and a picture too large by its header, never
    // reach the clipboard.
    auto json_body = write(std::nullopt);
    EXPECT_FALSE(json_body.ok);
    EXPECT_EQ(json_body.value, (nlohmann::json { { "code", "Localized" },
        { "message", { { "key", "backend.invalid" }, { "labels", { { "subject", "backend.clipboard" } } } } } }));
    for (auto header : { png_header_of(8193, 4096), png_header_of(0xFFFFFFFF, 0xFFFFFFFF) }) {
        auto reply = write(header);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, too_large);
    }
    EXPECT_TRUE(clipboard.written.empty());

    // The clipboard's own refusals, the decoder's and the desktop's, are the answer.
    for (const Error& refusal : { Error::invalid("invalid signature"), Error::io("the clipboard is held elsewhere") }) {
        clipboard.answer = fail(refusal);
        auto reply = write(std::string("\xff\xd8\xff\xe0", 4));
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, error_to_value(refusal));
    }
    clipboard.answer = {};
    clipboard.written.clear();

    auto png = assets::encode_rgba_png(2, 2, std::string(16, '\x7f'), assets::RowFilter::Sub);
    ASSERT_TRUE(png);
    auto taken = write(*png);
    EXPECT_TRUE(taken.ok) << taken.value;
    EXPECT_EQ(taken.value, nullptr);
    ASSERT_EQ(clipboard.written.size(), 1u);
    EXPECT_EQ(clipboard.written[0], *png);
}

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

}
