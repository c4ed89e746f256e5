// When the program's carets blink, against the real GTK settings WebKit reads them from.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/linux/caret_blink.h"

namespace kavelu::testing {

namespace {

using platform::linux_shell::CaretBlinkTimeout;

int period()
{
    int time = 0;
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink-time", &time, nullptr);
    return time;
}

/// The desktop's own blink period in ms.
int desktop_period = 0;

// Whether carets blink at the desktop's rate, as WebKit reads it; held still, they
// blink once in a span far longer than any sitting.
bool blinking()
{
    gboolean blinks = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blinks, nullptr);
    return blinks && period() == desktop_period;
}

// The desktop's values for the test, given back at its end.
class DesktopBlinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gdk_display_get_default())
            GTEST_SKIP() << "no display";
        g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE, "gtk-cursor-blink-timeout", 1, nullptr);
        gtk_settings_reset_property(gtk_settings_get_default(), "gtk-cursor-blink-time");
        desktop_period = period();
    }
    void TearDown() override
    {
        if (!gdk_display_get_default())
            return;
        gtk_settings_reset_property(gtk_settings_get_default(), "gtk-cursor-blink-timeout");
        gtk_settings_reset_property(gtk_settings_get_default(), "gtk-cursor-blink");
        gtk_settings_reset_property(gtk_settings_get_default(), "gtk-cursor-blink-time");
    }
};

struct ShellWindow {
    GtkWidget* window;
    GtkWidget* view;
};

ShellWindow make_window(CaretBlinkTimeout& carets)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    carets.watch(window, view);
    return { window, view };
}

}

TEST_F(DesktopBlinks, a_caret_the_page_draws_itself_holds_the_web_views_own_still_while_its_window_has_the_writer)
{
    CaretBlinkTimeout carets(nullptr);
    auto first = make_window(carets);
    auto second = make_window(carets);

    struct Step {
        std::string what;
        std::function<void()> act;
        bool blinks;
    };
    std::vector<Step> steps {
        { "a page that draws its caret, in a window the writer has not touched", [&] { carets.page_draws_caret(first.window, true); }, true },
        { "the writer clicks into that window", [&] { carets.wake(first.window); }, false },
        { "another key there", [&] { carets.wake(first.window); }, false },
        { "the writer moves to the other window", [&] { carets.wake(second.window); }, true },
        { "and back", [&] { carets.wake(first.window); }, false },
        { "the page's own caret goes (the writing view has the focus)", [&] { carets.page_draws_caret(first.window, false); }, true },
        { "it comes back", [&] { carets.page_draws_caret(first.window, true); }, false },
        { "the window closes", [&] { gtk_widget_destroy(first.window); }, true },
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(blinking(), step.blinks) << step.what;
    }
    gtk_widget_destroy(second.window);
}

TEST_F(DesktopBlinks, carets_stop_after_the_desktops_timeout_and_blink_again_at_the_writers_next_key)
{
    int stilled = 0;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    CaretBlinkTimeout carets([&] {
        stilled++;
        g_main_loop_quit(loop);
    });
    auto window = make_window(carets);
    carets.wake(window.window);
    EXPECT_TRUE(blinking());

    // A bound far past the one second, so that a broken timer fails instead of hanging.
    guint bound = g_timeout_add_seconds(30, [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    if (stilled)
        g_source_remove(bound);
    g_main_loop_unref(loop);
    EXPECT_FALSE(blinking());
    EXPECT_EQ(stilled, 1);

    carets.wake(window.window);
    EXPECT_TRUE(blinking());
    // A page that draws its caret holds the blink off until its window goes.
    carets.page_draws_caret(window.window, true);
    EXPECT_FALSE(blinking());
    gtk_widget_destroy(window.window);
    EXPECT_TRUE(blinking());
}

}
