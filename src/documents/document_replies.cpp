/*
 * Turns the document handlers' results into the JSON objects and arrays sent as replies. Paths go
 * through one helper that can refuse them, so the writers that carry a path can fail.
 */
#include "documents/document_replies.h"

#include "base/path_json.h"

namespace kavelu::documents {

namespace {

// A document without a file gets an explicit null, so the key is still present in the reply.
Result<nlohmann::json> write_path(const std::optional<std::string>& path)
{
    if (!path)
        return nlohmann::json(nullptr);
    return write_path_json(*path);
}

}

Result<nlohmann::json> write_document_info(const filesystem::DocumentInfo& info)
{
    // Only the check matters here and the value is dropped: a path that cannot be written fails
    // the reply before the whole object is built.
    TRY(write_path(info.path));
    return nlohmann::json(filesystem::document_info_to_json(info));
}

Result<nlohmann::json> write_chunk(const filesystem::Chunk& chunk)
{
    return nlohmann::json {
        { "text", chunk.text },
        { "from", chunk.from },
        { "to", chunk.to },
        { "total", chunk.total },
        { "startLine", chunk.start_line },
        { "revision", chunk.revision },
    };
}

Result<nlohmann::json> write_authorship(const filesystem::AuthorshipReply& reply)
{
    // Starts as an array, so a reply without spans carries [] and not null.
    auto ranges = nlohmann::json::array();
    for (const auto& span : reply.ranges)
        ranges.push_back({ { "from", span.from }, { "to", span.to }, { "at", span.at } });
    return nlohmann::json { { "cleared", reply.cleared }, { "ranges", std::move(ranges) } };
}

Result<nlohmann::json> write_recoveries(const std::vector<database::Recovery>& recoveries)
{
    auto list = nlohmann::json::array();
    for (const auto& recovery : recoveries) {
        // One path that cannot be written fails the whole list, not just its own entry.
        auto path = TRY(write_path(recovery.path));
        list.push_back({
            { "id", recovery.id },
            { "path", std::move(path) },
            { "name", recovery.name },
            { "bom", recovery.bom },
            { "eol", recovery.eol },
            { "kind", recovery.kind == database::DocumentKind::Text ? "text" : "markdown" },
            { "encoding", recovery.encoding },
            { "edited", recovery.edited ? nlohmann::json(*recovery.edited) : nlohmann::json(nullptr) },
        });
    }
    return list;
}

}
