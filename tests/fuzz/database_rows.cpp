// Stored rows read back from a database file that may be damaged or foreign: a
// history blob (a zstd frame with its claimed size) and the JSON texts of the
// recovery journal and the authorship columns. The first byte picks the reader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "database/blob_access.h"
#include "database/change_json.h"
#include "database/recovery_record.h"
#include "database/span_json.h"

using namespace kavelu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::string_view const rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0: {
        if (rest.size() < 4)
            return 0;
        std::uint32_t claimed = 0;
        std::memcpy(&claimed, rest.data(), 4);
        (void)history::decode_blob_text(rest.substr(4), static_cast<std::int64_t>(claimed) - 16);
        break;
    }
    case 1: {
        // A stored frame always gives back exactly the text it was made from.
        auto frame = history::compress_text(rest);
        if (!frame)
            std::abort();
        auto text = history::decode_blob_text(*frame, static_cast<std::int64_t>(rest.size()));
        if (text ? *text != rest : text.error().kind() != ErrorKind::Invalid)
            std::abort();
        break;
    }
    case 2:
        (void)database::recovery_from_json(rest);
        break;
    case 3:
        if (auto spans = database::spans_from_json(rest); spans && !spans->empty()) {
            if (database::spans_from_json(database::spans_to_json(*spans)) != spans)
                std::abort();
        }
        break;
    default:
        (void)database::changes_from_json(rest);
        (void)database::recovery_authorship_from_json(rest);
        break;
    }
    return 0;
}
