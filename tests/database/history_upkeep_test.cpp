/*
 * Places versions at chosen ages before a fixed moment N, runs the history maintenance as if N
 * were now, and compares the number deleted and the ids left. Old versions are thinned so that the
 * newest of each hour, and later of each day, remains. Paths whose file is gone lose their unnamed
 * versions once the newest version is more than 30 days old, and blobs that are no longer named go
 * too. Whether a file exists is read from the disk, so the fixture creates a real one. Several
 * tests first assert that their times share an hour or day, so a change to N fails there.
 */
#include <fstream>

#include "database/history_store.h"
#include "database/history_upkeep.h"
#include "database/support/fixture.h"

namespace kavelu::testing {
namespace {

// 1,000 s past a day's start, so that each example's versions share the hour or
// day the example needs.
constexpr std::int64_t N = 1'700'006'400 + 20 * 86'400 + 1'000;

class HistoryUpkeepTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        m_file = (scratch() / "present.md").string();
        std::ofstream(m_file) << "x";
    }

    // Inserts a version at `at` directly, as recording would have left it.
    std::int64_t version_at(const std::string& path, std::int64_t at, bool named = false)
    {
        // The serial number makes each text different, since a text equal to the latest would add
        // no row. The cause "open" seals the version at once, so times that lie close together,
        // such as the 101 seconds in one example, still give separate rows.
        auto outcome = database::record_version(db(), path, path + std::to_string(at) + std::to_string(m_serial++), at, "open", std::nullopt, 120, 300);
        EXPECT_TRUE(outcome.has_value());
        if (named)
            EXPECT_TRUE(database::set_version_name(db(), outcome->id, "named").value());
        return outcome->id;
    }

    std::vector<std::int64_t> remaining_ids()
    {
        std::vector<std::int64_t> ids;
        auto locked = db().lock();
        auto statement = locked->prepare("SELECT id FROM history_versions ORDER BY id").value();
        // Each step moves to the next row and answers false after the last one.
        while (statement.step().value())
            ids.push_back(statement.integer(0).value());
        return ids;
    }

    std::int64_t maintain(std::int64_t now)
    {
        auto deleted = database::maintain_history(db(), now);
        EXPECT_TRUE(deleted.has_value()) << debug_error(deleted.error());
        // The value -1 can never be a real count, so a failed run does not pass for one that
        // deleted nothing.
        return deleted.value_or(-1);
    }

    std::string m_file;
    int m_serial = 0;
};

TEST_F(HistoryUpkeepTest, EmptyHistoryDeletesNothing) { EXPECT_EQ(maintain(N), 0); }

