// The statistics' two files as another program or a damaged disk may leave them: the
// state record and the install identifier. The first byte picks the reader. A state
// that reads back is written and read again to the same record; an identifier that
// is accepted has exactly the form the program writes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "telemetry/state.h"

using namespace kavelu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::string_view const rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        auto state = telemetry::parse_telemetry_state(rest);
        if (state && telemetry::parse_telemetry_state(telemetry::telemetry_state_json(*state)) != state)
            std::abort();
        return 0;
    }
    if (telemetry::is_install_id_text(rest)) {
        for (char c : rest) {
            if (c != '-' && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                std::abort();
        }
        if (rest.size() != 36)
            std::abort();
    }
    return 0;
}
