/*
 * Checks the rules for names and paths: which file names are accepted, how extensions are
 * recognised, how a free numbered name is found, and how paths are resolved and compared. The
 * plain name rules are tried on bare strings, while numbering and resolving also use a temporary
 * folder with real files and symbolic links.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "filesystem/paths.h"
#include "support/temp_folder.h"

using namespace kavelu::filesystem;

TEST(Paths, FileNames)
{
    // Reserved device names are refused in either case and with extensions, as Aux.tar.gz shows. A
    // trailing dot or blank, control characters and bytes that are not UTF-8 are refused too.
    for (const char* refused : { "", ".", "..", "a/b", "a\\b", "a:b", "what?", "tab\there", "name.", "name ", "NUL", "nul.md",
                                 "LPT9.txt", "Aux.tar.gz", "a<b", "pipe|", "\x7F", "bad\xFF" })
        EXPECT_FALSE(is_valid_file_name(refused)) << refused;
    // These are near misses: COM0, lpt10 and com10 fall outside the reserved digits 1 to 9, and
    // CONFIG merely begins with a reserved name.
    for (const char* accepted : { ".hidden", " leading space", "COM0", "lpt10", "CONFIG.md", "console.txt", "com10", "中文.md" })
        EXPECT_TRUE(is_valid_file_name(accepted)) << accepted;
}

TEST(Paths, Extensions)
{
    EXPECT_TRUE(is_markdown_extension("/x/A.MD"));
    EXPECT_TRUE(is_markdown_extension("b.Markdown"));
    // A name made of a leading dot and "md" is a hidden file without an extension, and a trailing
    // blank belongs to the extension.
    for (const char* no : { ".md", "md", "file.md ", "file.mdx", "/x/.md", ".." })
        EXPECT_FALSE(is_markdown_extension(no)) << no;
    EXPECT_TRUE(is_text_extension("x.JSON"));
    EXPECT_TRUE(is_text_extension("y.htm"));
    // The flag decides whether plain text files count as documents besides Markdown.
    EXPECT_TRUE(is_document_file("n.txt", true));
    EXPECT_FALSE(is_document_file("n.txt", false));
}

TEST(Paths, NumberedNames)
{
    EXPECT_EQ(numbered_name("/t/notes.md", 2, false), "/t/notes 2.md");
    // The number goes before the last extension only.
    EXPECT_EQ(numbered_name("/t/archive.tar.gz", 3, false), "/t/archive.tar 3.gz");
    EXPECT_EQ(numbered_name("/t/.gitignore", 2, false), "/t/.gitignore 2");
    // For a folder the dot is part of the name, so the number goes at the very end.
    EXPECT_EQ(numbered_name("/t/2024.03", 2, true), "/t/2024.03 2");

    TempFolder folder;
    write_bytes(folder.file("notes.md"), "");
    write_bytes(folder.file("notes 2.md"), "");
    // Both the plain name and number 2 are taken, so 3 is the first free one.
    EXPECT_EQ(unique_target_name(folder.file("notes.md"), false), folder.file("notes 3.md"));
    std::filesystem::create_directory(folder.file("2024.03"));
    EXPECT_EQ(unique_target_name(folder.file("2024.03"), true), folder.file("2024.03 2"));
    ::symlink("/nowhere", folder.file("dangling.md").c_str());
    // A link whose target is missing still occupies its name, so a check that follows links would
    // wrongly call it free.
    EXPECT_EQ(unique_target_name(folder.file("dangling.md"), false), folder.file("dangling 2.md"));
}

TEST(Paths, ResolvingAndComparing)
{
    TempFolder folder;
    std::filesystem::create_directory(folder.file("Docs"));
    write_bytes(folder.file("Docs/A.md"), "a");
    ::symlink(folder.file("Docs").c_str(), folder.file("link").c_str());
    auto direct = resolve_path(folder.file("Docs/A.md"));
    auto through_link = resolve_path(folder.file("link/../Docs/./A.md"));
    auto via_link = resolve_path(folder.file("link/A.md"));
    ASSERT_TRUE(direct && through_link && via_link);
    EXPECT_TRUE(same_path(*direct, *via_link));
    EXPECT_EQ(*direct, *through_link);
    // Comparison respects case.
    EXPECT_FALSE(same_path(*direct, folder.file("docs/a.md")));
    EXPECT_FALSE(resolve_path(folder.file("missing.md")));

    // A target need not exist yet, but its parent must. Links in the parent are resolved and the
    // new name is appended.
    auto target = resolve_target_path(folder.file("link/new.md"));
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, *resolve_path(folder.file("Docs")) + "/new.md");
    // A path ending in ".." names no file to create.
    auto no_name = resolve_target_path(folder.file("missing/.."));
    EXPECT_FALSE(no_name);
    auto no_parent = resolve_target_path(folder.file("missing/deeper/x.md"));
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error().kind(), kavelu::ErrorKind::Io);

    EXPECT_TRUE(is_at_or_under("/a/b/c", "/a/b"));
    EXPECT_TRUE(is_at_or_under("/a/b", "/a/b/"));
    // The match is by whole components: /a/bc merely begins with the same characters as /a/b.
    EXPECT_FALSE(is_at_or_under("/a/bc", "/a/b"));
}

TEST(Paths, DocumentNames)
{
    EXPECT_EQ(document_name(std::nullopt), "未命名.md");
    EXPECT_EQ(document_name(std::string("/x/notes.md")), "notes.md");
    // The root has no file name, so it gets the same default as a document without a path.
    EXPECT_EQ(document_name(std::string("/")), "未命名.md");
    EXPECT_EQ(document_name(std::string("/x/b\xFFz.md")), "b\xEF\xBF\xBDz.md");
}
