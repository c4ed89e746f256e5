// `publishPresets` through the request entry point, the common step of the publish
// requests, and the recent publish choices in a real database file.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/database.h"
#include "documents/support/session.h"
#include "publish/handlers.h"
#include "publish/recent.h"

namespace kavelu::publish {
namespace {

using nlohmann::json;

class PublishRequests : public testing::DocumentSession {
protected:
    database::Database& store() { return *engine->database; }

    std::string open(const std::string& path, const std::string& window = "main")
    {
        auto reply = ask({ { "type", "open" }, { "path", path } }, window);
        EXPECT_TRUE(reply.contains("id")) << reply;
        return reply.value("id", "");
    }

    json presets(const std::optional<std::string>& id = std::nullopt, const std::string& window = "main")
    {
        json request { { "type", "publishPresets" } };
        if (id)
            request["id"] = *id;
        return ask(request, window);
    }
};

TEST_F(PublishRequests, ListsTheSevenDestinationsAndNothingRecentInAnEmptyTable)
{
    auto reply = presets();
    ASSERT_TRUE(reply.contains("presets")) << reply;
    ASSERT_EQ(reply["presets"].size(), 7u);
    std::vector<std::string> ids;
    for (const auto& p : reply["presets"])
        ids.push_back(p["id"]);
    EXPECT_EQ(ids, (std::vector<std::string> { "wechat", "zhihu", "gdocs", "notion", "word-mail", "long-image", "static-site" }));
    EXPECT_EQ(reply["presets"][0], json::parse(R"({"id":"wechat","nameKey":"ui.publishWechat","ready":true,
        "imageDefault":"steps","imageAllowed":["steps","keep-url"],"output":"html",
        "themes":["simple","ink","teal","orange","night"],"width":677})"));
    EXPECT_EQ(reply["presets"][5], json::parse(R"({"id":"long-image","nameKey":"ui.publishLongImage","ready":true,
        "imageDefault":"embed","imageAllowed":["embed"],"output":"image","themes":[],"width":816})"));
    EXPECT_EQ(reply["last"], nullptr);
    EXPECT_EQ(reply["folders"], json::object());
}

TEST_F(PublishRequests, AnswersTheDocumentsOwnChoiceElseTheNewest)
{
    std::string saved = write_file("saved.md", "# Saved\n");
    std::string other = write_file("other.md", "# Other\n");
    ASSERT_TRUE(record_publish_recent(store(), saved, "zhihu", std::nullopt, "steps", 100));
    ASSERT_TRUE(record_publish_recent(store(), "/elsewhere/newest.md", "wechat", std::string("ink"), "keep-url", 300));
    ASSERT_TRUE(remember_site_folder(store(), "hugo", "/sites/blog", 200));

    auto own = presets(open(saved));
    EXPECT_EQ(own["last"], json::parse(R"({"preset":"zhihu","theme":null,"imageStrategy":"steps"})"));
    EXPECT_EQ(own["folders"], json::parse(R"({"hugo":"/sites/blog"})"));

    auto never = presets(open(other));
    EXPECT_EQ(never["last"], json::parse(R"({"preset":"wechat","theme":"ink","imageStrategy":"keep-url"})"));

    auto untitled = ask({ { "type", "openUntitled" }, { "text", "draft" } });
    EXPECT_EQ(presets(untitled["id"].get<std::string>())["last"], never["last"]);
    EXPECT_EQ(presets()["last"], never["last"]);

    // A site write is the latest choice of all when it is the newest row.
    ASSERT_TRUE(remember_site_folder(store(), "jekyll", "/sites/notes", 400));
    EXPECT_EQ(presets()["last"], json::parse(R"({"preset":"static-site","theme":"jekyll","imageStrategy":"embed"})"));
}

TEST_F(PublishRequests, TheCommonStepRefusesAnotherWindowsClosedStaleAndOversizedDocuments)
{
    std::string mine = open(write_file("mine.md", "text"));
    std::string theirs = open(write_file("theirs.md", "text"), "second");
    EXPECT_EQ(presets(theirs), error_json({ { "code", "OtherWindow" }, { "message", "second" } }));
    EXPECT_EQ(presets(std::string("no-such-document"))["error"]["message"]["key"], "backend.closed");
    EXPECT_TRUE(presets(mine).contains("presets"));

    EXPECT_TRUE(publish_document_text(*engine, "main", mine, 0));
    auto stale = publish_document_text(*engine, "main", mine, 1);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), Error::revision());

    std::string limit(PublishTextLimit, 'a');
    std::string at_limit = open(write_file("limit.md", limit));
    EXPECT_TRUE(presets(at_limit).contains("presets"));
    std::string over = open(write_file("over.md", limit + "a"));
    EXPECT_EQ(presets(over)["error"], json::parse(R"({"code":"Localized","message":{"key":"backend.limit",
        "labels":{"subject":"ui.publishTitle"},"values":{"limit":"10 MiB"}}})"));
}

TEST_F(PublishRequests, RecentChoicesKeepOneRowAPathAndTheNewestFiveHundred)
{
    ASSERT_TRUE(record_publish_recent(store(), "/a.md", "wechat", std::nullopt, "steps", 10));
    ASSERT_TRUE(record_publish_recent(store(), "/a.md", "gdocs", std::string("teal"), "embed", 20));
    EXPECT_EQ(publish_recent_for(store(), std::string("/a.md")).value(), (PublishRecent { "gdocs", "teal", "embed" }));
    // What was stored comes back as it was, even a strategy that is no wire name.
    ASSERT_TRUE(record_publish_recent(store(), "/b.md", "notion", std::nullopt, "sideways", 5));
    EXPECT_EQ(publish_recent_for(store(), std::string("/b.md")).value()->image_strategy, "sideways");

    ASSERT_TRUE(remember_site_folder(store(), "hugo", "/one", 30));
    ASSERT_TRUE(remember_site_folder(store(), "hugo", "/two", 31));
    ASSERT_TRUE(record_publish_recent(store(), "/a.md", "static-site", std::string("hugo"), "embed", 40));
    EXPECT_EQ(publish_site_folders(store()).value(), (std::map<std::string, std::string> { { "hugo", "/two" } }));

    for (int i = 0; i < 501; ++i)
        ASSERT_TRUE(record_publish_recent(store(), "/many/" + std::to_string(i) + ".md", "zhihu", std::nullopt, "embed", 1000 + i));
    // The 501st distinct path pushed out the oldest of them, and every earlier row.
    auto locked = store().lock();
    auto count = locked->prepare("SELECT count(*), min(at) FROM publish_recent");
    ASSERT_TRUE(count);
    ASSERT_TRUE(count->step().value());
    EXPECT_EQ(count->integer(0).value(), 500);
    EXPECT_EQ(count->integer(1).value(), 1001);
}

}
}
