/*
 * Builds small folder trees on disk and checks what the folder walk reports, with ripgrep's
 * listing and git's own verdicts as yardsticks. A typical test writes its ignore files and
 * documents first, then calls walk, which sorts the visitor's items into file paths and failures,
 * and compares the result with the expected set. One test keeps the items in order instead, so
 * that runs with different numbers of listing threads can be compared. The rule tests at the end
 * feed text straight to the parsers and touch no folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "search/ignore_rules.h"
#include "search/walker.h"
#include "search/support/trees.h"

using kavelu::search::EntryKind;
using kavelu::search::walk_folder;
using kavelu::search::WalkItem;
using kavelu::testing::put_file;
using kavelu::testing::ripgrep_files;
namespace fs = std::filesystem;

namespace {

// The outcome of one walk without its order: the paths of plain files, and the number of items
// that came without an entry. Folders and other kinds of entry are dropped, so a test that cares
// about those or about order has to call walk_folder itself.
struct Walked {
    std::set<std::string> files;
    std::size_t failures = 0;
};

Walked walk(const fs::path& folder)
{
    Walked walked;
    walk_folder(folder.string(), [&](const WalkItem& item) {
        if (!item.entry)
            ++walked.failures;
        else if (item.entry->kind == EntryKind::File)
            walked.files.insert(std::string(item.entry->path));
        return true;
    });
    return walked;
}

class Walker : public kavelu::testing::TreeTest { };

// Folders listed ahead of the walk on other threads change nothing the visitor is given:
// generated trees of folders at every depth, ignore files that leave folders out (the
// listings made of them let go), a repository, links and empty folders, walked entry for
// entry in the same order with and without listing threads.
TEST_F(Walker, FoldersListedAheadGiveTheWalkOfOneThread)
{
    // Flattens every item to a string of kind, depth and path, or the failure text, so that
    // comparing two vectors checks order and failures as well as the set of paths.
    auto walked = [](const fs::path& folder, std::size_t listers) {
        std::vector<std::string> items;
        walk_folder(folder.string(), [&](const WalkItem& item) {
            items.push_back(item.entry ? std::to_string(static_cast<int>(item.entry->kind)) + " " + std::to_string(item.entry->depth)
                                             + " " + std::string(item.entry->path)
                                       : "failure " + std::string(item.failure));
            return true;
        }, listers);
        return items;
    };
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 random(seed);
        fs::path tree = root / ("tree" + std::to_string(seed));
        // Even seeds become repositories, where .gitignore counts; in the trees of odd seeds only
        // .ignore does.
        if (seed % 2 == 0)
            git_init(tree);
        for (int i = 0; i < 300; ++i) {
            fs::path at = tree;
            // Up to five levels, each named from only twelve choices (a0 to d2), so the 300 rounds
            // keep landing in the same folders and fill them.
            for (int depth = static_cast<int>(random() % 6); depth > 0; --depth)
                at /= std::string(1, static_cast<char>('a' + random() % 4)) + std::to_string(random() % 3);
            if (random() % 10 == 0)
                fs::create_directories(at / "empty");
            else
                put_file(at / ("f" + std::to_string(i) + (random() % 3 ? ".md" : ".txt")));
            // The rules leave out b1, c0 and c1 with all they hold; c2 matches c* too, but the
            // later !c2 brings it back.
            if (random() % 25 == 0)
                put_file(at / (random() % 2 ? ".ignore" : ".gitignore"), "b1/\nc*\n!c2\n");
            // The link points back at the tree's own top, so a walk that followed it would come
            // round to the same folders again. The error_code overload keeps a link that cannot be
            // made from throwing.
            if (random() % 40 == 0) {
                std::error_code ignored;
                fs::create_directory_symlink(tree, at / ("link" + std::to_string(i)), ignored);
            }
        }
        auto alone = walked(tree, 0);
        // Two empty walks would compare equal, so the baseline must hold a fair number of items
        // before it proves anything.
        ASSERT_GT(alone.size(), 100u);
        for (std::size_t listers : { 1u, 2u, 5u })
            ASSERT_EQ(walked(tree, listers), alone) << "seed " << seed << ", " << listers << " listing threads";
    }
}

// Each fixture is a small repository (or plain folder); the walk must list what
// ripgrep lists, and git decides the fixture's tricky paths the same way.
TEST_F(Walker, ListsWhatRipgrepListsInRepositories)
{
    fs::path repo = root / "repo";
    git_init(repo);
    put_file(repo / ".gitignore",
             "# comment\n*.log\n!keep.log\nbuild/\n/top-only.md\ndocs/**/draft-*.md\n**/cache\n[ab]?.txt\n"
             "\\#hash.md\n\\!bang.md\nspaced.md   \nlogs/**\n!logs/kept.md\n");
    for (auto name : { "a.md", "x.log", "keep.log", "build/b.md", "sub/build/c.md", "top-only.md", "sub/top-only.md",
                       "docs/draft-1.md", "docs/a/b/draft-2.md", "docs/final.md", "docs/a/draft.md",
                       "sub/cache/z.md", "cache", "a1.txt", "c1.txt", "ab1.txt", "#hash.md", "!bang.md", "spaced.md",
                       "logs/x.md", "logs/kept.md", "sub/x.log", "sub/y.tmp", "sub/y.md", "excluded.md",
                       "sub/excluded.md", "old.bak" })
        put_file(repo / name);
    // The nearer file wins: sub/x.log comes back although the top rules drop *.log, and *.tmp
    // counts below sub only.
    put_file(repo / "sub/.gitignore", "!x.log\n*.tmp\n");
    put_file(repo / ".git/info/exclude", "excluded.md\n");
    // The per-user excludes. No rule inside the repository matches old.bak, so its verdict below
    // can come from here alone.
    put_file(root / "home/config/git/ignore", "*.bak\n");
    put_file(repo / ".hidden/h.md");
    put_file(repo / "sub/.dot.md");
    fs::create_symlink("a.md", repo / "link.md");
    fs::create_directory_symlink("sub", repo / "linked-folder");

    auto walked = walk(repo);
    EXPECT_EQ(walked.files, ripgrep_files(repo));
    EXPECT_EQ(walked.failures, 0u);
    struct Tricky {
        const char* path;
        bool ignored;
    };
    // Every verdict is checked twice, against git and against the walk, so a mistaken row fails on
    // git's side and is not taken for a fault of the walk.
    for (auto [path, ignored] : { Tricky { "keep.log", false }, Tricky { "sub/x.log", false },
                                  Tricky { "docs/a/b/draft-2.md", true }, Tricky { "docs/a/draft.md", false },
                                  Tricky { "sub/top-only.md", false }, Tricky { "sub/cache/z.md", true },
                                  Tricky { "ab1.txt", false }, Tricky { "#hash.md", true },
                                  Tricky { "logs/kept.md", false }, Tricky { "sub/excluded.md", true },
                                  Tricky { "old.bak", true } }) {
        EXPECT_EQ(git_ignores(repo, path), ignored) << path;
        EXPECT_EQ(walked.files.contains((repo / path).string()), !ignored) << path;
    }
}

