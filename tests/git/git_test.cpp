#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <signal.h>
#include <unistd.h>
#include <string>

#include "git.h"
#include "support/scratch.h"

namespace kavelu::git {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a git run reads it or executes it. The parent folder must exist already.
    std::ofstream(path, std::ios::binary) << text;
}

std::size_t thread_count()
{
    std::size_t count = 0;
    // Linux lists one entry here per thread of this process, so equal counts before and after a
    // run show that it left no thread behind.
    for ([[maybe_unused]] auto const& entry : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value)
        : m_name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (char const* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        // No stored value means the variable was unset, which differs from being set to an empty
        // string.
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

class GitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = testing::make_temporary_folder("kavelu-git");
        m_repo = m_folder / "repo";
        fs::create_directories(m_repo / "notes");
        git("init -q");
        write(m_repo / "top.md", "one\ntwo\nthree\n");
        write(m_repo / "notes" / "a.md", "alpha\n");
        // Read as a pattern, this name matches a.md too, so a review that expanded wildcards would
        // mix up the two files.
        write(m_repo / "notes" / "[a]*.md", "wild\n");
        git("add . && git -c user.name=t -c user.email=t@t commit -qm first");
    }
    void TearDown() override { fs::remove_all(m_folder); }

    void git(const std::string& command)
    {
        // The prefix changes folder and supplies the first git only; a caller that chains a second
        // command with && writes git again. The redirection covers just the last command of the
        // chain.
        testing::run_command("cd '" + m_repo.string() + "' && git " + command + " >/dev/null 2>&1");
    }

    fs::path m_folder, m_repo;
};

TEST_F(GitTest, ReviewsFilesOfARealRepository)
{
    write(m_repo / "notes" / "a.md", "alpha changed\n");
    write(m_repo / "notes" / "new.md", "fresh\n");
    struct Case {
        const char* name;
        fs::path path;
        std::string text;
        std::string status;
        bool clean;
        std::string diff_part;
    };
    // The text stands for the editor's buffer and is compared with HEAD, while the status
    // describes the file on disk. That is why the first case has an empty status, and so the clean
    // message, together with a diff.
    Case const cases[] = {
        { "clean top-level file with unsaved edits", m_repo / "top.md", "one\nTWO\nthree\n", "", true, "-two\n+TWO\n" },
        { "clean file, no edits", m_repo / "top.md", "one\ntwo\nthree\n", "", true, "" },
        { "modified", m_repo / "notes" / "a.md", "alpha changed\n", " M notes/a.md\n", false, "-alpha\n+alpha changed\n" },
        { "untracked", m_repo / "notes" / "new.md", "fresh\n", "?? notes/new.md\n", false, "@@ -0,0 +1 @@\n+fresh\n" },
        { "wildcards taken literally", m_repo / "notes" / "[a]*.md", "wild\n", "", true, "" },
    };
    for (auto const& c : cases) {
        auto review = git_review(c.path.string(), c.text, 7);
        ASSERT_TRUE(review) << c.name;
        EXPECT_TRUE(review->available) << c.name;
        EXPECT_EQ(review->status, c.status) << c.name;
        EXPECT_EQ(review->message.has_value(), c.clean) << c.name;
        if (c.clean)
            EXPECT_EQ(review->message->key(), "backend.gitClean") << c.name;
        EXPECT_EQ(review->revision, 7u);
        // Searching for an empty string succeeds in any diff, so a case that expects no diff needs
        // an exact comparison.
        if (c.diff_part.empty())
            EXPECT_EQ(review->diff, "") << c.name;
        else
            EXPECT_NE(review->diff.find(c.diff_part), std::string::npos) << c.name << ": " << review->diff;
    }
}

TEST_F(GitTest, SaysWhyAReviewIsNotAvailable)
{
    fs::create_directories(m_folder / "outside");
    fs::create_directories(m_folder / "empty");
    testing::run_command("git init -q '" + (m_folder / "empty").string() + "'");

    auto untitled = git_review(std::nullopt, "text", 1);
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->message->key(), "backend.saveFirst");

    auto outside = git_review((m_folder / "outside" / "x.md").string(), "text", 1);
    ASSERT_TRUE(outside);
    EXPECT_FALSE(outside->available);
    EXPECT_EQ(outside->message->key(), "backend.gitNotRepo");

    // No commits yet: HEAD holds nothing, so every line is added.
    auto fresh = git_review((m_folder / "empty" / "x.md").string(), "a\n", 1);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->available);
    EXPECT_EQ(fresh->diff, "--- disk / HEAD\n+++ Kavelu\n@@ -0,0 +1 @@\n+a\n");

    {
        // This folder was created above and holds no program, so no git can be found. The scope
        // ends before the limit checks below, which need the real PATH again.
        ScopedVariable path("PATH", (m_folder / "outside").string());
        auto missing = git_review((m_repo / "top.md").string(), "text", 1);
        ASSERT_TRUE(missing);
        EXPECT_FALSE(missing->available);
        EXPECT_EQ(missing->message->key(), "backend.gitMissing");
    }

    // One byte over the limit is an error, not a review marked unavailable; a text of exactly
    // text_limit bytes still passes.
    auto too_long = git_review((m_repo / "top.md").string(), std::string(text_limit + 1, 'x'), 1);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message()->key(), "backend.limit");
    EXPECT_TRUE(git_review((m_repo / "top.md").string(), std::string(text_limit, 'x'), 1));
}

