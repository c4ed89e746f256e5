/*
 * Drives the screenshot service through its free functions, from starting a capture to finishing,
 * cancelling or toggling it, against an engine and a recording desktop made anew for each test.
 * What the desktop should answer is set before a call; afterwards the tests look at the returned
 * JSON, at the calls the desktop recorded and at the lines in the log file. A capture has to be
 * started before it can be described, served or finished, and its generation number ties these
 * steps together. Pictures that wait for a window are collected through take_screenshots.
 */
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine.h"
#include "text/base64.h"
#include "screenshots/service.h"
#include "support/scratch.h"

using namespace kavelu;
using namespace kavelu::screenshots;

namespace {

// A recording desktop whose capture or overlay preparation can be made to fail.
class FailingDesktop : public RecordingScreenshotDesktop {
public:
    // Tests flip these flags between calls on the desktop that is already installed, so one
    // capture can fail first and succeed on the next try.
    bool fail_capture { false };
    bool fail_prepare { false };
    bool fail_copy { false };
    Result<CaptureResult> capture() override
    {
        // Failing before the base class is reached means that the refused call does not show up in
        // the record either.
        if (fail_capture)
            return fail(Error::io("capture refused"));
        return RecordingScreenshotDesktop::capture();
    }
    Result<void> prepare_overlays(const std::vector<Monitor>& monitors, std::uint64_t generation) override
    {
        if (fail_prepare)
            return fail(Error::io("no overlay"));
        return RecordingScreenshotDesktop::prepare_overlays(monitors, generation);
    }
    Result<void> copy_image(const std::string& png) override
    {
        if (fail_copy)
            return fail(Error::io("The native clipboard is not accessible due to being held by another party."));
        return RecordingScreenshotDesktop::copy_image(png);
    }
};

// Only the 8 signature bytes are real PNG; the text after them is enough here, because finishing a
// capture accepts it without decoding an image.
const std::string TinyPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

// Holds one engine with its desktop and a private data folder per test. The order in SetUp
// matters: the data folder is set first, since the log is written there, and the desktop is
// installed before a test starts a capture.
struct ServiceTest : ::testing::Test {
    std::shared_ptr<Engine> engine = std::make_shared<Engine>();
    std::shared_ptr<FailingDesktop> desktop = std::make_shared<FailingDesktop>();
    ScreenshotService* service { nullptr };

    void SetUp() override
    {
        engine->data_dir = kavelu::testing::make_temporary_folder("shots");
        service = &screenshot_service(*engine);
        service->install(desktop);
        MonitorFrame frame;
        // At a scale of 1.5 the 2880 by 1620 pixels are 1920 by 1080 overlay units. The window set
        // below begins 100 pixels left of the monitor, so 500 of its 600 pixels are visible.
        frame.monitor = { 7, 0, 0, 2880, 1620, 1.5, 1.5, true };
        frame.png = TinyPng;
        frame.pixel_width = 2880;
        frame.pixel_height = 1620;
        desktop->set([&](auto& answers) {
            answers.frame = frame;
            answers.windows = { { "Editor", "editor", -100, 300, 600, 300, 4242 } };
        });
    }
    void TearDown() override { std::filesystem::remove_all(engine->data_dir); }

