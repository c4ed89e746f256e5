#include "files/files_replies.h"

#include "base/error_json.h"
#include "base/utf8.h"

namespace kavelu::files {

Result<nlohmann::json> write_path_reply(const std::string& path)
{
    if (!text::is_valid_utf8(path))
        return fail(Error::invalid("path contains invalid UTF-8 characters"));
    return nlohmann::json(path);
}

Result<nlohmann::json> write_path_list(const std::vector<std::string>& paths)
{
    auto list = nlohmann::json::array();
    for (const auto& path : paths)
    {
        auto written = TRY(write_path_reply(path));
        list.push_back(std::move(written));
    }
    return list;
}

Result<nlohmann::json> write_moved(const filesystem::Moved& moved)
{
    auto path = TRY(write_path_reply(moved.path));
    nlohmann::json replaced = nullptr;
    if (moved.replaced)
        replaced = TRY(write_path_reply(*moved.replaced));
    return nlohmann::json { { "path", std::move(path) }, { "replaced", std::move(replaced) }, { "broken", moved.broken } };
}

Result<nlohmann::json> write_directory_page(const filesystem::DirectoryPage& page)
{
    auto entries = nlohmann::json::array();
    for (const auto& entry : page.entries) {
        auto path = TRY(write_path_reply(entry.path));
        entries.push_back({ { "name", entry.name }, { "path", std::move(path) }, { "directory", entry.directory } });
    }
    return nlohmann::json {
        { "entries", std::move(entries) },
        { "next", page.next ? nlohmann::json(*page.next) : nlohmann::json(nullptr) },
    };
}

Result<nlohmann::json> write_trash_failures(const std::vector<filesystem::TrashFailure>& failures)
{
    auto list = nlohmann::json::array();
    for (const auto& failure : failures) {
        auto path = TRY(write_path_reply(failure.path));
        list.push_back({ { "error", error_to_json(failure.error) }, { "path", std::move(path) } });
    }
    return list;
}

}
