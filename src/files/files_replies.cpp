/*
 * Turns the results of moves, folder listings and trash operations into JSON replies. Each writer
 * passes its paths through write_path_json and returns the first error it meets, so a reply is
 * never partial.
 */
#include "files/files_replies.h"

#include "base/error_json.h"
#include "base/path_json.h"

namespace kavelu::files {

Result<nlohmann::json> write_moved(const filesystem::Moved& moved)
{
    auto path = TRY(write_path_json(moved.path));
    // Stays null when the move replaced nothing, so the key is present either way.
    nlohmann::json replaced = nullptr;
    if (moved.replaced)
        replaced = TRY(write_path_json(*moved.replaced));
    return nlohmann::json { { "path", std::move(path) }, { "replaced", std::move(replaced) }, { "broken", moved.broken } };
}

Result<nlohmann::json> write_directory_page(const filesystem::DirectoryPage& page)
{
    auto entries = nlohmann::json::array();
    for (const auto& entry : page.entries) {
        auto path = TRY(write_path_json(entry.path));
        entries.push_back({ { "name", entry.name }, { "path", std::move(path) }, { "directory", entry.directory } });
    }
    return nlohmann::json {
        { "entries", std::move(entries) },
        { "next", page.next ? nlohmann::json(*page.next) : nlohmann::json(nullptr) },
    };
}

Result<nlohmann::json> write_trash_failures(const std::vector<filesystem::TrashFailure>& failures)
{
    // Without failures the reply is an empty array, not null.
    auto list = nlohmann::json::array();
    for (const auto& failure : failures) {
        auto path = TRY(write_path_json(failure.path));
        list.push_back({ { "error", error_to_json(failure.error) }, { "path", std::move(path) } });
    }
    return list;
}

}
