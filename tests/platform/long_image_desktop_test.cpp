// Long images drawn by the real web engine off screen: a capture page with the writer's
// raw HTML stays inert (no script, no load from a loopback server, no refresh), a long
// page stitched from bands has every row once, and the request tool with `--desktop`
// draws and saves a real document's pages at their sizes, read back by `identify`.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "conversion/page_capture.h"
#include "platform/linux/offscreen_capture.h"
#include "platform/support/main_loop.h"
#include "publish/long_image.h"
#include "support/scratch.h"
#include "webui/capture_pages.h"

namespace kavelu::testing {

namespace {

// A web server on 127.0.0.1 that counts the connections made to it and answers none.
class CountingServer {
public:
    // The port is left at zero, so the system picks a free one, and getsockname reads back which.
    // The thread starts last, when the socket is listening.
    CountingServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                // Waiting at most 50 ms at a time lets the thread notice the stop flag; a bare
                // accept would block for good when nobody connects, which is the outcome the test
                // hopes for.
                pollfd waiting { m_socket, POLLIN, 0 };
                if (::poll(&waiting, 1, 50) > 0) {
                    int client = ::accept(m_socket, nullptr, nullptr);
                    if (client >= 0) {
                        ++m_connections;
                        ::close(client);
                    }
                }
            }
        });
    }
    // The thread is joined before the socket is closed, so it never polls a descriptor that is
    // gone.
    ~CountingServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    int port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    int m_socket { -1 };
    int m_port { 0 };
    // The flag and the counter are shared between the test's thread and the server's, hence
    // atomic.
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_connections { 0 };
    std::thread m_thread;
};

// Rows follow each other without padding, four bytes a pixel: in a picture 1080 wide, x 540 and y
// 2 start at byte (2 * 1080 + 540) * 4 = 10800. The casts keep 255 from turning negative where
// char is signed. The caller keeps x and y inside the picture.
std::array<unsigned char, 4> pixel_at(const assets::RgbaPicture& picture, std::uint32_t x, std::uint32_t y)
{
    const char* p = picture.rgba.data() + (std::size_t(y) * picture.width + x) * 4;
    return { (unsigned char)p[0], (unsigned char)p[1], (unsigned char)p[2], (unsigned char)p[3] };
}

class LongImageDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no X display";
        // Set before the first page exists, because the engine takes it from the environment when
        // it starts its processes. Runs by other users keep the sandbox.
        if (::geteuid() == 0)
            ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
        // Requests for the pages' own scheme are answered on the spot from the capture pages this
        // program holds, with no server involved.
        pages = std::make_shared<platform::OffscreenPages>(
            [](const platform::SchemeRequest& request, platform::SchemeResponder respond) {
                respond(webui::serve_capture_page(request));
            });
        capturer = std::make_shared<platform::DesktopPageCapturer>(pages);
    }
    // Runs after a skipped SetUp too, where both pointers are null and there is no display to
    // pump. The capturer was given the pages, so it lets go of them first; the loop then gets a
    // moment to finish the engine's clean-up. No capture page may be left registered after a test.
    void TearDown() override
    {
        capturer.reset();
        pages.reset();
        if (gdk_display_get_default())
            pump_main_loop(std::chrono::milliseconds(50));
        EXPECT_EQ(webui::capture_page_count(), 0u);
    }

    // The capture waits for its result while the main loop keeps turning beside it; the web engine
    // needs that loop to load and draw the page.
    Result<conversion::CapturedPage> capture(const std::string& html, std::uint32_t width, float scale)
    {
        return beside_main_loop([&] { return conversion::capture_page_png(*capturer, html, width, scale); });
    }

    std::shared_ptr<platform::OffscreenPages> pages;
    std::shared_ptr<platform::DesktopPageCapturer> capturer;
};

