/*
 * Turns change lists into JSON text and back with the shared record reader and writer, converting
 * a failure in either direction through `json_error_to_invalid`.
 */
#include "database/change_json.h"

#include "records/edit_record_traits.h"

namespace kavelu::database {

Result<std::string> changes_to_json(const std::vector<Change>& changes)
{
    auto text = records::write_text(changes);
    if (!text)
        return fail(json_error_to_invalid(text.error()));
    return std::move(*text);
}

Result<std::vector<Change>> changes_from_json(std::string_view text)
{
    auto changes = records::read_text<std::vector<Change>>(text);
    if (!changes)
        return fail(json_error_to_invalid(changes.error()));
    return std::move(*changes);
}

}
