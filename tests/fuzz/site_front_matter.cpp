// A document's front matter as the static-site post reads and rewrites it, over
// outside bytes: never a crash; the rewritten block reads back as a block with the
// same delimiter and the post's date, and a title becomes a quoted scalar without a
// raw control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "publish/site.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto split = kavelu::publish::split_front_matter(text);
    if (split.body.size() > text.size())
        std::abort();
    std::string title = kavelu::text::utf8_lossy(text.substr(0, 64));
    std::string written = kavelu::publish::write_front_matter(split.block, title, "2024-05-01", true);
    if (!written.ends_with('\n'))
        std::abort();
    auto again = kavelu::publish::split_front_matter(written);
    if (!again.block || !again.body.empty())
        std::abort();
    if (split.block && again.block->delimiter != split.block->delimiter)
        std::abort();
    std::string date = again.block->delimiter == "+++" ? "date = 2024-05-01" : "date: 2024-05-01";
    bool dated = false;
    for (const auto& line : again.block->lines)
        dated = dated || line == date;
    if (!dated)
        std::abort();
    std::string quoted = kavelu::publish::quoted_front_matter_text(title);
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        auto byte = static_cast<unsigned char>(quoted[i]);
        bool c1 = byte == 0xC2 && i + 1 < quoted.size() && static_cast<unsigned char>(quoted[i + 1]) <= 0x9F &&
                  static_cast<unsigned char>(quoted[i + 1]) >= 0x80;
        if (byte < 0x20 || byte == 0x7F || c1)
            std::abort();
    }
    return 0;
}
