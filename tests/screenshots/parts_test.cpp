/*
 * Checks the building blocks of the screenshot feature one at a time, with no engine around them.
 * Pure functions get literal inputs beside their expected results, while the log and saving tests
 * work on real files in a temporary folder that they remove at the end. The recording desktop is
 * tried on its own here, because the service tests build on its answers and on its record of
 * calls. No fixture carries state from one test to the next, but the saving test changes a
 * resource limit and a signal handler of the whole process.
 */
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sstream>

#include <gtest/gtest.h>
#include <spng.h>

#include "assets/png_writer.h"
#include "text/base64.h"
#include "screenshots/recording_desktop.h"
#include "screenshots/saving.h"
#include "screenshots/screenshot_log.h"
#include "screenshots/shortcut.h"
#include "screenshots/window_filter.h"
#include "support/scratch.h"

using namespace kavelu;
using namespace kavelu::screenshots;

TEST(ScreenshotParts, AcceleratorCheck)
{
    // A modifier may be repeated, but Shift on its own is not enough: "Shift+A" and
    // "Shift+Shift+A" are both among the refused ones below.
    for (const char* good : { "Control+Alt+S", "Alt+Shift+F12", "Super+Space", "Shift+Control+1", "Control+Control+S" })
        EXPECT_TRUE(is_valid_accelerator(good)) << good;
    // "Control+" is 8 characters, so 57 more make 65, one too many; the accepted "Alt+" case
    // further down is 4 + 60 = 64, exactly at the limit.
    std::string long_one = "Control+" + std::string(57, 'A');
    EXPECT_EQ(long_one.size(), 65u);
    for (std::string bad : { "S", "Shift+A", "Shift+Shift+A", "control+alt+s", "Control+Alt+", "Control+Alt+Shift",
                             "Ctrl+Alt+S", "Control+Alt+\xC3\x84", "", "+S" })
        EXPECT_FALSE(is_valid_accelerator(bad)) << bad;
    EXPECT_FALSE(is_valid_accelerator(long_one));
    EXPECT_TRUE(is_valid_accelerator("Alt+" + std::string(60, 'A')));
}

TEST(ScreenshotParts, LogStampsAndMessages)
{
    EXPECT_EQ(log_stamp(0), "1970-01-01T00:00:00.000Z");
    // A time before 1970 is held at the epoch instead of giving a negative date.
    EXPECT_EQ(log_stamp(-5), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(log_stamp(1), "1970-01-01T00:00:00.001Z");
    EXPECT_EQ(log_stamp(1773479107042), "2026-03-14T09:05:07.042Z");
    // 2000 is divisible by 400, so unlike 1900 it has a 29 February.
    EXPECT_EQ(log_stamp(951782400000), "2000-02-29T00:00:00.000Z");
    EXPECT_EQ(log_message("a\nb\rc"), "a b c");
    std::string long_message;
    for (int i = 0; i < 3000; ++i)
        long_message += "\xC3\xA9";
    // The 3,000 two-byte characters make 6,000 bytes, and the cut leaves 4,000 of them, which is
    // 2,000 whole characters.
    EXPECT_EQ(log_message(long_message).size(), 4000u);
}

TEST(ScreenshotParts, LogStartsAfreshPastOneMebibyte)
{
    auto folder = kavelu::testing::make_temporary_folder("shot-log");
    auto path = folder / "screenshot.log";
    // A file of exactly the restart size is still appended to; one byte more and the old content
    // is dropped, leaving just the new line.
    for (std::size_t size : { LogRestartSize, LogRestartSize + 1 }) {
        std::ofstream(path, std::ios::trunc) << std::string(size, 'x');
        append_screenshot_log(folder, "page main: hello");
        auto after = std::filesystem::file_size(path);
        // The fresh file holds a 24-byte stamp and a space, the 16 bytes of the message and a
        // newline: 42 bytes.
        if (size == LogRestartSize)
            EXPECT_GT(after, LogRestartSize);
        else
            EXPECT_EQ(after, 25u + 16u + 1u);
    }
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.substr(24), " page main: hello");
    // Logging into a folder that does not exist is quietly dropped, and the folder is not created.
    append_screenshot_log(folder / "missing", "lost");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    std::filesystem::remove_all(folder);
}

TEST(ScreenshotParts, WindowsOnAMonitor)
{
    Monitor left { 1, -3840, 0, 3840, 2160, 2, 2, false };
    // On the left monitor "across" is clipped to -3000..0, then made relative and divided by the
    // scale of 2: x is (-3000 + 3840) / 2 = 420 and the width 3000 / 2 = 1500. "touching" ends at
    // -3840, where the monitor begins, so nothing of it is visible. The third window is left out
    // for its process number 99; the fourth has the same title but another number and stays.
    std::vector<CapturableWindow> windows {
        { "across", "a", -3000, 100, 4000, 500, 10 },
        { "touching", "b", -4840, 0, 1000, 100, 10 },
        { "kavelu-shot", "us", -3840, 0, 3840, 2160, 99 },
        { "kavelu-shot", "other", -3840, 0, 100, 100, 11 },
    };
    auto shown = windows_on_monitor(left, windows, 99);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "across");
    EXPECT_EQ(shown[0].x, 420);
    EXPECT_EQ(shown[0].width, 1500);
    EXPECT_EQ(shown[1].app, "other");
    Monitor right { 2, 0, 0, 1920, 1080, 1, 1, true };
    auto on_right = windows_on_monitor(right, windows, 99);
    ASSERT_EQ(on_right.size(), 1u);
    EXPECT_EQ(on_right[0].width, 1000);
}