    // Gives the whole log so far, or an empty string when nothing has been logged yet.
    std::string log() const
    {
        std::ifstream in(engine->data_dir / "screenshot.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Takes the value straight away, so tests that expect a start to fail call start_capture
    // themselves.
    nlohmann::json start(const std::string& label = "main") { return start_capture(*engine, label).value(); }
    Result<nlohmann::json> finish(records::ShotOutput output, const std::string& png = text::base64_encode(TinyPng))
    {
        return finish_capture(*engine, output, png, "Shot.png");
    }
};

std::string localized_key(const Error& error)
{
    // Other kinds of error give an empty key, which then fails the comparison with the expected
    // one.
    return error.kind() == ErrorKind::Localized ? error.message()->key() : "";
}

}

TEST_F(ServiceTest, GenerationsCountEveryStartThatCaptures)
{
    auto first = start();
    EXPECT_EQ(first["generation"], 1);
    EXPECT_EQ(first["permission"], "granted");
    EXPECT_EQ(first["monitors"].size(), 1u);
    EXPECT_EQ(first["monitors"][0]["scale"], 1.5);
    // A start while on screen answers the same capture and takes no picture.
    EXPECT_EQ(start("window-2")["generation"], 1);
    EXPECT_EQ(desktop->record().captures, 1u);
    EXPECT_NE(log().find("start from window-2: capture 1 is already on screen"), std::string::npos);
    cancel_capture(*engine);
    desktop->fail_capture = true;
    // The failed start still uses up number 2. The next one is therefore 3, and overlays were
    // prepared for 1 and 3 only.
    auto failed = start_capture(*engine, "main");
    ASSERT_FALSE(failed);
    EXPECT_EQ(display_error(failed.error()), "capture refused");
    EXPECT_NE(log().find("start 2 from main: capture failed after"), std::string::npos);
    desktop->fail_capture = false;
    EXPECT_EQ(start()["generation"], 3);
    EXPECT_EQ(desktop->record().prepared, (std::vector<std::uint64_t> { 1, 3 }));
}

TEST_F(ServiceTest, DeniedPermissionTakesNoPicture)
{
    desktop->set([](auto& answers) { answers.permission = Permission::Denied; });
    auto started = start();
    EXPECT_EQ(started["permission"], "denied");
    EXPECT_TRUE(started["monitors"].empty());
    EXPECT_EQ(desktop->record().captures, 0u);
    // A denied start can still be described, so that an overlay can learn the permission although
    // there is no frame to show.
    auto described = describe_monitor_frame(*engine, 0);
    EXPECT_EQ(described.size(), 3u);
    EXPECT_EQ(described["permission"], "denied");
}

TEST_F(ServiceTest, FailedOverlaysLeaveNoCapture)
{
    desktop->fail_prepare = true;
    EXPECT_FALSE(start_capture(*engine, "main"));
    // The picture had been taken by then, but a capture without overlays is dropped and not left
    // under way.
    EXPECT_TRUE(describe_monitor_frame(*engine, 0).is_null());
    EXPECT_NE(log().find("start 1: preparing the overlays failed: no overlay"), std::string::npos);
}

TEST_F(ServiceTest, StartsFromOverlaysAndTheHotKeyBelongToTheFocusedWindow)
{
    engine->session.with([](auto& state) { state.focused = "window-3"; });
    // "shot-0" is an overlay and cannot be the origin of a capture, so the focused window-3 takes
    // its place.
    start("shot-0");
    // The document gets its owner only after the start, yet insert is true below: ownership is
    // looked up when the frame is described.
    engine->session.with([](auto& state) { state.owners["doc"] = "window-3"; });
    auto described = describe_monitor_frame(*engine, 0);
    EXPECT_EQ(described["insert"], true);
    // The frame name is the generation, a dash and the monitor's index; lookup_shot_frame takes
    // the same form.
    EXPECT_EQ(described["frame"], "1-0");
    EXPECT_EQ(described["width"], 1920);
    EXPECT_EQ(described["pixelWidth"], 2880);
    // The window left of the monitor is clipped to it and converted to overlay units.
    ASSERT_EQ(described["windows"].size(), 1u);
    EXPECT_EQ(described["windows"][0]["width"], 500 / 1.5);
    // With a capture on screen the toggle closes it and answers null; the next toggle starts
    // generation 2.
    EXPECT_EQ(toggle_capture(*engine).value(), nullptr);
    EXPECT_EQ(desktop->record().hidden, std::vector<bool> { true });
    toggle_capture(*engine).value();
    EXPECT_NE(log().find("start 2 from the hotkey: origin window-3"), std::string::npos);
    EXPECT_NE(log().find("toggle: a capture is on screen, closing it"), std::string::npos);
}

TEST_F(ServiceTest, ShownRevealsAnyIndexWhileACaptureIsUnderWay)
{
    // Without a capture this is only logged. Once one is under way the index is passed on
    // unchecked against the monitors, so 5 is revealed although there is just one monitor.
    overlay_shown(*engine, 0);
    start();
    overlay_shown(*engine, 5);
    EXPECT_EQ(desktop->record().revealed, std::vector<std::uint64_t> { 5 });
    EXPECT_NE(log().find("shown monitor 0: capture under way false"), std::string::npos);
}

TEST_F(ServiceTest, FinishChecksThePictureFirst)
{
    // A finish without a capture also gives "backend.invalid", so one has to be under way for the
    // keys below to speak of the picture.
    start();
    struct Case {
        std::string png;
        std::string key;
    };
    std::string limit(FinishLimit + 1, 'A');
    // The cases fail in turn on size, on the PNG signature, on padding and on the alphabet. For
    // the third, 26 bytes encode to 36 characters ending in a single "=", which is cut off.
    for (const auto& c : std::vector<Case> {
             { limit, "backend.limit" },
             { text::base64_encode("\xFF\xD8\xFF\xE0 a JPEG picture"), "backend.invalid" },
             { text::base64_encode(TinyPng + "x").substr(0, text::base64_encode(TinyPng + "x").size() - 1), "backend.invalid" },
             { "not base64!", "backend.invalid" },
         }) {
        auto finished = finish(records::ShotOutput::Clipboard, c.png);
        ASSERT_FALSE(finished);
        EXPECT_EQ(localized_key(finished.error()), c.key);
    }
    // 64 MiB exactly passes the size check and reaches the decoder.
    std::string exact_text(FinishLimit, 'A');
    // An exclamation mark is outside the base64 alphabet, so the decoder's "backend.invalid" in
    // place of "backend.limit" shows that the size was accepted.
    exact_text[0] = '!';
    auto exact = finish(records::ShotOutput::Clipboard, exact_text);
    EXPECT_EQ(localized_key(exact.error()), "backend.invalid");
    EXPECT_FALSE(desktop->record().copied);
    EXPECT_NE(log().find("finish Clipboard: 11 base64 bytes, failed: "), std::string::npos);
}

TEST_F(ServiceTest, ClipboardFinishesOrStaysForAnotherTry)
{
    start();
    desktop->fail_copy = true;
    EXPECT_FALSE(finish(records::ShotOutput::Clipboard));
    // A failed copy leaves the capture under way, so the same picture can be finished again
    // without a new start.
    EXPECT_FALSE(describe_monitor_frame(*engine, 0).is_null());
    desktop->fail_copy = false;
    EXPECT_EQ(finish(records::ShotOutput::Clipboard).value(), (nlohmann::json { { "output", "clipboard" } }));
    EXPECT_EQ(desktop->record().copied, TinyPng);
    EXPECT_EQ(desktop->record().hidden, std::vector<bool> { true });
    // The successful copy ended the capture, so there is nothing left to finish.
    auto after = finish(records::ShotOutput::Clipboard);
    EXPECT_EQ(localized_key(after.error()), "backend.invalid");
}

TEST_F(ServiceTest, FileSavesDismissesOrKeepsThePictureOfAFailedSave)
{
    auto folder = engine->data_dir / "saved";
    start();
    // A dismissed save dialog is no failure: the path is null and the capture is over, which is
    // why each step here starts a new one.
    EXPECT_EQ(finish(records::ShotOutput::File).value(), (nlohmann::json { { "output", "file" }, { "path", nullptr } }));
    desktop->set([&](auto& answers) { answers.save_folder = folder.string(); });
    start();
    EXPECT_EQ(finish(records::ShotOutput::File).value()["path"], (folder / "Shot.png").string());
    desktop->set([](auto& answers) { answers.full = true; });
    start("window-2");
    // A failed save comes back as a value, not as an error. The picture is kept for the origin
    // window, which is notified and then collects both the error and the picture.
    auto failed = finish(records::ShotOutput::File).value();
    EXPECT_EQ(failed, (nlohmann::json { { "output", "file" }, { "window", "window-2" }, { "failed", true } }));
    EXPECT_EQ(desktop->record().notified, std::vector<std::string> { "window-2" });
    EXPECT_EQ(desktop->record().saved.size(), 3u);
    auto taken = take_screenshots(*engine, "window-2");
    ASSERT_EQ(taken["failures"].size(), 1u);
    EXPECT_EQ(taken["failures"][0]["code"], "Io");
    EXPECT_EQ(taken["unsaved"], nlohmann::json::array({ text::base64_encode(TinyPng) }));
    EXPECT_EQ(desktop->record().hidden, (std::vector<bool> { false, false, false }));
}

TEST_F(ServiceTest, InsertWaitsForTheOriginOrTheFocusedWindowOnceItClosed)
{
    start("window-2");
    overlay_shown(*engine, 1);
    EXPECT_EQ(finish(records::ShotOutput::Insert).value()["window"], "window-2");
    EXPECT_EQ(desktop->record().hidden, std::vector<bool> { false });
    start("window-3");
    engine->session.with([](auto& state) { state.focused = "window-4"; });
    // The origin has closed, so the picture goes to the focused window-4. In the next round the
    // focused window is the closed origin itself, and "main" is the last resort.
    desktop->set([](auto& answers) { answers.closed = { "window-3" }; });
    EXPECT_EQ(finish(records::ShotOutput::Insert).value()["window"], "window-4");
    start("window-5");
    engine->session.with([](auto& state) { state.focused = "window-5"; });
    desktop->set([](auto& answers) { answers.closed = { "window-5" }; });
    EXPECT_EQ(finish(records::ShotOutput::Insert).value()["window"], "main");

    EXPECT_EQ(take_screenshots(*engine, "window-3")["pictures"].size(), 0u);
    auto taken = take_screenshots(*engine, "window-2");
    EXPECT_EQ(taken["pictures"], nlohmann::json::array({ text::base64_encode(TinyPng) }));
    // Taking the pictures empties the window's list, so a second call finds none.
    EXPECT_EQ(take_screenshots(*engine, "window-2")["pictures"].size(), 0u);
    EXPECT_EQ(take_screenshots(*engine, "window-4")["pictures"].size(), 1u);
    EXPECT_EQ(take_screenshots(*engine, "main")["pictures"].size(), 1u);
}

TEST_F(ServiceTest, FramesAreServedByNameOnlyForTheCaptureUnderWay)
{
    struct Case {
        std::string name;
        bool found;
    };
    EXPECT_FALSE(lookup_shot_frame(*engine, "1-0"));
    start();
    // Each number may have one plus sign and leading zeros. The last name is 2^64 + 1, which would
    // wrap round to 1 in 64 bits and match this capture if overflow were not refused.
    for (const auto& c : std::vector<Case> { { "1-0", true }, { "+1-+0", true }, { "01-00", true }, { "1-1", false },
                                             { "2-0", false }, { "1-0x", false }, { "1-0-1", false }, { "-0", false },
                                             { "1-", false }, { "1", false }, { "++1-0", false },
                                             { "18446744073709551617-0", false } }) {
        EXPECT_EQ(lookup_shot_frame(*engine, c.name).has_value(), c.found) << c.name;
    }
    EXPECT_EQ(lookup_shot_frame(*engine, "1-0"), TinyPng);
    cancel_capture(*engine);
    EXPECT_FALSE(lookup_shot_frame(*engine, "1-0"));
}

TEST_F(ServiceTest, ShortcutRegistersOnceAndRetriesAfterAFailure)
{
    auto registered = [&](const std::string& accelerator) {
        return register_screenshot_shortcut(*engine, accelerator).value()["registered"].get<bool>();
    };
    desktop->set([](auto& answers) { answers.taken = { "Control+Alt+T" }; });
    EXPECT_TRUE(registered("Control+Alt+S"));
    EXPECT_TRUE(registered("Control+Alt+S"));
    EXPECT_EQ(desktop->record().registered, std::vector<std::string> { "Control+Alt+S" });
    EXPECT_FALSE(registered("Control+Alt+T"));
    // The old shortcut is released before the new one is tried and is not restored when that
    // fails, so none is registered now.
    EXPECT_TRUE(desktop->record().registered.empty());
    EXPECT_FALSE(registered("Control+Alt+T"));
    // Four calls leave three lines: asking again for the shortcut already held changes nothing,
    // while the failed one is tried and logged each time.
    EXPECT_EQ(std::ranges::count(log(), '\n'), 3);
    EXPECT_NE(log().find("shortcut Control+Alt+T: not registered: Control+Alt+T is taken"), std::string::npos);
    hold_screenshot_shortcut(*engine);
    EXPECT_TRUE(registered("Control+Alt+S"));
    hold_screenshot_shortcut(*engine);
    hold_screenshot_shortcut(*engine);
    EXPECT_TRUE(desktop->record().registered.empty());
    // One registration and three holds add only two lines, as holding with nothing registered is
    // silent.
    EXPECT_EQ(std::ranges::count(log(), '\n'), 5);
    // A malformed accelerator is an error, unlike a taken one, which answers registered false.
    auto invalid = register_screenshot_shortcut(*engine, "Ctrl+Alt+S");
    EXPECT_EQ(localized_key(invalid.error()), "backend.invalid");
}
