#pragma once

// The loop of the crash writer: settings, history, journal and index rows written
// into the database of a data folder until the process is killed. Shared by the
// db-crash-writer program and the crash test, which runs it in forked children
// (a fresh program start costs more than the writes it is meant to interrupt).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "database/database.h"
#include "database/history_store.h"
#include "database/recovery_store.h"
#include "database/settings_rows.h"
#include "database/workspace_rows.h"

namespace kavelu::testing {

// Rows per index batch: a batch is whole when its workspace has exactly this many.
inline constexpr int CrashBatchRows = 16;

inline void crash_writer_check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "db-crash-writer: %s failed\n", what);
        std::_Exit(2);
    }
}

/// Opens the database, then writes rows for ever, writing one byte to `ready_fd`
/// (when not negative) after each round of writes.
[[noreturn]] inline void run_crash_writer(const char* data_folder, int ready_fd)
{
    auto opened = database::open_database(data_folder);
    if (!opened) {
        std::fprintf(stderr, "db-crash-writer: %s\n", display_error(opened.error()).c_str());
        std::_Exit(2);
    }
    auto& db = **opened;
    auto const start = database::history_stats(db);
    crash_writer_check(start.has_value(), "stats");
    std::int64_t serial = start->versions;

    std::string text = "# Notes\n";
    for (;; ++serial) {
        auto const n = std::to_string(serial);
        crash_writer_check(database::store_settings_text(db, "{\"serial\":" + n + ",\"language\":\"en\"}").has_value(), "settings");

        text += "line " + n + "\n";
        crash_writer_check(database::record_version(db, "/crash/doc.md", text, serial * 1000, "edit", std::nullopt, 120, 300).has_value(), "history");

        database::Recovery recovery;
        recovery.id = "doc-" + std::to_string(serial / 10);
        recovery.name = "untitled.md";
        crash_writer_check(database::store_recovery(db, recovery).has_value(), "recovery");
        crash_writer_check(database::append_edit(db, recovery.id, serial % 10 + 1, { { 0, 0, n } }).has_value(), "edit");

        std::vector<database::IndexedFile> batch;
        for (int i = 0; i < CrashBatchRows; ++i)
            batch.push_back({ "/w/" + n + "/" + std::to_string(i) + ".md", i });
        crash_writer_check(database::store_workspace_files(db, "/w/" + n, batch).has_value(), "index");
        if (ready_fd >= 0)
            crash_writer_check(::write(ready_fd, "r", 1) == 1, "progress signal");
    }
}

}
