/*
 * Checks the choice between painting pages on the CPU and on the GPU, and the search for a render
 * node that feeds it. Both functions take their inputs as arguments, so the tests need neither a
 * graphics card nor changes to the environment.
 */
#include "platform/linux/gpu_painting.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

using namespace kavelu::platform::linux_shell;

TEST(PagePainting, OnlyASoftwareGlPaintsOnTheCpuAndAChoiceMadeBeforeStands)
{
    struct Case {
        bool render_node;
        const char* always_software;
        const char* gallium;
        const char* chosen;
        bool cpu;
    };
    // Null stands for a variable that is not set. Without a render node, or with a software driver
    // asked for, the answer is the CPU; "0" does not ask for one. A value in the chosen column
    // gives false even where the other inputs call for the CPU.
    const Case cases[] = {
        { true, nullptr, nullptr, nullptr, false },
        { false, nullptr, nullptr, nullptr, true },
        { true, "1", nullptr, nullptr, true },
        { true, "true", nullptr, nullptr, true },
        { true, "0", nullptr, nullptr, false },
        { true, nullptr, "llvmpipe", nullptr, true },
        { true, nullptr, "softpipe", nullptr, true },
        { true, nullptr, "iris", nullptr, false },
        { false, nullptr, nullptr, "0", false },
        { false, "1", nullptr, "1", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(paint_on_cpu(c.render_node, c.always_software, c.gallium, c.chosen), c.cpu)
            << c.render_node << " " << (c.always_software ? c.always_software : "-") << " " << (c.gallium ? c.gallium : "-") << " "
            << (c.chosen ? c.chosen : "-");
}

TEST(PagePainting, ARenderNodeIsFoundAmongTheDevices)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kavelu-dri-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dri = pattern;
    EXPECT_FALSE(has_render_node(dri / "missing"));
    // Plain files will do, as it is the name that counts: card0 alone is no render node,
    // renderD128 is.
    std::ofstream(dri / "card0").put('\0');
    EXPECT_FALSE(has_render_node(dri));
    std::ofstream(dri / "renderD128").put('\0');
    EXPECT_TRUE(has_render_node(dri));
    std::filesystem::remove_all(dri);
}
