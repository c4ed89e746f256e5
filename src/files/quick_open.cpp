/*
 * Answers a quick open query by ranking the documents of the window's workspace. handle_rank_files
 * finds the workspace and the text file setting, then asks current_list for a prepared list, which
 * is built from database rows only when the one kept on the engine no longer fits. That single
 * slot is guarded by quick_open_lock, and two windows on different workspaces replace each other's
 * list. Ranking runs after the lock is released, on a shared pointer that keeps the list alive
 * even if the slot is reset meanwhile.
 */
#include "files/quick_open.h"

#include "database/database.h"
#include "database/settings_rows.h"
#include "database/workspace_rows.h"
#include "files/workspace.h"
#include "filesystem/paths.h"

namespace kavelu::files {

// The language is copied into its member, not moved, because the initializer of ranking still
// reads the parameter afterwards.
QuickOpenList::QuickOpenList(std::string workspace, bool show_text_files, std::string language, std::uint64_t revision,
                             std::vector<std::string> paths)
    : workspace(std::move(workspace))
    , show_text_files(show_text_files)
    , language(language)
    , revision(revision)
    , ranking(std::move(paths), language)
{
}

namespace {

// The window's list, read again when what it was made from has changed.
Result<std::shared_ptr<const QuickOpenList>> current_list(Engine& engine, const std::string& workspace,
                                                          bool show_text_files, std::string_view language)
{
    auto& database = *TRY(engine_database(engine));
    // Held through the database read as well, so a second request waits and can then use the new
    // list instead of reading the same rows again.
    std::lock_guard hold(engine.quick_open_lock);
    const auto& kept = engine.quick_open;
    if (kept && kept->workspace == workspace && kept->show_text_files == show_text_files && kept->language == language
        && kept->revision == database.files_revision())
        return kept;
    // The one list kept goes before the next is read: two at once would double the memory.
    engine.quick_open.reset();
    // If this read fails the slot stays empty, and the next request tries again.
    auto rows = TRY(database::read_workspace_file_list(database, workspace));
    std::erase_if(rows.paths, [&](const std::string& path) { return !filesystem::is_document_file(path, show_text_files); });
    engine.quick_open = std::make_shared<const QuickOpenList>(workspace, show_text_files, std::string(language), rows.revision,
                                                             std::move(rows.paths));
    return engine.quick_open;
}

}

Result<FileMatches> handle_rank_files(Engine& engine, const std::string& label, std::string_view query, std::size_t limit,
                                      std::string_view language)
{
    auto workspace = filesystem::window_workspace(engine, label);
    if (!workspace)
        return FileMatches {};
    auto settings = TRY(database::load_settings(*TRY(engine_database(engine))));
    auto list = TRY(current_list(engine, *workspace, settings.show_text_files, language));
    FileMatches matches;
    // Counts the whole list, whatever the limit: with 500 documents and a limit of 20, total is
    // 500.
    matches.total = list->ranking.size();
    for (auto index : list->ranking.best(query, limit))
        matches.paths.push_back(list->ranking.path(index));
    return matches;
}

}
