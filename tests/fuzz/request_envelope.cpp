// Request envelopes as a page may send them: any bytes as the arguments' JSON text,
// decoded as the `request` command does. Nothing may crash; every refusal is text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/argument_json.h"
#include "commands/request.h"
#include "commands/value_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = kavelu::commands::parse_arguments_json(text);
    if (!value)
        return 0;
    (void)kavelu::commands::describe_unexpected(*value);
    auto decoded = kavelu::commands::decode_request(std::move(*value));
    if (!decoded && decoded.error().empty())
        __builtin_trap();
    return 0;
}