// Each fragment is captured twice with a pause between. A script, a load or a refresh would show
// as a changed height, a changed colour, different blocks or a connection to the server.
TEST_F(LongImageDesktop, RawArticleHtmlRunsNoScriptLoadsNothingAndDoesNotNavigate)
{
    CountingServer server;
    std::string far = "http://127.0.0.1:" + std::to_string(server.port());
    publish::Article article;
    article.lang = "en";
    // Gives a known starting point: a white page with one paragraph 100 pixels high. The hostile
    // fragments try for red and for heights of 3000 or 5000 pixels, far from it.
    article.css = "body{background:#fff}p{margin:0;height:100px}";
    struct Case {
        const char* name;
        std::string html;
    } cases[] = {
        { "script", "<p>a</p><script>document.body.style.background='red';document.body.style.height='5000px'</script>" },
        { "picture", "<p>a</p><img src=\"" + far + "/x.png\" width=\"20\" height=\"20\">" },
        { "style loads", "<p style=\"background:url(" + far + "/b.png)\">a</p><link rel=\"stylesheet\" href=\"" + far + "/s.css\">" },
        { "frame", "<p>a</p><iframe src=\"" + far + "/f\"></iframe>" },
        { "refresh to data", "<p>a</p><meta http-equiv=\"refresh\" content=\"0;url=data:text/html,<body style='background:red;height:3000px'>\">" },
        { "refresh to itself", "<p>a</p><meta http-equiv=\"refresh\" content=\"0\">" },
        { "refresh to the server", "<p>a</p><meta http-equiv=\"refresh\" content=\"0;url=" + far + "/r\">" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = publish::long_image_page_html(article, c.html, "");
        auto first = capture(page, 360, 1);
        ASSERT_TRUE(first) << display_error(first.error());
        // Time for a delayed refresh or load to take place before the second look.
        pump_main_loop(std::chrono::milliseconds(400));
        auto second = capture(page, 360, 1);
        ASSERT_TRUE(second) << display_error(second.error());
        for (const auto* shot : { &*first, &*second }) {
            // Well above the single paragraph with its surroundings and well below the heights the
            // fragments ask for.
            EXPECT_LT(shot->height, 1000u) << "the page changed";
            // The point lies inside the first paragraph, where a red background would show.
            EXPECT_EQ(pixel_at(shot->image, 100, 50), (std::array<unsigned char, 4> { 255, 255, 255, 255 }));
        }
        EXPECT_EQ(first->blocks, second->blocks);
    }
    // One server serves all the cases, so a late connection from the last of them gets its chance
    // to be counted before the check.
    pump_main_loop(std::chrono::milliseconds(200));
    EXPECT_EQ(server.connections(), 0);
}

// Block i must fill rows 300 * i to 300 * i + 299. A row lost or doubled where two bands meet
// moves all the rows below it, so the next change of colour comes at the wrong place.
TEST_F(LongImageDesktop, BandsOfALongPageHoldEveryRowOnce)
{
    // 200 blocks of 100 CSS pixels, each its own colour: 20,000 CSS pixels, 60,000 rows at scale 3.
    auto colour = [](int i) { return std::array<unsigned char, 4> { (unsigned char)i, (unsigned char)(255 - i), (unsigned char)(i * 7 % 256), 255 }; };
    // Without margins the first block starts at row 0, which the row arithmetic below relies on.
    std::string html = "<!doctype html><html><head><style>html,body{margin:0}div{height:100px}</style></head><body><article>";
    for (int i = 0; i < 200; ++i) {
        auto c = colour(i);
        html += "<div style=\"background:rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")\"></div>";
    }
    html += "</article></body></html>";
    auto page = capture(html, 360, 3);
    ASSERT_TRUE(page) << display_error(page.error());
    // 360 CSS pixels at scale 3.
    ASSERT_EQ(page->image.width, 1080u);
    ASSERT_EQ(page->image.height, 60000u);
    ASSERT_EQ(page->blocks.size(), 200u);
    std::uint32_t wrong = 0;
    std::uint32_t first_wrong = 0;
    for (std::uint32_t y = 0; y < page->image.height; ++y) {
        // 100 CSS pixels at scale 3 are 300 rows, so row 299 belongs to block 0, row 300 to block
        // 1 and the last row, 59999, to block 199. Red equals the block's number, so no two blocks
        // share a colour.
        if (pixel_at(page->image, 540, y) != colour(int(y / 300))) {
            // Counts the misses and remembers the first, instead of reporting up to 60,000
            // failures one by one.
            if (!wrong++)
                first_wrong = y;
        }
    }
    EXPECT_EQ(wrong, 0u) << "first wrong row " << first_wrong;
}

