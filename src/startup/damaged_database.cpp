/*
 * Lets the program start over when its database cannot be read, in two steps with the opening of a
 * new database between them. First the old main file is renamed, its log and index following under
 * the same new name; then, with the new database open, the recovery folder is scanned and draft
 * files without a row are given one. The renames refuse an existing target, so they overwrite
 * nothing.
 */
#include "startup/damaged_database.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <stdio.h>
#include <string>

#include "database/recovery_store.h"
#include "filesystem/paths.h"

namespace kavelu::startup {

namespace {

std::string utc_time_text()
{
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    ::gmtime_r(&now, &parts);
    char text[32];
    // With a four-digit year the text takes 16 characters, well within the buffer, and sorts by
    // time as plain text.
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

bool names_anything(const std::filesystem::path& path)
{
    std::error_code error;
    // Links are not followed, so a link whose target is gone still counts as a name in use.
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

// The name the damaged main file takes: one that no file of the set has yet.
std::filesystem::path free_aside_name(const std::filesystem::path& main)
{
    std::string stem = main.string() + ".damaged-" + utc_time_text();
    for (int n = 1;; ++n) {
        // The first candidate is the bare stem and the next ones end in "-2", "-3" and so on,
        // which matters when two files are set aside within the same second. The companions reuse
        // the name with their suffix, so all three must be free.
        std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
        if (!names_anything(name) && !names_anything(name + "-wal") && !names_anything(name + "-shm"))
            return name;
    }
}

// A document id as the engine makes them: 36 characters of lower-case hexadecimal
// digits and hyphens in the 8-4-4-4-12 pattern.
bool is_document_id(std::string_view name)
{
    if (name.size() != 36)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 8+1+4 = 13, 18 and 23; the
        // last group fills 24 to 35.
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        char c = name[i];
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

}

Result<std::filesystem::path> set_aside_damaged_database(const std::filesystem::path& data_folder)
{
    auto main = data_folder / database::DatabaseFileName;
    auto aside = free_aside_name(main);
    // A file that took the name after it was found free makes this fail instead of being replaced.
    if (::renameat2(AT_FDCWD, main.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0)
        return fail(Error::io(io_error_text(errno) + ": " + main.string()));
    // The log and the index of the shared memory belong to the damaged file: left in
    // place, the new database would read them as its own.
    for (const char* suffix : { "-wal", "-shm" }) {
        auto companion = main.string() + suffix;
        if (!names_anything(companion))
            continue;
        auto moved = aside.string() + suffix;
        if (::renameat2(AT_FDCWD, companion.c_str(), AT_FDCWD, moved.c_str(), RENAME_NOREPLACE) != 0)
            return fail(Error::io(io_error_text(errno) + ": " + companion));
    }
    return aside;
}

void offer_recovery_folder_drafts(database::Database& database)
{
    std::set<std::string> known;
    if (auto listed = database::list_recoveries(database)) {
        for (const auto& recovery : *listed)
            known.insert(recovery.id);
    }
    std::error_code error;
    // A folder that cannot be opened sets `error` at once and the body never runs; an error while
    // advancing ends the scan.
    for (std::filesystem::directory_iterator entries(database.recovery_folder(), error), end; !error && entries != end;
         entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (!is_document_id(name) || known.contains(name) || !entries->is_regular_file(error))
            continue;
        database::Recovery recovery;
        recovery.id = name;
        recovery.name = filesystem::document_name(std::nullopt);
        // One draft that cannot be stored is reported and the scan goes on to the others.
        if (auto stored = database::store_recovery(database, recovery); !stored)
            std::fprintf(stderr, "Recovery folder draft %s: %s\n", name.c_str(), display_error(stored.error()).c_str());
    }
}

}
