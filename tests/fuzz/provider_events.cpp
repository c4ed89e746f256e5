// The providers' event readers over outside text: never a crash, and text handed back
// for the answer is UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/providers/chat.h"
#include "ai/providers/error_body.h"
#include "ai/providers/gemini.h"
#include "ai/providers/messages.h"
#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto parse : { kavelu::ai::parse_chat_event, kavelu::ai::parse_anthropic_event, kavelu::ai::parse_gemini_event }) {
        if (auto event = parse(text); event && !kavelu::text::is_valid_utf8(event->text))
            std::abort();
    }
    (void)kavelu::ai::parse_ai_error_body(text);
    return 0;
}
