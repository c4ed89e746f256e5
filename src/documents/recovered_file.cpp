/*
 * Switches a recovered document between having no path, with its former file kept in
 * `recovered_from`, and being that file's document, so that a failed save can be undone.
 */
#include "documents/recovered_file.h"

namespace kavelu::filesystem {

std::optional<std::string> disk_path(const Document& document)
{
    if (document.path)
        return document.path;
    if (document.recovered_from)
        return document.recovered_from->path;
    return std::nullopt;
}

std::optional<RecoveredFile> attach_recovered_file(Document& document)
{
    if (document.path || !document.recovered_from)
        return std::nullopt;
    // Moving the value out leaves the optional engaged, so it is reset by hand; a second attach
    // then finds nothing.
    RecoveredFile recovered = std::move(*document.recovered_from);
    document.recovered_from.reset();
    document.path = recovered.path;
    document.digest = recovered.digest;
    document.stamp.reset();
    document.mismatch_stamp.reset();
    document.missing = false;
    return recovered;
}

void detach_recovered_file(Document& document, RecoveredFile recovered)
{
    document.path.reset();
    document.digest.reset();
    document.stamp.reset();
    document.mismatch_stamp.reset();
    document.missing = false;
    document.recovered_from = std::move(recovered);
}

}
