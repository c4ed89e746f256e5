// The event framer over outside bytes: never a crash, every event handed on is UTF-8,
// and cutting the body anywhere frames it exactly as in one piece.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ai/run.h"
#include "base/utf8.h"

namespace {

struct Framed {
    std::vector<std::string> events;
    bool failed = false;
};

Framed frame(std::string_view body, std::size_t step)
{
    Framed out;
    kavelu::ai::EventFramer framer([&](std::string_view data) -> kavelu::Result<void> {
        if (!kavelu::text::is_valid_utf8(data))
            std::abort();
        out.events.emplace_back(data);
        return {};
    });
    for (std::size_t at = 0; at < body.size(); at += step) {
        if (!framer.feed(body.substr(at, step))) {
            out.failed = true;
            break;
        }
    }
    return out;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::size_t step = data[0] % 7 + 1;
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto whole = frame(body, body.size() + 1);
    auto cut = frame(body, step);
    if (whole.failed != cut.failed || whole.events != cut.events)
        std::abort();
    return 0;
}
