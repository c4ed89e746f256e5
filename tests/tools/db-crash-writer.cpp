// Writes settings, history, journal and index rows into the database of the
// data folder given as its argument, in an endless loop, so that a test can
// kill it at any moment and check that the file holds only whole transactions.
// With a second argument, a file descriptor, it writes one byte there once the
// database is open, so that the test kills it while it writes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "database/database.h"
#include "database/history_store.h"
#include "database/recovery_store.h"
#include "database/settings_rows.h"
#include "database/workspace_rows.h"

using namespace kavelu;

// Rows per index batch: a batch is whole when its workspace has exactly this many.
static constexpr int BatchRows = 16;

static void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "db-crash-writer: %s failed\n", what);
        std::exit(2);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: db-crash-writer DATA-FOLDER [READY-FD]\n");
        return 2;
    }
    auto opened = database::open_database(argv[1]);
    if (!opened) {
        std::fprintf(stderr, "db-crash-writer: %s\n", display_error(opened.error()).c_str());
        return 2;
    }
    auto& db = **opened;
    if (argc == 3) {
        int const ready = std::atoi(argv[2]);
        check(::write(ready, "r", 1) == 1, "ready signal");
        ::close(ready);
    }
    auto const start = database::history_stats(db);
    check(start.has_value(), "stats");
    std::int64_t serial = start->versions;

    std::string text = "# Notes\n";
    for (;; ++serial) {
        auto const n = std::to_string(serial);
        check(database::store_settings_text(db, "{\"serial\":" + n + ",\"language\":\"en\"}").has_value(), "settings");

        text += "line " + n + "\n";
        check(database::record_version(db, "/crash/doc.md", text, serial * 1000, "edit", std::nullopt, 120, 300).has_value(), "history");

        database::Recovery recovery;
        recovery.id = "doc-" + std::to_string(serial / 10);
        recovery.name = "untitled.md";
        check(database::store_recovery(db, recovery).has_value(), "recovery");
        check(database::append_edit(db, recovery.id, serial % 10 + 1, { { 0, 0, n } }).has_value(), "edit");

        std::vector<database::IndexedFile> batch;
        for (int i = 0; i < BatchRows; ++i)
            batch.push_back({ "/w/" + n + "/" + std::to_string(i) + ".md", i });
        check(database::store_workspace_files(db, "/w/" + n, batch).has_value(), "index");
    }
}
