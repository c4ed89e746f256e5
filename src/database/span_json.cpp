/*
 * Converts span lists to and from JSON text with the shared record reader and writer, turning a
 * failed read into an engine error.
 */
#include "database/span_json.h"

#include "records/edit_record_traits.h"

namespace kavelu::database {

std::string spans_to_json(const std::vector<Span>& spans)
{
    // Plain integers always write.
    return records::write_text(spans).value_or("[]");
}

Result<std::vector<Span>> spans_from_json(std::string_view text)
{
    auto spans = records::read_text<std::vector<Span>>(text);
    if (!spans)
        return fail(json_error_to_invalid(spans.error()));
    return std::move(*spans);
}

}
