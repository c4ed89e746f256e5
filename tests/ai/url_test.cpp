#include <gtest/gtest.h>

#include "net/url.h"

using kavelu::net::parse_url;

TEST(UrlParser, NormalFormsOfAbsoluteUrls)
{
    struct Case {
        const char* input;
        const char* text;
    } cases[] = {
        { "HTTPS://API.Example.COM:443/v1", "https://api.example.com/v1" },
        { "http://example.com:80", "http://example.com/" },
        { "http://example.com:8080/a/b", "http://example.com:8080/a/b" },
        { "  http://example.com/v1  ", "http://example.com/v1" },
        { "http://127.1/", "http://127.0.0.1/" },
        { "http://0x7f.1/", "http://127.0.0.1/" },
        { "http://2130706433/", "http://127.0.0.1/" },
        { "http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/" },
        { "http://[::FFFF:127.0.0.1]/", "http://[::ffff:7f00:1]/" },
        { "http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/" },
        { "http://example.com/a b/\"c\"", "http://example.com/a%20b/%22c%22" },
        { "http://example.com/a/./b/../c", "http://example.com/a/c" },
        { "http://example.com/v1?", "http://example.com/v1?" },
        { "http://example.com/v1#", "http://example.com/v1#" },
        { "http://user:pass@example.com/", "http://user:pass@example.com/" },
        { "http:\\\\example.com\\v1", "http://example.com/v1" },
        { "socks5h://127.0.0.1:1080", "socks5h://127.0.0.1:1080" },
        { "localhost:8080/v1", "localhost:8080/v1" },
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->text(), c.text) << c.input;
    }
}

TEST(UrlParser, PartsThatCallersLookAt)
{
    auto lone = parse_url("http://example.com/?#");
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->query, "");
    EXPECT_EQ(lone->fragment, "");

    auto schemeless = parse_url("localhost:8080/v1");
    ASSERT_TRUE(schemeless);
    EXPECT_EQ(schemeless->scheme, "localhost");
    EXPECT_FALSE(schemeless->host);

    auto v6 = parse_url("http://[::1]:99");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "[::1]");
    EXPECT_EQ(v6->port, 99);
}

TEST(UrlParser, RefusesWhatIsNoAbsoluteUrl)
{
    for (const char* input : { "", "   ", "example.com", "/v1", "1http://x", "http://", "http:///", "http://exa mple.com/",
                               "http://example.com:65536/", "http://example.com:8a/", "http://[::1/", "http://[1:2:3]/",
                               "http://[::1::2]/", "http://256.0.0.1/", "http://1.2.3.4.5/", "http://user@/",
                               "http://ex%41mple%2Fcom/", "http://bücher.example/" }) {
        EXPECT_FALSE(parse_url(input)) << input;
    }
}
