/*
 * Decides from the DRM folder and three environment variables whether WebKit should paint pages on
 * the CPU, and sets WebKit's variable if so.
 */
#include "platform/linux/gpu_painting.h"

#include <cstdlib>
#include <string_view>

namespace kavelu::platform::linux_shell {

namespace {

constexpr const char* CpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

bool set_true(const char* value)
{
    if (!value)
        return false;
    std::string_view text(value);
    return text == "1" || text == "true" || text == "TRUE" || text == "yes";
}

}

bool has_render_node(const std::filesystem::path& dri)
{
    // With an error_code nothing is thrown for a missing or unreadable folder: the loop ends and
    // the answer is no render node.
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

bool paint_on_cpu(bool render_node, const char* always_software, const char* gallium_driver, const char* chosen)
{
    // Any value counts as a choice, even "0" or an empty one, and leaves the variable as it
    // stands.
    if (chosen)
        return false;
    if (set_true(always_software))
        return true;
    if (gallium_driver) {
        std::string_view driver(gallium_driver);
        if (driver == "llvmpipe" || driver == "softpipe")
            return true;
    }
    return !render_node;
}

void choose_page_painting()
{
    if (paint_on_cpu(has_render_node("/dev/dri"), std::getenv("LIBGL_ALWAYS_SOFTWARE"), std::getenv("GALLIUM_DRIVER"), std::getenv(CpuRendering)))
        setenv(CpuRendering, "1", 0);
}

}
