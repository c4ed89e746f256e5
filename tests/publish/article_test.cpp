// The article every publish render starts from: its title, its cited pictures and
// their records, and the page passes it shares with the HTML export.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "publish/article.h"
#include "publish/support/publish_fixtures.h"
#include "publish/support/publish_session.h"

namespace kavelu::publish {
namespace {

using publish::fixtures::png_of;

// Each test here gets its engine and document folder from the publish session. Tests either render
// Markdown as a whole through `render` or ask about one picture directly with `read_cited_image`.
class PublishArticle : public publish::fixtures::PublishSession {
protected:
    // A failed render is recorded with its error and gives an empty Article, so a loop over
    // several cases goes on to the next one instead of reading a result that is not there.
    Article render(const std::string& markdown, ArticleOptions options = {})
    {
        auto document = document_of("doc.md", markdown);
        auto article = render_article_html(*engine, document, options);
        EXPECT_TRUE(article) << (article ? "" : display_error(article.error()));
        return article ? *article : Article {};
    }
};

TEST_F(PublishArticle, TheTitleIsTheFrontMattersElseTheFirstLevelOneHeading)
{
    // A front matter title of blanks counts as none, so the heading is used, trimmed at its ends
    // but with its inner spaces kept. A level one heading inside a quote counts too. A heading
    // holding just an ideographic space still ends the search and gives an empty title, not
    // "Next"; without any level one heading the title is nullopt.
    struct Case {
        std::string markdown;
        std::optional<std::string> title;
    } cases[] = {
        { "---\ntitle: From matter\n---\n\n# Heading\n", "From matter" },
        { "---\ntitle: \"  \"\n---\n\n#   Spaced   words  \n", "Spaced   words" },
        { "## Second\n\n> # Quoted first\n\n# Later\n", "Quoted first" },
        { "# \u3000\n\n# Next\n", "" },
        { "## Only second\n\ntext\n", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(render(c.markdown).title, c.title) << c.markdown;
}

TEST_F(PublishArticle, PicturesAreNumberedInDocumentOrderAndStandAsPlaceholders)
{
    // Of the three pictures just this one is a file. The second is a remote address inside a link
    // and the third a data URL inside a footnote, so numbering has to reach into both.
    write_file("a.png", png_of(3, 2));
    auto article = render("![first](a.png)\n\n[![second](https://example.org/b.png)](https://example.org)\n\n"
                          "Text[^n].\n\n[^n]: ![third](data:image/png;base64,iVBO)\n");
    ASSERT_EQ(article.images.size(), 3u);
    EXPECT_EQ(article.images[0].alt, "first");
    EXPECT_EQ(article.images[0].mime, "image/png");
    EXPECT_EQ(article.images[1].url, "https://example.org/b.png");
    EXPECT_EQ(article.images[2].data, "data:image/png;base64,iVBO");
    // Placeholders count from 1 while the vector counts from 0, so `images[0]` stands in the page
    // as `kavelu-image:1`.
    for (int n = 1; n <= 3; ++n)
        EXPECT_NE(article.html.find("src=\"kavelu-image:" + std::to_string(n) + "\""), std::string::npos) << article.html;
    EXPECT_EQ(article.html.find("a.png"), std::string::npos);
    EXPECT_NE(article.html.find("class=\"footnotes\""), std::string::npos);
    EXPECT_NE(article.css.find("--ink-faint"), std::string::npos);
}

TEST_F(PublishArticle, ACitedPictureIsDescribedWithoutBeingRead)
{
    auto document = document_of("doc.md", "text\n");
    std::string png = png_of(2, 2);
    write_file("two.bin", "ab");
    write_file("cut.webp", std::string("RIFF\0\0\0\0WE", 10));
    // PNG bytes under a .jpg name: the expected type is image/png, so the type has to come from
    // the content and not from the extension.
    write_file("named.jpg", png);
    struct Case {
        std::string src;
        // At most one of the three flags is set in a case. An uppercase `DATA:` and a missing file
        // set none, and a `file:` address is kept as a url with no path and no size.
        bool path;
        bool url;
        bool data;
        std::optional<std::string> mime;
        // For a data URL this is an estimate in whole numbers, three quarters of the text length
        // with padding not taken off: 9 * 3 / 4 is 6, though `PHN2Zz4=` decodes to 5 bytes.
        // Without a comma the whole text counts, so the 14 characters of `data:image/gif` give 10.
        std::uint64_t bytes;
    } cases[] = {
        { "data:image/png;base64,iVBO", false, false, true, "image/png", 3 },
        { "data:image/svg+xml;base64,PHN2Zz4=", false, false, true, std::nullopt, 9 * 3 / 4 },
        { "data:image/gif", false, false, true, "image/gif", 14 * 3 / 4 },
        { "DATA:image/png;base64,iVBO", false, false, false, std::nullopt, 0 },
        { "file:///etc/passwd", false, true, false, std::nullopt, 0 },
        { "ftp://example.org/x.png", false, true, false, std::nullopt, 0 },
        { "two.bin", true, false, false, std::nullopt, 2 },
        { "cut.webp", true, false, false, std::nullopt, 10 },
        { "named.jpg", true, false, false, "image/png", png.size() },
        { "missing.png", false, false, false, std::nullopt, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        auto image = read_cited_image(*engine, document, 7, c.src, "alt");
        EXPECT_EQ(image.placeholder, "kavelu-image:7");
        EXPECT_EQ(image.src, c.src);
        EXPECT_EQ(image.path.has_value(), c.path);
        EXPECT_EQ(image.url.has_value(), c.url);
        EXPECT_EQ(image.data.has_value(), c.data);
        EXPECT_EQ(image.mime, c.mime);
        EXPECT_EQ(image.bytes, c.bytes);
    }
}

TEST(SniffImageMime, KnowsTheFourTypesByTheirFirstBytes)
{
    using namespace std::string_literals;
    // Most signatures are paired with a copy one byte short, which must not be recognised. The `s`
    // suffix keeps the zero bytes in the RIFF cases, so these are 12 and 11 bytes long instead of
    // ending at the first zero.
    struct Case {
        std::string bytes;
        std::optional<std::string> mime;
    } cases[] = {
        { "\x89PNG\r\n\x1a\n"s, "image/png" },
        { "\x89PNG\r\n\x1a"s, std::nullopt },
        { "\xff\xd8\xff"s, "image/jpeg" },
        { "\xff\xd8"s, std::nullopt },
        { "GIF87a"s, "image/gif" },
        { "GIF89a"s, "image/gif" },
        { "GIF90a"s, std::nullopt },
        { "RIFF\0\0\0\0WEBP"s, "image/webp" },
        { "RIFF\0\0\0\0WEB"s, std::nullopt },
        { ""s, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sniff_image_mime(c.bytes), c.mime) << c.bytes.size();
}

}
}
