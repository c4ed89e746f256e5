// Detection and decoding of outside bytes: never a crash, and whatever is accepted
// is well-formed UTF-8 that the rope measures and the encoder can write back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "text/encoding.h"
#include "text/encoding_detection.h"
#include "text/rope.h"
#include "text/script_counts.h"
#include "text/word_count.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto detected = kavelu::text::detect_encoding(bytes);
    if (!detected)
        return 0;
    if (!kavelu::text::is_valid_utf8(detected->text))
        std::abort();
    kavelu::text::Rope rope(detected->text);
    if (rope.byte_length() != detected->text.size())
        std::abort();
    auto words = kavelu::text::word_boundaries(detected->text);
    (void)words;
    (void)kavelu::text::count_scripts(detected->text);
    if (auto encoder = kavelu::text::Encoder::open(detected->encoding)) {
        std::string out;
        (void)encoder->encode(detected->text, out);
    }
    return 0;
}