TEST_F(HistoryUpkeepTest, ThreeVersionsInOneHourKeepTheNewest)
{
    // N lies 1,000 seconds into an hour, so these three fall 1,000, 2,000 and 3,000 seconds into
    // the hour a day earlier. All are older than a day, and the two that have a newer neighbour in
    // the hour go.
    ASSERT_EQ((N - 90'000) / 3'600, (N - 88'000) / 3'600);
    version_at(m_file, N - 90'000);
    version_at(m_file, N - 89'000);
    auto const third = version_at(m_file, N - 88'000);
    EXPECT_EQ(maintain(N), 2);
    EXPECT_EQ(remaining_ids(), std::vector<std::int64_t> { third });
}

TEST_F(HistoryUpkeepTest, ANamedVersionStaysAndStillThinsTheOneBeforeIt)
{
    version_at(m_file, N - 90'000);
    // A name keeps the version itself, but it still counts as the newer neighbour of the first
    // one, which goes.
    auto const named = version_at(m_file, N - 89'000, true);
    auto const third = version_at(m_file, N - 88'000);
    EXPECT_EQ(maintain(N), 1);
    EXPECT_EQ(remaining_ids(), (std::vector<std::int64_t> { named, third }));
}

TEST_F(HistoryUpkeepTest, AVersionYoungerThanADayProtectsTheOneBeforeIt)
{
    // The ages lie on either side of one day, 86,400 seconds, within one clock hour. The younger
    // version has no bucket yet, so the older one has no newer neighbour in its own.
    ASSERT_EQ((N - 86'500) / 3'600, (N - 86'399) / 3'600);
    auto const older = version_at(m_file, N - 86'500);
    auto const young = version_at(m_file, N - 86'399);
    EXPECT_EQ(maintain(N), 0);
    EXPECT_EQ(remaining_ids(), (std::vector<std::int64_t> { older, young }));
}

TEST_F(HistoryUpkeepTest, OldVersionsFallInDayBuckets)
{
    // Both more than 30 days old, in the same day but different hours.
    ASSERT_EQ((N - 40 * 86'400) / 86'400, (N - 40 * 86'400 + 7'200) / 86'400);
    version_at(m_file, N - 40 * 86'400);
    auto const newer = version_at(m_file, N - 40 * 86'400 + 7'200);
    EXPECT_EQ(maintain(N), 1);
    EXPECT_EQ(remaining_ids(), std::vector<std::int64_t> { newer });
}

TEST_F(HistoryUpkeepTest, BucketKindChangesAtThirtyDaysEvenWithinOneHour)
{
    // Under a day there is no bucket, from exactly one day the bucket is an hour, and from exactly
    // 30 days it is a day. The bucket number comes from the version's time and not from its age,
    // so it follows the clock's hours and days.
    EXPECT_FALSE(database::thinning_bucket(N - 86'399, N).has_value());
    EXPECT_EQ(database::thinning_bucket(N - 86'400, N), (database::ThinningBucket { false, (N - 86'400) / 3'600 }));
    EXPECT_EQ(database::thinning_bucket(N - 2'591'999, N), (database::ThinningBucket { false, (N - 2'591'999) / 3'600 }));
    EXPECT_EQ(database::thinning_bucket(N - 2'592'000, N), (database::ThinningBucket { true, (N - 2'592'000) / 86'400 }));
    // Two versions on either side of the 30-day age, in one clock hour.
    ASSERT_EQ((N - 2'592'000) / 3'600, (N - 2'591'999) / 3'600);
    auto const day_one = version_at(m_file, N - 2'592'000);
    auto const hour_one = version_at(m_file, N - 2'591'999);
    // The flag for hour or day is part of the bucket, so these two never share one and both stay,
    // though they are a second apart.
    EXPECT_EQ(maintain(N), 0);
    EXPECT_EQ(remaining_ids(), (std::vector<std::int64_t> { day_one, hour_one }));
}

TEST_F(HistoryUpkeepTest, LastRowOfEachPathStays)
{
    auto const a = version_at(m_file, N - 90'000);
    std::string other = (scratch() / "other.md").string();
    std::ofstream(other) << "y";
    // Both versions fall in the same hour, yet neither goes, because versions are compared within
    // one path.
    auto const b = version_at(other, N - 89'999);
    EXPECT_EQ(maintain(N), 0);
    EXPECT_EQ(remaining_ids(), (std::vector<std::int64_t> { a, b }));
}

TEST_F(HistoryUpkeepTest, StalePathsGoOnlyWhenTheirFileIsGone)
{
    std::string const gone = (scratch() / "gone.md").string();
    // Exactly 30 days old: not stale. One second more: stale, and the unnamed
    // version goes while the named one stays.
    version_at(gone, N - 2'592'000 - 86'400);
    // A path's age is that of its newest version: the unnamed one is already 31 days old at N and
    // still stays until the named one passes 30 days.
    auto const named = version_at(gone, N - 2'592'000, true);
    EXPECT_EQ(maintain(N), 0);
    EXPECT_EQ(maintain(N + 1), 1);
    EXPECT_EQ(remaining_ids(), std::vector<std::int64_t> { named });
    // Removes the named version by hand, so the second half starts from an empty table.
    execute(("DELETE FROM history_versions WHERE id=" + std::to_string(named)).c_str());

    // Nearly 35 days old, but its file exists, so age alone does not remove it.
    auto const kept = version_at(m_file, N - 3'000'000);
    EXPECT_EQ(maintain(N), 0);
    EXPECT_EQ(remaining_ids(), std::vector<std::int64_t> { kept });
}

TEST_F(HistoryUpkeepTest, UnusedBlobsGoUsedOnesStay)
{
    version_at(m_file, N - 90'000);
    version_at(m_file, N - 89'000);
    EXPECT_EQ(count("SELECT count(*) FROM history_blobs"), 2);
    maintain(N);
    EXPECT_EQ(count("SELECT count(*) FROM history_blobs"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM history_blobs WHERE hash IN (SELECT hash FROM history_versions)"), 1);
}

TEST_F(HistoryUpkeepTest, AFailureInTheMiddleLeavesTheTablesExactlyAsBefore)
{
    std::string const gone = (scratch() / "gone.md").string();
    version_at(gone, N - 3'000'000);
    version_at(m_file, N - 90'000);
    auto const second = version_at(m_file, N - 89'000);
    version_at(m_file, N - 88'000);
    // The middle version is due for thinning, and the trigger refuses its deletion. The others
    // that were due must then be back as well, which shows that the whole run is one transaction.
    execute(("CREATE TRIGGER refuse BEFORE DELETE ON history_versions WHEN OLD.id=" + std::to_string(second)
        + " BEGIN SELECT RAISE(ABORT,'refused by test'); END").c_str());
    auto const before = sqlite3_cli(database_file(), "SELECT * FROM history_versions; SELECT hash FROM history_blobs;");
    auto const failed = database::maintain_history(db(), N);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Database);
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT * FROM history_versions; SELECT hash FROM history_blobs;"), before);
}

}
}
