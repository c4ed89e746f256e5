/*
 * Turns file events and document statuses into the JSON that the watch handlers answer with. A
 * missing error or message is written as null, so those keys are present in each object, while
 * `info` appears only when the status has one.
 */
#include "watches/watch_replies.h"

#include "base/error.h"
#include "base/error_json.h"
#include "documents/document_replies.h"

namespace kavelu::watches {

nlohmann::json write_change_events(const std::vector<filesystem::FileEvent>& events)
{
    auto list = nlohmann::json::array();
    for (const auto& event : events) {
        list.push_back({
            { "sequence", event.sequence },
            { "paths", event.paths },
            { "error", event.error ? nlohmann::json(*event.error) : nlohmann::json(nullptr) },
        });
    }
    return list;
}

Result<nlohmann::json> write_file_status(const conflicts::FileStatus& status)
{
    nlohmann::json object {
        { "external", status.external },
        { "state", status.state },
        { "token", status.token },
        { "message", status.message ? error_to_json(*status.message) : nlohmann::json(nullptr) },
    };
    // A failure here drops the whole object, so a caller never takes an unwritable `info` for a
    // missing one.
    if (status.info)
        object["info"] = TRY(documents::write_document_info(*status.info));
    return object;
}

}
