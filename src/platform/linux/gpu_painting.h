#pragma once

#include <filesystem>

namespace kavelu::platform::linux_shell {

/// Whether `dri` (the folder of the kernel's DRM devices) offers a GPU render node.
bool has_render_node(const std::filesystem::path& dri);

/// Whether web pages should be painted on the CPU: when the machine's GL is software
/// (no render node, or Mesa told to rasterize in software), unless the environment
/// already chose (`chosen`, the value of WebKit's own variable, or null).
bool paint_on_cpu(bool render_node, const char* always_software, const char* gallium_driver, const char* chosen);

/// Where GL is software (Mesa's llvmpipe), WebKit's GPU painter runs on several GL
/// contexts that share textures, and llvmpipe looks into another context's pending
/// drawing without a lock: the web process dies now and then in the rasterizer. The
/// CPU painter leaves one GL context, the compositor's; idle and typing cost the same.
/// With a GPU nothing changes. Sets WebKit's variable before any web process starts;
/// call before any thread does.
void choose_page_painting();

}
