// The request decoder over outside bytes: never a crash; a decoded edit's ranges are
// judged against a small text with emoji, and what passes applies without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "documents/document_edits.h"
#include "documents/payloads.h"
#include "requests/request.h"
#include "text/rope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded())
        return 0;
    auto request = kavelu::requests::decode_request(std::move(value));
    if (!request)
        return 0;
    using kavelu::requests::RequestKind;
    kavelu::text::Rope text("a\xF0\x9F\x98\x80" "b\r\nc\xE2\x80\xA8" "d");
    if (request->kind == RequestKind::Edit) {
        auto edit = kavelu::read_payload<kavelu::documents::EditRequest>(request->payload);
        if (!edit)
            std::abort(); // the decoder accepted it, so its reader must too
        if (kavelu::filesystem::apply_changes(text, edit->changes)) {
            if (!kavelu::text::is_valid_utf8(text.to_string()))
                std::abort();
        }
        if (edit->authorship)
            (void)kavelu::filesystem::sanitize_spans(text, *edit->authorship);
    } else if (request->kind == RequestKind::Chunk) {
        auto chunk = kavelu::read_payload<kavelu::documents::ChunkRequest>(request->payload);
        if (!chunk)
            std::abort();
        auto slice = kavelu::filesystem::read_chunk(text, 0, chunk->from, chunk->length);
        if (slice.from > slice.to || slice.to > slice.total || !kavelu::text::is_valid_utf8(slice.text))
            std::abort();
    }
    return 0;
}