TEST_F(Walker, ReadsTheGlobalExcludesFileNamedInTheConfiguration)
{
    fs::path repo = root / "repo";
    git_init(repo);
    // The section before [core] makes the reader look past settings that are not its own, and the
    // tilde has to resolve to the test's home folder, where my-ignores is written.
    put_file(root / "home/config/git/config", "[user]\n\tname = x\n[core]\n\texcludesFile = ~/my-ignores\n");
    put_file(root / "home/my-ignores", "*.old\n");
    // This default file must lose its effect once the configuration names another one: a.md stays
    // listed despite *.md here.
    put_file(root / "home/config/git/ignore", "*.md\n");
    for (auto name : { "a.md", "b.old", "c.txt" })
        put_file(repo / name);
    auto walked = walk(repo);
    EXPECT_EQ(walked.files, ripgrep_files(repo));
    EXPECT_EQ(walked.files, (std::set<std::string> { (repo / "a.md").string(), (repo / "c.txt").string() }));
}

TEST_F(Walker, OutsideARepositoryOnlyDotIgnoreCounts)
{
    fs::path plain = root / "plain";
    put_file(plain / ".gitignore", "a.md\n");
    put_file(plain / ".ignore", "b.md\n");
    // A deeper .ignore overrides the one above it, so deep/b.md is listed while b.md at the top is
    // not.
    put_file(plain / "deep/.ignore", "!b.md\n");
    for (auto name : { "a.md", "b.md", "deep/b.md", "c.md" })
        put_file(plain / name);
    auto walked = walk(plain);
    EXPECT_EQ(walked.files, ripgrep_files(plain));
    EXPECT_TRUE(walked.files.contains((plain / "a.md").string()));
    EXPECT_FALSE(walked.files.contains((plain / "b.md").string()));
    EXPECT_TRUE(walked.files.contains((plain / "deep/b.md").string()));
}