// The request tool under this display: one request line in, one reply line out.
class RequestTool {
public:
    // The pipes are close-on-exec, but the copies dup2 makes are not: the tool keeps just its
    // standard input and output. If it also inherited the writing end of its own input, it would
    // never see that input end.
    explicit RequestTool(const std::filesystem::path& data)
    {
        int in[2];
        int out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        m_child = ::fork();
        if (m_child == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            std::string tool = std::string(KAVELU_TEST_BIN) + "/kavelu-request";
            ::execl(tool.c_str(), tool.c_str(), "--desktop", data.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The parent keeps the writing end of the tool's input and the reading end of its output.
        // With its copy of the other output end closed, a tool that dies reads as end of file
        // instead of a wait without end.
        m_in = in[1];
        m_out = ::fdopen(out[0], "r");
    }
    // Closing the input comes first, as its end tells the tool to leave; waiting before that would
    // block for ever. The tool must then exit by itself with status 0.
    ~RequestTool()
    {
        ::close(m_in);
        int status = 0;
        ::waitpid(m_child, &status, 0);
        std::fclose(m_out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Requests and replies alternate, one line each; dump escapes newlines inside strings, so a
    // request cannot break into two.
    nlohmann::json ask(const nlohmann::json& request)
    {
        std::string line = nlohmann::json({ { "window", "main" }, { "request", request } }).dump() + "\n";
        EXPECT_EQ(::write(m_in, line.data(), line.size()), ssize_t(line.size()));
        std::string reply;
        int c;
        while ((c = std::fgetc(m_out)) != EOF && c != '\n')
            reply += char(c);
        // Parsing without exceptions: a reply that is cut short or no JSON gives a discarded
        // value, in which the caller's contains finds nothing.
        return nlohmann::json::parse(reply, nullptr, false);
    }

private:
    pid_t m_child { -1 };
    int m_in { -1 };
    FILE* m_out { nullptr };
};

TEST_F(LongImageDesktop, TheRequestToolDrawsAndSavesPagesOfTheirSizes)
{
    auto root = make_temporary_folder("kavelu-long-tool");
    std::string markdown = "# Trip notes\n\n";
    // Enough text to run past one page at each of the fixed ratios.
    for (int i = 0; i < 40; ++i)
        markdown += "## Day " + std::to_string(i) + "\n\nWe walked along the river and talked about the mountains we had seen.\n\n";
    std::ofstream(root / "Trip notes.md") << markdown;
    std::filesystem::create_directories(root / "out");
    RequestTool tool(root / "data");
    auto opened = tool.ask({ { "type", "open" }, { "path", (root / "Trip notes.md").string() } });
    ASSERT_TRUE(opened.contains("id")) << opened;
    std::string id = opened["id"];
    std::uint64_t revision = opened.value("revision", 0);
    // The height follows from width and ratio, rounded: 1080 * 4 / 3 = 1440, 750 * 16 / 9 = 1333,
    // 1080 / 2.35 = 460. Zero marks the whole article on one page, whose height is not known
    // beforehand.
    struct Case {
        const char* ratio;
        int width;
        int scale;
        int height;
    } cases[] = { { "3:4", 1080, 3, 1440 }, { "9:16", 750, 2, 1333 }, { "2.35:1", 1080, 3, 460 }, { "whole", 1080, 3, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        nlohmann::json request = { { "id", id }, { "revision", revision }, { "preset", "long-image" },
                                   { "long", { { "ratio", c.ratio }, { "width", c.width }, { "scale", c.scale }, { "pageNumbers", true } } } };
        // The same request is drawn and then saved, with just the type changed and a folder added,
        // so the two replies can be compared page by page.
        request["type"] = "publishLongImage";
        auto drawn = tool.ask(request);
        ASSERT_TRUE(drawn.contains("pages")) << drawn.dump().substr(0, 400);
        request["type"] = "publishLongImageSave";
        request["folder"] = (root / "out").string();
        auto saved = tool.ask(request);
        ASSERT_TRUE(saved.contains("paths")) << saved;
        ASSERT_EQ(saved["paths"].size(), drawn["pages"].size());
        for (std::size_t k = 0; k < saved["paths"].size(); ++k) {
            // The size is read from the saved file by another program, not taken from the tool's
            // reply.
            std::string size = run_command("identify -format '%w %h' '" + saved["paths"][k].get<std::string>() + "'");
            std::string wanted = std::to_string(c.width) + " " + std::to_string(drawn["pages"][k]["height"].get<int>());
            EXPECT_EQ(size, wanted);
            if (c.height)
                EXPECT_EQ(drawn["pages"][k]["height"], c.height);
        }
        if (!c.height) {
            ASSERT_EQ(saved["paths"].size(), 1u);
            int height = drawn["pages"][0]["height"];
            // Two margins of 96 pixels around the whole article, drawn at scale 3.
            EXPECT_GT(height, 192 + 3000);
            // The article's height is a whole number of CSS pixels, each drawn as three rows: a
            // picture 4692 high leaves 4500, which is 1500 CSS pixels.
            EXPECT_EQ((height - 192) % 3, 0);
        } else {
            EXPECT_GE(saved["paths"].size(), 2u);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

}

}
