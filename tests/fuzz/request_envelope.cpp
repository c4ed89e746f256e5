// Request envelopes as a page may send them: any bytes as the arguments' JSON text,
// decoded as the `request` command does. Nothing may crash; every refusal is text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "requests/argument_json.h"
#include "requests/request.h"
#include "requests/value_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = kavelu::requests::parse_arguments_json(text);
    if (!value)
        return 0;
    (void)kavelu::requests::describe_unexpected(*value);
    auto decoded = kavelu::requests::decode_request(std::move(*value));
    if (!decoded && decoded.error().empty())
        __builtin_trap();
    return 0;
}