TEST_F(Walker, HonoursTheIgnoreFilesOfTheRootsParents)
{
    fs::path repo = root / "repo";
    git_init(repo);
    // A rule with a slash in the middle is anchored to the folder of its file: inner/p.md is
    // dropped and inner/deeper/p.md stays, although the walk starts two levels below that file.
    put_file(repo / ".gitignore", "sub/inner/p.md\nq.md\n");
    put_file(repo / "sub/.ignore", "r.md\n");
    // Overrides the q.md rule of the repository's top file, so the rules of the parents must be
    // applied from the outermost inwards.
    put_file(repo / "sub/.gitignore", "!q.md\n");
    fs::path inner = repo / "sub/inner";
    for (auto name : { "p.md", "q.md", "r.md", "s.md", "deeper/p.md" })
        put_file(inner / name);
    auto walked = walk(inner);
    EXPECT_EQ(walked.files, ripgrep_files(inner));
    EXPECT_EQ(walked.files, (std::set<std::string> { (inner / "q.md").string(), (inner / "s.md").string(),
                                                     (inner / "deeper/p.md").string() }));
    EXPECT_FALSE(git_ignores(repo, "sub/inner/q.md"));
}

TEST_F(Walker, WalksAHiddenRootAndCountsWhatItCannotRead)
{
    // The rule against hidden names applies below the starting folder and not to it: .notes is
    // walked, .notes/.drafts is left out.
    fs::path hidden = root / ".notes";
    put_file(hidden / "a.md");
    put_file(hidden / ".drafts/b.md");
    auto walked = walk(hidden);
    EXPECT_EQ(walked.files, std::set<std::string> { (hidden / "a.md").string() });
    EXPECT_EQ(walked.failures, 0u);
    // A folder that cannot be listed is one failure (root lists anything).
    if (::geteuid() != 0) {
        put_file(hidden / "locked/c.md");
        fs::permissions(hidden / "locked", fs::perms::none);
        auto locked = walk(hidden);
        // Access is given back before the check, so that the folder can be removed afterwards
        // whatever the check says.
        fs::permissions(hidden / "locked", fs::perms::owner_all);
        EXPECT_EQ(locked.failures, 1u);
    }

    // A starting folder that does not exist is reported through the visitor as one item without an
    // entry.
    auto gone = walk(root / "missing");
    EXPECT_TRUE(gone.files.empty());
    EXPECT_EQ(gone.failures, 1u);
}

TEST_F(Walker, AJujutsuRepositoryTurnsGitRulesOn)
{
    fs::path repo = root / "jj";
    // An empty .jj folder is enough; there is no .git here, and .gitignore still takes effect.
    fs::create_directories(repo / ".jj");
    put_file(repo / ".gitignore", "a.md\n");
    put_file(repo / "a.md");
    put_file(repo / "b.md");
    EXPECT_EQ(walk(repo).files, std::set<std::string> { (repo / "b.md").string() });
}

