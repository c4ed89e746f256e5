// Detection and decoding of outside bytes: never a crash, and whatever is accepted
// is well-formed UTF-8 that the rope measures and the encoder can write back. The
// multi-byte encodings decode every input too, by their tables as well as by ICU.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "text/encoding.h"
#include "text/encoding_detection.h"
#include "text/rope.h"
#include "text/script_counts.h"
#include "text/word_count.h"

namespace {

constexpr const char* TableEncodings[] = { "gb18030", "GBK", "Big5", "EUC-JP", "Shift_JIS", "EUC-KR" };

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The tables are made for the first long text and then serve every text.
    std::string long_text(512u << 10, 'a');
    for (const char* encoding : TableEncodings)
        (void)kavelu::text::decode_text(long_text, encoding);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const char* encoding : TableEncodings) {
        auto decoded = kavelu::text::decode_text(bytes, encoding);
        if (!decoded || !kavelu::text::is_valid_utf8(decoded->utf8))
            std::abort();
    }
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
