/*
 * Runs one search over the workspace of a window on the caller's thread. The folder and the
 * settings are fetched first, so a failure there leaves nothing registered. The stop flag is then
 * shared between the engine's table and the search, and taken out of the table once the outcome is
 * known.
 */
#include "search/search_command.h"

#include <exception>

#include "database/settings_rows.h"

namespace kavelu::search {

Result<void> run_workspace_search(Engine& engine, const std::string& label, const std::string& id,
                                  const records::Query& query, const SearchChannel& channel)
{
    auto folder = engine.workspaces.with([&](auto& map) -> std::optional<std::string> {
        auto found = map.find(label);
        if (found == map.end())
            return std::nullopt;
        return found->second.native();
    });
    if (!folder)
        return fail(localized_error("ui.searchNeedsWorkspace"));
    auto& database = *TRY(engine_database(engine));
    const bool show_text_files = TRY(database::load_settings(database)).show_text_files;

    auto cancel = std::make_shared<std::atomic<bool>>(false);
    engine.searches.with([&](auto& searches) { searches[id] = cancel; });
    Result<void> outcome = fail(Error::io("the search ended without a result"));
    // An exception derived from std::exception becomes an ordinary error here, so that the removal
    // of the flag below still runs.
    try {
        outcome = search_workspace(*folder, query, show_text_files, cancel, channel);
    } catch (const std::exception& failure) {
        outcome = fail(Error::io(failure.what()));
    }
    // Only this search's own entry goes: a later search under the same id keeps its own,
    // so that it can still be cancelled.
    engine.searches.with([&](auto& searches) {
        if (auto found = searches.find(id); found != searches.end() && found->second == cancel)
            searches.erase(found);
    });
    return outcome;
}

}