TEST_F(Walker, CountsAFaultyIgnoreFileAboveTheRootOnly)
{
    fs::path top = root / "top";
    // Both files have one bad line, yet a single failure is expected, for the file above the root.
    // The good line after each bad one still counts: x.md and y.md are both dropped.
    put_file(top / ".ignore", "[unclosed\nx.md\n");
    put_file(top / "in/.ignore", "[also unclosed\ny.md\n");
    for (auto name : { "in/x.md", "in/y.md", "in/z.md" })
        put_file(top / name);
    auto walked = walk(top / "in");
    EXPECT_EQ(walked.files, std::set<std::string> { (top / "in/z.md").string() });
    EXPECT_EQ(walked.failures, 1u);
}

TEST(IgnoreRules, ReadsGlobsAsGitDoes)
{
    using kavelu::search::decode_lossy;
    using kavelu::search::IgnoreVerdict;
    using kavelu::search::match_ignore_rules;
    using kavelu::search::parse_ignore_file;
    struct Case {
        const char* rules;
        const char* path;
        bool folder;
        IgnoreVerdict verdict;
    };
    const Case cases[] = {
        { "\xEF\xBB\xBF" "a.md\r\n", "a.md", false, IgnoreVerdict::Ignore },
        { "*.md\n!b.md\n", "x/b.md", false, IgnoreVerdict::Keep },
        { "out/\n", "out", false, IgnoreVerdict::None },
        { "out/\n", "x/out", true, IgnoreVerdict::Ignore },
        { "/top\n", "x/top", false, IgnoreVerdict::None },
        { "a/**/b\n", "a/b", false, IgnoreVerdict::Ignore },
        { "a/**/b\n", "a/x/y/b", false, IgnoreVerdict::Ignore },
        { "a/**\n", "a", true, IgnoreVerdict::None },
        { "a/**\n", "a/x/y", false, IgnoreVerdict::Ignore },
        { "a*b\n", "a/b", false, IgnoreVerdict::None },
        { "a**b\n", "axxb", false, IgnoreVerdict::Ignore },
        { "?.md\n", "é.md", false, IgnoreVerdict::Ignore },
        { "[!a-c]x\n", "dx", false, IgnoreVerdict::Ignore },
        { "[!a-c]x\n", "bx", false, IgnoreVerdict::None },
        { "[]]x\n", "]x", false, IgnoreVerdict::Ignore },
        { "\\ \n", " ", false, IgnoreVerdict::Ignore },
        { "a\\ \n", "a ", false, IgnoreVerdict::Ignore },
        { "\\*\n", "x", false, IgnoreVerdict::None },
        { "\\*\n", "*", false, IgnoreVerdict::Ignore },
        { "**\n", "any/thing", false, IgnoreVerdict::Ignore },
    };
    for (const auto& c : cases) {
        auto file = parse_ignore_file(c.rules);
        std::u32string path = decode_lossy(c.path);
        // The last part of the path, "b.md" for "x/b.md"; without a slash it is the whole path.
        std::u32string name = path.substr(path.rfind(U'/') == std::u32string::npos ? 0 : path.rfind(U'/') + 1);
        EXPECT_EQ(match_ignore_rules(file, path, name, c.folder), c.verdict) << c.rules << " / " << c.path;
    }
    // The unclosed "[x" and the lone backslash that ends the text are bad; "ok" between them is
    // not.
    EXPECT_EQ(parse_ignore_file("[x\nok\nend\\").bad_lines, 2u);
    // Section and key match in any letter case, and the later value is passed over because it
    // stands under [other].
    EXPECT_EQ(kavelu::search::config_excludes_file("[Core]\nexcludesfile=/a\n[other]\nexcludesFile=/b\n"), "/a");
    EXPECT_EQ(kavelu::search::config_excludes_file("[core]\n\texcludesFile = \"~/my ignores\" # own\n"),
              "~/my ignores");
}

}
