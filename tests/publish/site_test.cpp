// The static-site post: its front matter, its picture copies and links, the checks of
// slug, date and targets, and real sites that Hugo and Jekyll build around the posts.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "publish/site.h"
#include "publish/support/publish_fixtures.h"
#include "publish/support/publish_session.h"

namespace kavelu::publish {
namespace {

using nlohmann::json;
using records::SiteGenerator;

struct FrontMatterCase {
    const char* name;
    std::string text;
    std::optional<bool> draft;
    std::string front_matter;
    std::string body;
};

TEST(SiteFrontMatter, ReadsTheDocumentsBlockAndWritesThePostsEntries)
{
    const FrontMatterCase cases[] = {
        { "no block", "Text\n", false, "---\ntitle: \"Notes\"\ndate: 2024-05-01\ndraft: false\ntags: []\n---\n", "Text\n" },
        { "yaml keeps title and tags, replaces date with its continuation lines and draft",
          "---\ntitle: Draft\ndate:\n  - 2020-01-01\n\tmore\nkeep: me\ndraft: true\ntags:\n- a\n- b\n---\nBody\n", false,
          "---\ntitle: Draft\ndate: 2024-05-01\nkeep: me\ndraft: false\ntags:\n- a\n- b\n---\n", "Body\n" },
        { "toml form", "+++\ntitle = 'Kept'\ndate = 2020-01-01\n+++\nBody", std::nullopt,
          "+++\ntitle = 'Kept'\ndate = 2024-05-01\ntags = []\n+++\n", "Body" },
        { "closed by three dots, written closed by dashes", "---\nauthor: me\n...\n\n\nBody\n", true,
          "---\nauthor: me\ntitle: \"Notes\"\ndate: 2024-05-01\ndraft: true\ntags: []\n---\n", "\n\nBody\n" },
        { "no draft entry keeps an existing draft line", "---\ndraft: yes\n---\n", std::nullopt,
          "---\ndraft: yes\ntitle: \"Notes\"\ndate: 2024-05-01\ntags: []\n---\n", "" },
        { "quoted, commented and indented keys", "---\n\"title\": Q\n# date: no\n  tags: no\n---\n", std::nullopt,
          "---\n\"title\": Q\n# date: no\n  tags: no\ndate: 2024-05-01\ntags: []\n---\n", "" },
        { "an empty title line stays", "---\ntitle:\n---\n", std::nullopt,
          "---\ntitle:\ndate: 2024-05-01\ntags: []\n---\n", "" },
        { "a block that never closes is body", "---\ntitle: open\n", std::nullopt,
          "---\ntitle: \"Notes\"\ndate: 2024-05-01\ntags: []\n---\n", "---\ntitle: open\n" },
        { "CR LF lines and trailing blanks on the delimiters", "--- \r\ndate: 1\r\n---  \r\nBody\r\n", std::nullopt,
          "---\ndate: 2024-05-01\ntitle: \"Notes\"\ntags: []\n---\n", "Body\r\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto split = split_front_matter(c.text);
        EXPECT_EQ(write_front_matter(split.block, "Notes", "2024-05-01", c.draft), c.front_matter);
        EXPECT_EQ(split.body, c.body);
    }
}

TEST(SiteFrontMatter, TitlesEscapeEveryControlCharacterForYamlAndToml)
{
    EXPECT_EQ(quoted_front_matter_text("a\"b\\c\td\n\x01\x7f\u0085\u009f\u00a0é"),
              "\"a\\\"b\\\\c\\td\\n\\u0001\\u007f\\u0085\\u009f\u00a0é\"");
}

TEST(SiteFrontMatter, TitlesTakeTheJsonEscapesAndEscapeDelAndC1Too)
{
    using namespace std::string_literals;
    struct Case {
        std::string text, json, front_matter;
    } cases[] = {
        { "", R"("")", R"("")" },
        { "plain é 中 \u00a0\u00bf\u0100\u2028", "\"plain é 中 \u00a0\u00bf\u0100\u2028\"", "\"plain é 中 \u00a0\u00bf\u0100\u2028\"" },
        { "\0\x01\b\t\n\x0b\f\r\x1f"s, R"("\u0000\u0001\b\t\n\u000b\f\r\u001f")", R"("\u0000\u0001\b\t\n\u000b\f\r\u001f")" },
        { "\"\\/'", R"("\"\\/'")", R"("\"\\/'")" },
        { "a\x7f" "b", "\"a\x7f" "b\"", R"("a\u007fb")" },
        { "\u0080x\u0085\u009f", "\"\u0080x\u0085\u009f\"", R"("\u0080x\u0085\u009f")" },
    };
    for (const auto& c : cases) {
        std::string json;
        kavelu::json::append_json_string(c.text, json);
        EXPECT_EQ(json, c.json) << c.text;
        EXPECT_EQ(quoted_front_matter_text(c.text), c.front_matter) << c.text;
    }
}

TEST(SiteLayout, PlacesPostsAndPicturesAsEachGeneratorServesThem)
{
    struct Case {
        SiteGenerator generator;
        bool draft;
        std::string post, pictures, prefix;
    } cases[] = {
        { SiteGenerator::Hugo, true, "content/posts/p/index.md", "content/posts/p", "" },
        { SiteGenerator::Jekyll, false, "_posts/2024-05-01-p.md", "assets/images/p", "/assets/images/p/" },
        { SiteGenerator::Jekyll, true, "_drafts/p.md", "assets/images/p", "/assets/images/p/" },
        { SiteGenerator::Astro, true, "src/content/blog/p.md", "public/images/p", "/images/p/" },
        { SiteGenerator::Hexo, false, "source/_posts/p.md", "source/images/p", "/images/p/" },
        { SiteGenerator::Hexo, true, "source/_drafts/p.md", "source/images/p", "/images/p/" },
    };
    for (const auto& c : cases) {
        auto paths = layout(c.generator, "p", "2024-05-01", c.draft);
        EXPECT_EQ(path_with_forward_slashes(paths.post), c.post);
        EXPECT_EQ(path_with_forward_slashes(paths.pictures), c.pictures);
        EXPECT_EQ(paths.link_prefix, c.prefix);
    }
}

// Runs a command line; its exit status, with what it printed kept in `log`.
int run_site_peer(const std::string& command, const std::filesystem::path& log)
{
    int status = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_site_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ino_t site_inode_of(const std::filesystem::path& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_ino;
}

constexpr time_t SiteMarkedTime = 1000000;

void site_mark_time(const std::filesystem::path& path)
{
    const struct timespec times[2] = { { SiteMarkedTime, 0 }, { SiteMarkedTime, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

time_t site_modified_of(const std::filesystem::path& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mtim.tv_sec;
}

std::string site_html_unescaped(std::string html)
{
    for (auto [from, to] : { std::pair<std::string, std::string> { "&#34;", "\"" }, { "&quot;", "\"" }, { "&#39;", "'" } }) {
        for (std::size_t at = html.find(from); at != std::string::npos; at = html.find(from, at))
            html.replace(at, from.size(), to);
    }
    return html;
}

// Every HTML file under a folder, joined.
std::string built_site_html(const std::filesystem::path& folder)
{
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".html")
            all += read_site_file(entry.path());
    return site_html_unescaped(all);
}

const std::string SitePostTitle = "Trip \x7f \"notes\"";

class SitePosts : public fixtures::PublishSession {
protected:
    void SetUp() override
    {
        PublishSession::SetUp();
        site = root / "site";
        std::filesystem::create_directories(site);
        std::filesystem::create_directories(files / "pics");
        png = fixtures::png_of(3, 2);
        write_file("pics/photo.png", png);
        write_file("pics/shot.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 12) + "rest");
        write_file("secret.key", "-----BEGIN PRIVATE KEY-----\nnot a picture\n");
    }

    // The README every generator gets: two local pictures, a missing one, a file that
    // is no picture and a picture on the web.
    std::string readme() const
    {
        return "# " + SitePostTitle + "\n\nIntro.\n\n![one](pics/photo.png)\n\n![two](<pics/shot.jpg>)\n\n"
               "![gone](pics/missing.png)\n\n![key](secret.key)\n\n![web](https://example.com/a.png)\n";
    }

    json write_site(const std::string& id, const std::string& generator, json extra = json::object())
    {
        json options { { "generator", generator }, { "folder", site.string() }, { "slug", " trip-notes " },
                       { "date", "2024-05-01" } };
        for (auto& [key, value] : extra.items())
            options[key] = value;
        return publish("publishSiteWrite", id, "static-site", { { "site", options } });
    }

    std::filesystem::path site;
    std::string png;
};

TEST_F(SitePosts, RefusesSlugsAndDatesItCannotUse)
{
    auto id = open_file(write_file("plain.md", "Text\n"));
    auto subject_of = [&](json extra) {
        auto reply = write_site(id, "hugo", std::move(extra));
        return reply.contains("error") ? reply["error"]["message"]["labels"]["subject"] : json(nullptr);
    };
    for (const char* slug : { "   ", ".", "..", ".hidden", "a/b", "a\\b", "con", "CoN", "Con.txt", "name.", "a\x7f" })
        EXPECT_EQ(subject_of({ { "slug", slug } }), "ui.publishSlug") << slug;
    // The slug is checked before the date.
    EXPECT_EQ(subject_of({ { "slug", "." }, { "date", "x" } }), "ui.publishSlug");
    for (const char* date : { "2024-5-01", "2024/05/01", "2024-05-01 ", "2024-05-1" })
        EXPECT_EQ(subject_of({ { "date", date } }), "ui.publishDate") << date;
    EXPECT_EQ(subject_of({ { "date", "2024-13-45" } }), nullptr);
    EXPECT_TRUE(std::filesystem::exists(site / "content/posts/trip-notes/index.md"));
}

TEST_F(SitePosts, ChoosesTheTitleAndJoinsTheBlockAndTheBody)
{
    struct Case {
        const char* name;
        std::string markdown, post;
    } cases[] = {
        { "front matter title wins and stays as written", "---\ntitle: Draft\n---\n\n\n# Other\n",
          "---\ntitle: Draft\ndate: 2024-05-01\ntags: []\n---\n\n# Other\n" },
        { "the first level-1 heading", "Intro\n\n## Second\n\n#  First  \n\n# Later\n",
          "---\ntitle: \"First\"\ndate: 2024-05-01\ntags: []\n---\n\nIntro\n\n## Second\n\n#  First  \n\n# Later\n" },
        { "an empty first heading falls back to the slug", "#\n\n# Later",
          "---\ntitle: \"trip-notes\"\ndate: 2024-05-01\ntags: []\n---\n\n#\n\n# Later\n" },
        { "an empty body leaves the block alone", "---\ntitle: T\n---\n\r\n\n", "---\ntitle: T\ndate: 2024-05-01\ntags: []\n---\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = write_site(open_file(write_file(std::string(c.name) + ".md", c.markdown)), "hexo", { { "replace", true } });
        EXPECT_EQ(reply["images"], 0) << reply;
        EXPECT_EQ(read_site_file(site / "source/_posts/trip-notes.md"), c.post);
    }
}

TEST_F(SitePosts, NamesCopiesOncePerReferenceAndFreesTakenNames)
{
    std::filesystem::create_directories(files / "other");
    write_file("other/photo.png", fixtures::png_of(1, 1));
    write_file("archive.tar.gz", png);
    write_file("other/archive.tar.gz", fixtures::png_of(2, 2));
    write_file(".hidden", png);
    write_file("a<b>.png", png);
    auto id = open_file(write_file("names.md",
        "![a](pics/photo.png) ![b](pics/photo.png) ![c](./pics/photo.png) ![d](other/photo.png)\n"
        "![e](archive.tar.gz) ![f](other/archive.tar.gz) ![g](.hidden) ![h](a%3Cb%3E.png)\n"
        "![i](gone.png) ![j](gone.png) ![k](data:image/png;base64,AA==) ![l][ref] ![m][ref]\n\n[ref]: pics/shot.jpg\n"));
    auto reply = write_site(id, "astro");
    ASSERT_EQ(reply["images"], 8) << reply;
    EXPECT_EQ(reply["missing"], json({ "gone.png", "gone.png" }));
    EXPECT_EQ(reply["shown"], "src/content/blog/trip-notes.md");
    auto post = read_site_file(site / "src/content/blog/trip-notes.md");
    EXPECT_NE(post.find("![a](</images/trip-notes/photo.png>) ![b](</images/trip-notes/photo.png>) "
                        "![c](</images/trip-notes/photo-2.png>) ![d](</images/trip-notes/photo-3.png>)\n"
                        "![e](</images/trip-notes/archive.tar.gz>) ![f](</images/trip-notes/archive.tar-2.gz>) "
                        "![g](</images/trip-notes/.hidden>) ![h](</images/trip-notes/a%3Cb%3E.png>)\n"
                        "![i](gone.png) ![j](gone.png) ![k](data:image/png;base64,AA==) ![l][ref] ![m][ref]\n\n"
                        "[ref]: </images/trip-notes/shot.jpg>\n"),
              std::string::npos) << post;
    for (const char* name : { "photo.png", "photo-2.png", "photo-3.png", "archive.tar.gz", "archive.tar-2.gz", ".hidden",
                              "a<b>.png", "shot.jpg" })
        EXPECT_TRUE(std::filesystem::exists(site / "public/images/trip-notes" / name)) << name;
    EXPECT_EQ(read_site_file(site / "public/images/trip-notes/photo-3.png"), fixtures::png_of(1, 1));
}

TEST_F(SitePosts, WritesEachGeneratorsPostWithItsPicturesOnly)
{
    struct Case {
        std::string generator, post, pictures, link, shown;
    } cases[] = {
        { "hugo", "content/posts/trip-notes/index.md", "content/posts/trip-notes", "<photo.png>", "content/posts/trip-notes/" },
        { "jekyll", "_posts/2024-05-01-trip-notes.md", "assets/images/trip-notes", "</assets/images/trip-notes/photo.png>",
          "_posts/2024-05-01-trip-notes.md" },
        { "astro", "src/content/blog/trip-notes.md", "public/images/trip-notes", "</images/trip-notes/photo.png>",
          "src/content/blog/trip-notes.md" },
        { "hexo", "source/_posts/trip-notes.md", "source/images/trip-notes", "</images/trip-notes/photo.png>",
          "source/_posts/trip-notes.md" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generator);
        auto id = open_file(write_file(c.generator + ".md", readme()));
        auto reply = write_site(id, c.generator);
        EXPECT_EQ(reply, json({ { "path", (site / c.post).string() }, { "shown", c.shown }, { "images", 2 },
                                { "missing", { "pics/missing.png", "secret.key" } } }));
        auto post = read_site_file(site / c.post);
        bool draft_entry = c.generator == "hugo" || c.generator == "astro";
        EXPECT_TRUE(post.starts_with("---\ntitle: \"Trip \\u007f \\\"notes\\\"\"\ndate: 2024-05-01\n" +
                                     std::string(draft_entry ? "draft: false\n" : "") + "tags: []\n---\n\n# Trip"))
            << post;
        EXPECT_NE(post.find("![one](" + c.link + ")"), std::string::npos) << post;
        EXPECT_NE(post.find("![gone](pics/missing.png)\n\n![key](secret.key)\n\n![web](https://example.com/a.png)\n"),
                  std::string::npos);
        EXPECT_EQ(read_site_file(site / c.pictures / "photo.png"), png);
        EXPECT_TRUE(std::filesystem::exists(site / c.pictures / "shot.jpg"));
        EXPECT_FALSE(std::filesystem::exists(site / c.pictures / "secret.key"));
    }
    auto folders = ask({ { "type", "publishPresets" } })["folders"];
    EXPECT_EQ(folders, json({ { "astro", site.string() }, { "hexo", site.string() }, { "hugo", site.string() },
                              { "jekyll", site.string() } }));
    auto last = ask({ { "type", "publishPresets" }, { "id", open_file(files / "hugo.md") } })["last"];
    EXPECT_EQ(last, json({ { "preset", "static-site" }, { "theme", "hugo" }, { "imageStrategy", "embed" } }));
}

TEST_F(SitePosts, HugoAndJekyllBuildTheWrittenPosts)
{
    std::ofstream(site / "hugo.toml") << "baseURL = \"http://example.org/\"\ntitle = \"Site\"\n";
    std::filesystem::create_directories(site / "layouts/_default");
    std::ofstream(site / "layouts/_default/single.html") << "<html><body><h1>{{ .Title }}</h1>{{ .Content }}</body></html>\n";
    std::ofstream(site / "layouts/_default/list.html") << "<html><body>{{ range .Pages }}{{ .Title }}{{ end }}</body></html>\n";
    std::ofstream(site / "_config.yml") << "exclude: [content, layouts, hugo.toml]\n"
                                           "defaults:\n  - scope:\n      path: \"\"\n    values:\n      layout: default\n";
    std::filesystem::create_directories(site / "_layouts");
    std::ofstream(site / "_layouts/default.html") << "<html><body><h1>{{ page.title }}</h1>{{ content }}</body></html>\n";

    auto hugo = write_site(open_file(write_file("hugo.md", readme())), "hugo");
    ASSERT_EQ(hugo["images"], 2) << hugo;
    auto jekyll = write_site(open_file(write_file("jekyll.md", readme())), "jekyll");
    ASSERT_EQ(jekyll["images"], 2) << jekyll;

    auto hugo_out = root / "hugo-out";
    ASSERT_EQ(run_site_peer("hugo --quiet -s '" + site.string() + "' -d '" + hugo_out.string() + "'", root / "hugo.log"), 0)
        << read_site_file(root / "hugo.log");
    auto page = built_site_html(hugo_out / "posts/trip-notes");
    EXPECT_NE(page.find("<h1>" + SitePostTitle + "</h1>"), std::string::npos) << page;
    EXPECT_NE(page.find("src=\"photo.png\""), std::string::npos) << page;
    EXPECT_EQ(read_site_file(hugo_out / "posts/trip-notes/photo.png"), png);
    EXPECT_TRUE(std::filesystem::exists(hugo_out / "posts/trip-notes/shot.jpg"));

    auto jekyll_out = root / "jekyll-out";
    ASSERT_EQ(run_site_peer("cd '" + site.string() + "' && jekyll build -q -d '" + jekyll_out.string() + "'", root / "jekyll.log"), 0)
        << read_site_file(root / "jekyll.log");
    page = built_site_html(jekyll_out / "2024");
    EXPECT_NE(page.find("<h1>" + SitePostTitle + "</h1>"), std::string::npos) << page;
    EXPECT_NE(page.find("src=\"/assets/images/trip-notes/photo.png\""), std::string::npos) << page;
    EXPECT_NE(page.find("src=\"/assets/images/trip-notes/shot.jpg\""), std::string::npos) << page;
    EXPECT_EQ(read_site_file(jekyll_out / "assets/images/trip-notes/photo.png"), png);
}

TEST_F(SitePosts, AnswersWhatExistsThenReplacesOnlyChangedPictures)
{
    auto id = open_file(write_file("again.md", readme()));
    ASSERT_EQ(write_site(id, "jekyll")["images"], 2);
    auto pictures = site / "assets/images/trip-notes";
    auto post = site / "_posts/2024-05-01-trip-notes.md";
    std::ofstream(post) << "edited by hand";
    EXPECT_EQ(write_site(id, "jekyll"), json({ { "exists", { "_posts/2024-05-01-trip-notes.md",
                                                              "assets/images/trip-notes/photo.png",
                                                              "assets/images/trip-notes/shot.jpg" } } }));
    EXPECT_EQ(read_site_file(post), "edited by hand");

    // Copies keep their source's times: a picture left alone keeps the time set here.
    auto same = site_inode_of(pictures / "photo.png");
    site_mark_time(pictures / "photo.png");
    site_mark_time(pictures / "shot.jpg");
    write_file("pics/shot.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 12) + "new");
    EXPECT_EQ(write_site(id, "jekyll", { { "replace", true } })["images"], 2);
    EXPECT_EQ(site_inode_of(pictures / "photo.png"), same);
    EXPECT_EQ(site_modified_of(pictures / "photo.png"), SiteMarkedTime);
    EXPECT_NE(site_modified_of(pictures / "shot.jpg"), SiteMarkedTime);
    EXPECT_TRUE(read_site_file(pictures / "shot.jpg").ends_with("new"));
    EXPECT_TRUE(read_site_file(post).starts_with("---\ntitle:"));
}

// A post and its pictures are shared files: new ones take what the umask leaves of
// 0666, whatever mode the writer's own pictures have; a replaced post keeps its mode.
TEST_F(SitePosts, PostsAndTheirPicturesTakeANewFilesMode)
{
    auto mode_of = [](const std::filesystem::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    };
    mode_t before = ::umask(022);
    ::chmod((files / "pics/photo.png").c_str(), 0600);
    auto id = open_file(write_file("modes.md", readme()));
    ASSERT_EQ(write_site(id, "hugo")["images"], 2);
    auto post = site / "content/posts/trip-notes/index.md";
    EXPECT_EQ(mode_of(post), 0644u);
    EXPECT_EQ(mode_of(site / "content/posts/trip-notes/photo.png"), 0644u);
    ::chmod(post.c_str(), 0600);
    ASSERT_EQ(write_site(id, "hugo", { { "replace", true } })["images"], 2);
    EXPECT_EQ(mode_of(post), 0600u);
    ::umask(before);
}

TEST_F(SitePosts, KeepsEveryTargetInsideTheSiteFolder)
{
    auto elsewhere = root / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    auto id = open_file(write_file("escape.md", readme()));
    auto invalid_path = json::parse(R"({"code":"Localized","message":{"key":"backend.invalid","labels":{"subject":"backend.path"}}})");

    // A link where the post goes.
    std::filesystem::create_directories(site / "content");
    std::filesystem::create_directory_symlink(elsewhere, site / "content/posts");
    EXPECT_EQ(write_site(id, "hugo")["error"], invalid_path);
    // A link where the pictures go, the post's own folder inside the site.
    std::filesystem::create_directories(site / "public");
    std::filesystem::create_directory_symlink(elsewhere, site / "public/images");
    EXPECT_EQ(write_site(id, "astro")["error"], invalid_path);
    // A link as the picture file itself.
    std::filesystem::create_directories(site / "source/images/trip-notes");
    std::filesystem::create_symlink(elsewhere / "photo.png", site / "source/images/trip-notes/photo.png");
    std::ofstream(elsewhere / "photo.png") << "theirs";
    EXPECT_EQ(write_site(id, "hexo", { { "replace", true } })["error"], invalid_path);

    EXPECT_FALSE(std::filesystem::exists(elsewhere / "trip-notes"));
    EXPECT_FALSE(std::filesystem::exists(site / "src"));
    EXPECT_FALSE(std::filesystem::exists(site / "source/_posts"));
    EXPECT_EQ(read_site_file(elsewhere / "photo.png"), "theirs");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere), {}), 1);
}

TEST_F(SitePosts, CopiesNoPictureFromOutsideTheDocumentsFolders)
{
    auto pictures = fixtures::pictures_in_and_out(files);
    auto id = open_file(write_file("doc/pictures.md", pictures.markdown()));
    auto reply = write_site(id, "hugo");
    EXPECT_EQ(reply["images"], 1) << reply;
    EXPECT_EQ(reply["missing"], json(pictures.references));
    auto folder = site / "content/posts/trip-notes";
    EXPECT_EQ(read_site_file(folder / "in.png"), pictures.inside);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(site))
        if (entry.is_regular_file())
            written.push_back(entry.path().filename().string());
    EXPECT_EQ(written.size(), 2u) << "the post and its own picture, nothing of outside";
}

TEST_F(SitePosts, RefusesAMissingFolderAndNamesAnUnreadablePicture)
{
    auto id = open_file(write_file("faults.md", "![mem](/proc/self/mem)\n"));
    auto missing = publish("publishSiteWrite", id, "static-site",
                           { { "site", { { "generator", "hugo" }, { "folder", (root / "none").string() }, { "slug", "p" },
                                         { "date", "2024-05-01" } } } });
    EXPECT_EQ(missing["error"]["message"]["key"], "backend.pathMissing") << missing;
    EXPECT_EQ(missing["error"]["message"]["values"], json({ { "path", (root / "none").string() } }));
    auto file = write_file("file.txt", "x");
    auto not_folder = publish("publishSiteWrite", id, "static-site",
                              { { "site", { { "generator", "hugo" }, { "folder", file }, { "slug", "p" }, { "date", "2024-05-01" } } } });
    EXPECT_EQ(not_folder["error"]["message"]["key"], "backend.pathMissing");

    // A file outside the document's folders is never read, however it would read.
    auto outside = write_site(id, "hugo");
    EXPECT_EQ(outside["missing"], json({ "/proc/self/mem" })) << outside;
    EXPECT_EQ(outside["images"], 0);

    // Only a writer other than root can be refused a file of its own folder.
    if (::geteuid() == 0)
        return;
    std::filesystem::remove_all(site / "content");
    auto locked = write_file("locked.png", png);
    ::chmod(locked.c_str(), 0);
    auto unreadable = write_site(open_file(write_file("locked.md", "![locked](locked.png)\n")), "hugo");
    EXPECT_EQ(unreadable["error"]["code"], "Io") << unreadable;
    EXPECT_NE(unreadable["error"]["message"].get<std::string>().find(locked), std::string::npos) << unreadable;
    EXPECT_FALSE(std::filesystem::exists(site / "content"));
}

}
}
