// What a page sends a screenshot over outside bytes: the finished picture's base64
// and a frame name. Never a crash; whatever decodes encodes back to the same text,
// and a name is found only in its one canonical capture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "engine.h"
#include "screenshots/service.h"
#include "text/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto bytes = kavelu::text::base64_decode(text)) {
        if (kavelu::text::base64_encode(*bytes) != text)
            std::abort();
    }
    static auto engine = [] {
        auto made = std::make_shared<kavelu::Engine>();
        made->data_dir = "/nonexistent-kavelu-fuzz";
        auto& service = kavelu::screenshots::screenshot_service(*made);
        kavelu::screenshots::Capture capture;
        capture.generation = 3;
        capture.frames.resize(2);
        capture.frames[1].png = "second";
        service.capture = std::move(capture);
        return made;
    }();
    if (auto png = kavelu::screenshots::lookup_shot_frame(*engine, text)) {
        if (text.find('-') == std::string_view::npos)
            std::abort();
    }
    return 0;
}