TEST_F(GitTest, AHangingFilterDriverIsSwitchedOff)
{
    // A clean filter that would hang and leave a grandchild holding the pipe.
    write(m_repo / ".gitattributes", "*.md filter=slow\n");
    auto const marker = m_folder / "filter-ran";
    git("config filter.slow.clean 'touch " + marker.string() + "; sleep 60 & sleep 60; cat'");
    // With required set, git treats a filter that fails as an error instead of passing the content
    // through.
    git("config filter.slow.required true");
    // The file has to differ from the committed one, or git could settle its state without running
    // the clean filter.
    write(m_repo / "top.md", "changed on disk\n");
    auto const threads = thread_count();
    auto const start = std::chrono::steady_clock::now();
    auto review = git_review((m_repo / "top.md").string(), "changed on disk\n", 1);
    auto const took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(review) << (review ? "" : review.error().text());
    EXPECT_TRUE(review->available);
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(thread_count(), threads);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(GitTest, AHangingRunIsKilledWithItsWholeGroup)
{
    // A fake git that leaves a grandchild behind and never ends.
    fs::create_directories(m_folder / "bin");
    auto const pids = m_folder / "pids";
    // The script records the grandchild's pid first and its own second. The exec keeps that second
    // pid for the sleep that replaces the shell, so both numbers stay valid for the checks below.
    write(m_folder / "bin" / "git", "#!/bin/sh\nsleep 61 &\necho $! $$ > " + pids.string() + "\nexec sleep 62\n");
    fs::permissions(m_folder / "bin" / "git", fs::perms::owner_all);
    ScopedVariable path("PATH", (m_folder / "bin").string() + ":/usr/bin:/bin");
    auto const threads = thread_count();
    auto ran = run_git(m_repo.string(), { "status" });
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message()->key(), "backend.timedOut");
    EXPECT_EQ(thread_count(), threads);
    // The whole group is gone; the grandchild may linger a moment as a zombie.
    std::ifstream listed(pids);
    pid_t grandchild = 0, child = 0;
    listed >> grandchild >> child;
    ASSERT_GT(grandchild, 0);
    // The first three fields of stat are pid, name and state. A vanished process has no such file,
    // the read fails and the result is false; a zombie counts as dead.
    auto alive = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_text, name, state;
        return static_cast<bool>(stat >> pid_text >> name >> state) && state != "Z";
    };
    // Waits at most 100 times 20 ms, two seconds. The child needs no such wait, as run_git has
    // dealt with it before returning.
    for (int i = 0; i < 100 && alive(grandchild); ++i)
        ::usleep(20000);
    EXPECT_FALSE(alive(grandchild));
    EXPECT_FALSE(alive(child));
}

TEST_F(GitTest, AReadThatBreaksOffFailsAndKillsTheRun)
{
    // A fake git that prints a little, then waits far longer than the run may last.
    fs::create_directories(m_folder / "bin");
    auto const pids = m_folder / "pids";
    write(m_folder / "bin" / "git", "#!/bin/sh\necho $$ > " + pids.string() + "\necho some output\nexec sleep 62\n");
    fs::permissions(m_folder / "bin" / "git", fs::perms::owner_all);
    ScopedVariable path("PATH", (m_folder / "bin").string() + ":/usr/bin:/bin");
    set_output_read_hook([](std::size_t) { throw std::bad_alloc(); });
    auto ran = run_git(m_repo.string(), { "status" });
    // Cleared before the first assertion, because a failing ASSERT leaves the test and the
    // throwing hook would stay set for later ones.
    set_output_read_hook({});
    ASSERT_FALSE(ran);
    EXPECT_EQ(display_error(ran.error()), "backend.readFailed subject=Git");
    // Killed and reaped: no process, not even a zombie, is left of it.
    pid_t child = 0;
    std::ifstream(pids) >> child;
    ASSERT_GT(child, 0);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(child)));
}

TEST_F(GitTest, OutputIsLimitedToTwentyMebibytes)
{
    fs::create_directories(m_folder / "bin");
    // The filter query prints nothing; every other run prints the asked size.
    write(m_folder / "bin" / "git",
        "#!/bin/sh\nfor a; do [ \"$a\" = config ] && exit 1; done\nhead -c \"$KAVELU_FAKE_SIZE\" /dev/zero | tr '\\0' x\n");
    fs::permissions(m_folder / "bin" / "git", fs::perms::owner_all);
    ScopedVariable path("PATH", (m_folder / "bin").string() + ":/usr/bin:/bin");
    {
        // The script inherits this variable and prints that many bytes, so the two blocks test the
        // limit itself and one byte beyond it.
        ScopedVariable size("KAVELU_FAKE_SIZE", std::to_string(output_limit));
        auto ran = run_git(m_repo.string(), { "show" });
        ASSERT_TRUE(ran);
        EXPECT_EQ(std::get<GitOutput>(*ran).stdout_text.size(), output_limit);
    }
    {
        ScopedVariable size("KAVELU_FAKE_SIZE", std::to_string(output_limit + 1));
        auto ran = run_git(m_repo.string(), { "show" });
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().message()->key(), "backend.limit");
    }
}

TEST(RevParseLinesTest, TakesTheFirstTwoLines)
{
    // The first line is required and the second may be missing or empty, which gives an empty
    // string. Carriage returns are dropped, and an empty first line gives no result.
    EXPECT_EQ(parse_rev_parse_lines("/r\nsub/\n"), (std::pair<std::string, std::string>("/r", "sub/")));
    EXPECT_EQ(parse_rev_parse_lines("/r\r\n\r\n"), (std::pair<std::string, std::string>("/r", "")));
    EXPECT_EQ(parse_rev_parse_lines("/r"), (std::pair<std::string, std::string>("/r", "")));
    EXPECT_EQ(parse_rev_parse_lines("\nsub/\n"), std::nullopt);
    EXPECT_EQ(parse_rev_parse_lines(""), std::nullopt);
}

}
}
