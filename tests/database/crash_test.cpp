#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "database/support/fixture.h"
#include "support/sanitizer.h"
#include "tools/crash_writer.h"

namespace kavelu::testing {
namespace {

constexpr int Kills = under_address_sanitizer ? 60 : 210;

// The read end of the running writer's progress pipe.
int s_progress = -1;

// Starts the writer in a child process and waits until it has finished its first
// round of writes, so that every kill lands among the rounds after it, however
// slow the build makes the start.
pid_t start_writer(const std::filesystem::path& data_folder)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        run_crash_writer(data_folder.c_str(), ready[1]);
    }
    ::close(ready[1]);
    char signal = 0;
    (void)::read(ready[0], &signal, 1);
    // The read end stays open until the child is gone, so its signals never fail.
    s_progress = ready[0];
    return child;
}

// Every invariant that a torn transaction would break.
void expect_whole_transactions(const std::filesystem::path& file)
{
    EXPECT_EQ(sqlite3_cli(file, "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(sqlite3_cli(file, "PRAGMA foreign_key_check"), "");
    // Index batches of 16 rows: all or nothing.
    EXPECT_EQ(sqlite3_cli(file, "SELECT count(*) FROM (SELECT workspace FROM files GROUP BY workspace HAVING count(*) <> 16)"), "0\n");
    // Inserting a version seals the one before it in the same transaction.
    EXPECT_EQ(sqlite3_cli(file, "SELECT count(*) FROM history_versions WHERE sealed=0 AND id <> (SELECT max(id) FROM history_versions)"), "0\n");
    // Every blob is named by a version and every version's blob exists.
    EXPECT_EQ(sqlite3_cli(file, "SELECT count(*) FROM history_versions WHERE hash NOT IN (SELECT hash FROM history_blobs)"), "0\n");
    EXPECT_EQ(sqlite3_cli(file, "SELECT count(*) FROM history_blobs WHERE hash NOT IN (SELECT hash FROM history_versions)"), "0\n");
    EXPECT_EQ(sqlite3_cli(file, "SELECT count(*) FROM settings WHERE json_valid(value)=0"), "0\n");
}

TEST(CrashTest, KilledWritersLeaveOnlyWholeTransactions)
{
    TemporaryFolder folder;
    auto const data = folder.path() / "data";
    // The schema is in place before the first kill, so that every round writes rows.
    ASSERT_TRUE(database::open_database(data).has_value());
    std::mt19937 random(2026);
    int killed_while_running = 0;
    for (int round = 0; round < Kills; ++round) {
        pid_t const child = start_writer(data);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 12000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(s_progress);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            ++killed_while_running;
        else
            ADD_FAILURE() << "the writer stopped by itself with status " << status;
        if (round % 20 == 19)
            expect_whole_transactions(data / database::DatabaseFileName);
    }
    EXPECT_EQ(killed_while_running, Kills);
    expect_whole_transactions(data / database::DatabaseFileName);
    EXPECT_NE(sqlite3_cli(data / database::DatabaseFileName, "SELECT count(*) FROM history_versions"), "0\n");
}

}
}
