/*
 * Remembers the last publishing choices per path in the `publish_recent` table and looks them up
 * again. Static site folders share that table: their rows use a "site:" key in place of a path,
 * hold the generator in the theme column and fill the extra folder column. Every write of a choice
 * also prunes the table to a fixed number of rows, and site rows count towards it. Each public
 * function takes the database lock itself.
 */
#include "publish/recent.h"

#include "database/database.h"
#include "database/statement.h"
#include "database/stored_path.h"

namespace kavelu::publish {

namespace {

// One row per path, which needs a unique `path`. The update leaves `folder` out, so a folder
// stored earlier survives a new choice.
constexpr const char* UpsertChoice
    = "INSERT INTO publish_recent(path,preset,theme,image_strategy,at) VALUES(?1,?2,?3,?4,?5)\n"
      "         ON CONFLICT(path) DO UPDATE SET preset=excluded.preset, theme=excluded.theme,\n"
      "         image_strategy=excluded.image_strategy, at=excluded.at";
constexpr const char* PruneChoices
    = "DELETE FROM publish_recent WHERE path NOT IN (SELECT path FROM publish_recent ORDER BY at DESC LIMIT ?1)";
constexpr const char* SetSiteFolder = "UPDATE publish_recent SET folder=?2 WHERE path=?1";
constexpr const char* ChoiceForPath = "SELECT preset,theme,image_strategy FROM publish_recent WHERE path=?1";
constexpr const char* LatestChoice = "SELECT preset,theme,image_strategy FROM publish_recent ORDER BY at DESC LIMIT 1";
// The prefix must match the one `site_key` adds. Rows whose folder was never set are skipped.
constexpr const char* SiteFolders
    = "SELECT theme, folder FROM publish_recent WHERE path LIKE 'site:%' AND folder IS NOT NULL";

// Reads at most one row. Both choice queries must select preset, theme and image strategy in this
// order, as the columns are read by position.
Result<std::optional<PublishRecent>> read_choice(database::Statement& statement)
{
    if (!TRY(statement.step()))
        return std::optional<PublishRecent> {};
    PublishRecent recent;
    recent.preset = TRY(statement.text(0));
    recent.theme = TRY(statement.optional_text(1));
    recent.image_strategy = TRY(statement.text(2));
    return std::optional<PublishRecent>(std::move(recent));
}

std::string site_key(std::string_view generator) { return "site:" + std::string(generator); }

}

Result<void> record_publish_recent(database::Database& database, std::string_view path, std::string_view preset,
                                   const std::optional<std::string>& theme, std::string_view image_strategy,
                                   std::int64_t at)
{
    auto locked = database.lock();
    {
        // The inner scope ends this statement before the prune is prepared, while the lock is held
        // across both.
        auto upsert = TRY(locked->prepare(UpsertChoice));
        TRY(upsert.bind_text(1, database::path_text(path)));
        TRY(upsert.bind_text(2, preset));
        TRY(upsert.bind_optional_text(3, theme));
        TRY(upsert.bind_text(4, image_strategy));
        TRY(upsert.bind_integer(5, at));
        TRY(upsert.run());
    }
    // Runs after the upsert so that the new row is counted; the rows with the oldest `at` go
    // first.
    auto prune = TRY(locked->prepare(PruneChoices));
    TRY(prune.bind_integer(1, PublishRecentRows));
    return prune.run();
}

Result<void> remember_site_folder(database::Database& database, std::string_view generator,
                                  std::string_view folder, std::int64_t at)
{
    std::string key = site_key(generator);
    // Must come first, because the update below changes only a row that exists. The call takes and
    // releases the lock itself, so this function locks only afterwards.
    TRY(record_publish_recent(database, key, "static-site", std::string(generator), "embed", at));
    auto locked = database.lock();
    auto update = TRY(locked->prepare(SetSiteFolder));
    TRY(update.bind_text(1, key));
    TRY(update.bind_text(2, database::path_text(folder)));
    return update.run();
}

Result<std::optional<PublishRecent>> publish_recent_for(database::Database& database,
                                                        const std::optional<std::string>& path)
{
    auto locked = database.lock();
    // A path with no row of its own falls through to the newest choice of any path, site rows
    // included. The result is empty only when the table has no rows.
    if (path) {
        auto statement = TRY(locked->prepare(ChoiceForPath));
        TRY(statement.bind_text(1, database::path_text(*path)));
        auto choice = TRY(read_choice(statement));
        if (choice)
            return choice;
    }
    auto latest = TRY(locked->prepare(LatestChoice));
    return read_choice(latest);
}

Result<std::map<std::string, std::string>> publish_site_folders(database::Database& database)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare(SiteFolders));
    std::map<std::string, std::string> folders;
    // Keyed by generator, so if two rows name the same one, the row read later replaces the
    // earlier.
    while (TRY(statement.step()))
        folders.insert_or_assign(TRY(statement.text(0)), TRY(statement.text(1)));
    return folders;
}

}
