// The clipboard's picture as another program offers it (xclip serving a PNG on the
// X display), read through GTK and stored by the paste job: the stored PNG has the
// very pixels of the offered one, as ImageMagick compares them. And a PNG this program
// offers: decoded while the main loop runs on, then pasted by xclip byte for byte.
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "assets/clipboard_image.h"
#include "assets/png_reader.h"
#include "assets/png_writer.h"
#include "documents/support/session.h"
#include "platform/linux/clipboard_picture.h"
#include "platform/support/main_loop.h"
#include "support/helper_process.h"
#include "support/scratch.h"

namespace kavelu::testing {

namespace {

// xclip in the foreground owns the clipboard until it is stopped.
class ClipboardOwner {
public:
    ClipboardOwner(const std::string& type, const std::filesystem::path& file)
    {
        m_pid = start_helper({ "xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", file.string() });
    }
    ~ClipboardOwner() { stop_helper(m_pid); }
    // Waits until the offer can be seen on the display.
    bool offers(const std::string& type) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (run_command("xclip -selection clipboard -t TARGETS -o 2>/dev/null").find(type) != std::string::npos)
                return true;
            ::usleep(20000);
        }
        return false;
    }

private:
    pid_t m_pid = -1;
};

std::optional<platform::ClipboardPicture> read_picture()
{
    bool done = false;
    std::optional<platform::ClipboardPicture> picture;
    platform::read_clipboard_picture([&](std::optional<platform::ClipboardPicture> read) {
        picture = std::move(read);
        done = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    return picture;
}

}

class ClipboardPicture : public DocumentSession {
protected:
    void SetUp() override
    {
        DocumentSession::SetUp();
        if (!gdk_display_get_default())
            GTEST_SKIP() << "no X display";
        if (run_command("command -v xclip").empty() || run_command("command -v compare").empty())
            GTEST_SKIP() << "xclip or ImageMagick is missing";
    }
};

TEST_F(ClipboardPicture, AnOfferedPngIsStoredWithItsPixels)
{
    auto offered = files / "pic.png";
    // Colour and transparency that vary over the picture, a fully transparent corner included.
    run_command("convert -size 13x7 gradient:red-blue \\( -size 13x7 gradient:white-black \\) -alpha off "
                "-compose CopyOpacity -composite PNG32:'" + offered.string() + "'");
    ASSERT_TRUE(std::filesystem::exists(offered));
    std::string id = ask({ { "type", "open" }, { "path", write_file("notes.md", "") } })["id"];
    {
        ClipboardOwner owner("image/png", offered);
        ASSERT_TRUE(owner.offers("image/png"));
        auto picture = read_picture();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 13u);
        EXPECT_EQ(picture->height, 7u);
        auto stored = assets::paste_clipboard_image(*engine, id, picture->width, picture->height, picture->rgba);
        ASSERT_TRUE(stored) << display_error(stored.error());
        EXPECT_EQ((*stored)["src"], "assets/截图.png");
    }
    auto difference = run_command("compare -metric AE '" + offered.string() + "' '" + (files / "assets" / "截图.png").string()
                                  + "' null: 2>&1");
    EXPECT_EQ(difference, "0");
}

TEST_F(ClipboardPicture, AnOfferedPngIsDecodedWhileTheMainLoopRunsAndAnswersTruthfully)
{
    auto png_of = [](std::uint32_t side, char shade) {
        return assets::encode_rgba_png(side, side, std::string(std::size_t(side) * side * 4, shade), assets::RowFilter::Sub).value();
    };
    // "ok", or the refusal's kind and message.
    std::vector<std::string> answers;
    auto offer = [&](std::string png) {
        platform::offer_clipboard_png(std::move(png), [&](Result<void> written) {
            if (written)
                return answers.push_back("ok");
            bool invalid = written.error().kind() == ErrorKind::Invalid;
            answers.push_back((invalid ? "Invalid: " : "Io: ") + written.error().text());
        });
    };
    auto wait_for_answers = [&](std::size_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (answers.size() < count && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, FALSE);
    };
    auto pasted = [&] {
        auto out = files / "pasted.png";
        beside_main_loop([&] { return run_command("xclip -selection clipboard -t image/png -o > '" + out.string() + "'"); });
        return read_file(out.string());
    };

    // The decode waits until the main loop has run a callback queued after the offer:
    // it can only be let go when the main loop is not the one decoding.
    std::atomic<bool> main_loop_ran { false };
    std::atomic<bool> let_go { false };
    platform::set_clipboard_decode_hook([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!main_loop_ran && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        let_go = bool(main_loop_ran);
    });
    auto first = png_of(300, '\x40');
    offer(first);
    EXPECT_TRUE(answers.empty());
    g_idle_add(+[](gpointer flag) {
        static_cast<std::atomic<bool>*>(flag)->store(true);
        return G_SOURCE_REMOVE;
    }, &main_loop_ran);
    wait_for_answers(1);
    platform::set_clipboard_decode_hook({});
    EXPECT_TRUE(let_go);
    ASSERT_EQ(answers, std::vector<std::string> { "ok" });
    EXPECT_EQ(pasted(), first);

    // Asked one after the other, a large picture and a small one reach the clipboard
    // in that order; a PNG whose pixels do not decode, and a JPEG, are the decoder's
    // refusals and leave it be.
    auto large = png_of(1500, '\x20');
    auto small = png_of(2, '\x7f');
    offer(large);
    offer(small);
    offer(small.substr(0, 40));
    offer(std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10) + std::string(100, '\0'));
    wait_for_answers(5);
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[1], "ok");
    EXPECT_EQ(answers[2], "ok");
    EXPECT_EQ(answers[3], "Invalid: " + assets::decode_png_rgba(small.substr(0, 40)).error().text());
    EXPECT_EQ(answers[4], "Invalid: invalid signature");
    EXPECT_EQ(pasted(), small);
    // Let go of the clipboard: another test's query of it must not wait on this
    // program, whose main loop does not run then.
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    pump_main_loop(std::chrono::milliseconds(50));
}

TEST_F(ClipboardPicture, TextOnTheClipboardIsNoPicture)
{
    auto text = files / "words.txt";
    write_file("words.txt", "only words");
    ClipboardOwner owner("UTF8_STRING", text);
    ASSERT_TRUE(owner.offers("UTF8_STRING"));
    EXPECT_FALSE(read_picture());
}

}
