/*
 * Turns recovery records into JSON text and back through two shared templates, which convert the
 * JSON layer's failures into this program's `Invalid` errors.
 */
#include "database/recovery_record.h"

namespace kavelu::database {

template<typename T>
static Result<std::string> write_record(const T& value)
{
    auto text = records::write_text(value);
    if (!text)
        return fail(json_error_to_invalid(text.error()));
    return std::move(*text);
}

// T appears only in the return type, so callers must name it; it selects the RecordTraits whose
// fields are required or defaulted.
template<typename T>
static Result<T> read_record(std::string_view text)
{
    auto value = records::read_text<T>(text);
    if (!value)
        return fail(json_error_to_invalid(value.error()));
    return std::move(*value);
}

Result<std::string> recovery_to_json(const Recovery& recovery) { return write_record(recovery); }
Result<Recovery> recovery_from_json(std::string_view text) { return read_record<Recovery>(text); }
Result<std::string> recovery_authorship_to_json(const RecoveryAuthorship& authorship) { return write_record(authorship); }
Result<RecoveryAuthorship> recovery_authorship_from_json(std::string_view text) { return read_record<RecoveryAuthorship>(text); }

}