TEST(ScreenshotParts, Base64RoundTripsAndRefusesLooseEndings)
{
    // The last sample needs its explicit length, since it starts with a zero byte.
    for (std::string bytes : std::vector<std::string> { "", "a", "ab", "abc", "abcd", std::string("\0\xFF\x10", 3) })
        EXPECT_EQ(text::base64_decode(text::base64_encode(bytes)), bytes);
    // Besides missing or misplaced padding, "QR==" and "QUJ=" are refused because their last
    // letter carries bits that belong to no byte.
    for (const char* bad : { "QQ", "QR==", "QUI", "QUJ=", "Q===", "QQ=A", "QQ==QQ==", "Q Q=" })
        EXPECT_FALSE(text::base64_decode(bad)) << bad;
}

TEST(ScreenshotParts, RecordingDesktopEdgeCases)
{
    auto folder = kavelu::testing::make_temporary_folder("shot-rec");
    RecordingScreenshotDesktop desktop;
    EXPECT_EQ(desktop.permission(), Permission::Granted);
    EXPECT_TRUE(desktop.capture()->frames.empty());
    EXPECT_EQ(desktop.record().captures, 1u);
    // With no save folder set, the desktop answers as if the dialog had been dismissed: success
    // without a path.
    EXPECT_EQ(desktop.save_image("png", "a.png").value(), std::nullopt);
    desktop.set([&](auto& answers) { answers.save_folder = (folder / "new" / "deeper").string(); });
    EXPECT_EQ(desktop.save_image("png", "a.png").value(), (folder / "new" / "deeper" / "a.png").string());
    desktop.set([](auto& answers) {
        answers.full = true;
        answers.taken = { "Control+Alt+S" };
    });
    EXPECT_EQ(display_error(desktop.save_image("png", "a.png").error()), "No space left on device");
    // Every attempt is recorded, the dismissed and the failed one included.
    EXPECT_EQ(desktop.record().saved.size(), 3u);
    EXPECT_EQ(display_error(desktop.register_shortcut("Control+Alt+S").error()), "Control+Alt+S is taken");
    // The taken list is compared letter for letter, so the lower-case spelling goes through, and
    // registering it twice leaves two entries that one unregister removes.
    EXPECT_TRUE(desktop.register_shortcut("control+alt+s"));
    EXPECT_TRUE(desktop.register_shortcut("control+alt+s"));
    EXPECT_EQ(desktop.record().registered.size(), 2u);
    desktop.unregister_shortcut("control+alt+s");
    EXPECT_TRUE(desktop.record().registered.empty());
    desktop.copy_image("one").value();
    desktop.copy_image("two").value();
    EXPECT_EQ(desktop.record().copied, "two");
    std::filesystem::remove_all(folder);
}

TEST(ScreenshotParts, PngKeepsEveryPixelWithAlpha)
{
    const std::uint32_t width = 5, height = 3;
    std::string rgba;
    // Pixel 0 comes out as (0, 255, 0, 0): the colour under a fully transparent pixel has to
    // survive as well.
    for (std::uint32_t i = 0; i < width * height; ++i)
        rgba += { char(i * 17), char(255 - i), char(i * 3), char(i % 2 ? 255 : i * 9) };
    auto png = assets::encode_rgba_png(width, height, rgba, assets::RowFilter::Sub).value();
    ASSERT_TRUE(assets::has_png_signature(png));
    // IHDR: bit depth 8, colour type 6, interlace 0; no chunk between IHDR and IDAT.
    EXPECT_EQ(png.substr(24, 5), std::string("\x08\x06\x00\x00\x00", 5));
    // The signature takes 8 bytes, the whole IHDR chunk 25 and the next chunk's length 4, so its
    // type starts at 37.
    EXPECT_EQ(png.substr(37, 4), "IDAT");
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, png.data(), png.size());
    std::string decoded(rgba.size(), '\0');
    ASSERT_EQ(spng_decode_image(context, decoded.data(), decoded.size(), SPNG_FMT_RGBA8, 0), 0);
    spng_ctx_free(context);
    EXPECT_EQ(decoded, rgba);
    // Four rows would need 80 bytes and only 60 are given.
    EXPECT_FALSE(assets::encode_rgba_png(width, height + 1, rgba, assets::RowFilter::Sub));
}

TEST(ScreenshotParts, SavingReplacesWholeOrNotAtAll)
{
    auto folder = kavelu::testing::make_temporary_folder("shot-save");
    auto target = (folder / "Shot.png").string();
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::ofstream(target) << "old picture";
    ASSERT_TRUE(save_picture_file(target, "new picture"));
    EXPECT_EQ(read(target), "new picture");

    // The file-size limit stops the write half-way, as a full disk would.
    std::string large(64 * 1024, 'p');
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that can
    // be checked.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    // Only the soft limit is lowered, so it can be raised again, and that happens before the
    // assertions, which may leave the test early.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto failed = save_picture_file(target, large);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message()->key(), "backend.ioFailure");
    EXPECT_EQ(read(target), "new picture");
    // One entry in the folder means that the failed write left no partial file beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

    // On POSIX a rename needs permission on the folder only, so this refusal shows that the
    // target's own write permission counts too.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    auto refused = save_picture_file(target, "newer");
    ASSERT_FALSE(refused);
    const auto& message = *refused.error().message();
    EXPECT_EQ(message.labels().at("operation"), "ui.save");
    EXPECT_EQ(message.values().at("path"), target);
    EXPECT_FALSE(message.values().at("detail").empty());
    EXPECT_EQ(read(target), "new picture");
    std::filesystem::remove_all(folder);
}
