// Checks and downloads against a release service on 127.0.0.1.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <sys/stat.h>

#include "updater/support/release_fixture.h"
#include "support/scratch.h"
#include "updater/update_service.h"
#include "updater/updater.h"

namespace kavelu::updater {
namespace {

using nlohmann::json;

// Each test gets fresh folders, keys and a server of its own. The members are built in the order
// they are declared, so the served folder has to stay above the keys and the server that are made
// from it.
struct ReleaseService : ::testing::Test {
    std::filesystem::path served = testing::make_temporary_folder("kavelu-release");
    // Only the parent folder is made here. The Downloads folder itself is left out, so a
    // successful download also shows that a missing target folder is created.
    std::filesystem::path downloads = testing::make_temporary_folder("kavelu-downloads") / "Downloads";
    testing::SigningKey key = testing::make_signing_key(served, "release");
    testing::SigningKey other = testing::make_signing_key(served, "other");
    testing::ReleaseServer server { served };
    std::string package;
    // Passed to checks and downloads as their stop flag; no test in this fixture sets it, and the
    // shutdown test stops its download through the service instead.
    std::atomic<bool> stop { false };

    ReleaseService()
    {
        // 3145745 bytes, an odd number, so no buffer with a power of two as its size divides it
        // evenly and the last read is a short one. As 31 is odd, the pattern runs through all 256
        // byte values, zero and newline included, before it repeats.
        for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
            package += static_cast<char>((i * 31) % 256);
        testing::write_whole_file(served / "kavelu_0.6.0_amd64.deb", package);
        // One byte longer than the package, so that a signature by the right key can be made over
        // the wrong bytes.
        testing::write_whole_file(served / "other.bin", package + "x");
    }
    ~ReleaseService() override
    {
        std::filesystem::remove_all(served);
        // The temporary folder is the parent of Downloads, so the parent is what has to go.
        std::filesystem::remove_all(downloads.parent_path());
    }

    UpdateConfig config(const std::string& endpoint = "/latest.json") const { return { server.url(endpoint), key.public_line }; }

    // Rewrites latest.json, so the last call decides what the next check sees. The signature is
    // stored as given, which lets a test publish one that does not fit the package.
    void publish(const std::string& url_path, const std::string& signature, const std::string& version = "0.6.0")
    {
        json entry { { "url", server.url(url_path) }, { "signature", signature } };
        json manifest { { "version", version }, { "notes", "Faster saves" }, { "pub_date", "2026-12-01" },
            { "platforms", { { std::string(platform_key()), entry } } } };
        testing::write_whole_file(served / "latest.json", manifest.dump());
    }

    std::string good_signature() { return testing::minisign_signature(served / "kavelu_0.6.0_amd64.deb", key, false); }

    // Needs a manifest published before with a version above 0.5.1. The outer value tells whether
    // the check worked, the inner one whether it offers anything newer.
    FoundRelease found()
    {
        auto checked = check_for_update(config(), "0.5.1", std::chrono::seconds(10), stop);
        EXPECT_TRUE(checked && *checked) << (checked ? "nothing newer" : checked.error().text());
        return std::move(**checked);
    }

    std::vector<std::string> downloaded_names() const
    {
        std::vector<std::string> names;
        // A folder that was never created counts as empty, so tests for failures need not care
        // whether the download got far enough to make it.
        if (std::filesystem::exists(downloads))
            for (const auto& entry : std::filesystem::directory_iterator(downloads))
                names.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorting makes the list comparable. A name ending in
        // "-1.deb" comes before the plain one, as "-" sorts before ".".
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Counts what a download reports. The callbacks hold a pointer to this object, so it must outlive
// the download that uses them.
struct Recorded {
    std::mutex lock;
    std::optional<std::uint64_t> length;
    int starts = 0;
    std::uint64_t progress = 0;
    DownloadEvents events()
    {
        return { [this](std::optional<std::uint64_t> given) {
                    std::lock_guard guard(lock);
                    ++starts;
                    length = given;
                },
            [this](std::uint64_t chunk) {
                std::lock_guard guard(lock);
                // Catches both progress without a start and a second start before later progress.
                EXPECT_EQ(starts, 1) << "progress comes after the start";
                progress += chunk;
            } };
    }
};

TEST_F(ReleaseService, VerifiedPackagesLandUnderTheirNames)
{
    publish("/kavelu_0.6.0_amd64.deb", good_signature());
    for (bool sized : { true, false }) {
        SCOPED_TRACE(sized ? "with a length" : "without a length");
        auto release = found();
        // Only the address changes. The signature covers the bytes of the package and not where it
        // came from, so it still holds.
        if (!sized)
            release.url = server.url("/unsized/kavelu_0.6.0_amd64.deb");
        Recorded recorded;
        auto path = download_release(config(), release, downloads, recorded.events(), stop);
        ASSERT_TRUE(path) << path.error().text();
        EXPECT_EQ(testing::read_whole_file(*path), package);
        EXPECT_EQ(recorded.starts, 1);
        EXPECT_EQ(recorded.progress, package.size());
        // A response without a length must report none, rather than zero or a guess.
        EXPECT_EQ(recorded.length, sized ? std::optional<std::uint64_t>(package.size()) : std::nullopt);
        struct stat info {};
        ASSERT_EQ(::stat(path->c_str(), &info), 0);
        // The mask drops the file type bits; what remains must be read and write for the owner
        // alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // The second download found the name taken and took the next one.
    EXPECT_EQ(downloaded_names(), (std::vector<std::string> { "kavelu_0.6.0_amd64-1.deb", "kavelu_0.6.0_amd64.deb" }));
}

// Each case fails at a different point, two on the signature and two on the HTTP status, and all
// must end with an empty folder. They share one fixture, so a file left by one case would also
// fail the cases after it.
TEST_F(ReleaseService, FailedDownloadsLeaveNothing)
{
    struct Case {
        std::string name;
        std::string url_path;
        std::string signature;
        std::string failure;
    };
    auto wrong_bytes = testing::minisign_signature(served / "other.bin", key, false);
    auto wrong_key = testing::minisign_signature(served / "kavelu_0.6.0_amd64.deb", other, false);
    std::vector<Case> cases {
        { "signature of other bytes", "/kavelu_0.6.0_amd64.deb", wrong_bytes, "does not match" },
        { "another key's signature", "/kavelu_0.6.0_amd64.deb", wrong_key, "not with the update key" },
        { "a package that is not there", "/missing.deb", good_signature(), "status code 404" },
        { "a server error", "/status/500/k.deb", good_signature(), "status code 500" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.url_path, c.signature);
        // The check succeeds even for the bad signatures, because it reads the manifest and not
        // the package. The refusal has to come from the download.
        auto release = found();
        Recorded recorded;
        auto path = download_release(config(), release, downloads, recorded.events(), stop);
        ASSERT_FALSE(path);
        EXPECT_NE(path.error().text().find(c.failure), std::string::npos) << path.error().text();
        EXPECT_EQ(downloaded_names(), std::vector<std::string> {}) << "the temporary file is gone";
    }
}

// The table separates three results: a newer release, a successful check with nothing newer, and a
// failure whose text says why.
TEST_F(ReleaseService, ChecksSayWhatTheServerGave)
{
    publish("/kavelu_0.6.0_amd64.deb", good_signature());
    testing::write_whole_file(served / "page.html", "<html></html>");
    struct Case {
        std::string name;
        UpdateConfig config;
        std::string running;
        // "newer", "none" or a piece of the failure.
        std::string outcome;
    };
    // The piece "onnect" leaves out its first letter so that it matches with either a capital or a
    // small one.
    std::vector<Case> cases {
        { "newer", config(), "0.5.1", "newer" },
        { "running the newest", config(), "0.6.0", "none" },
        { "no manifest", config("/status/404"), "0.5.1", "status code 404" },
        { "a page instead", config("/page.html"), "0.5.1", "valid release JSON" },
        { "nobody listening", { "http://127.0.0.1:1/latest.json", key.public_line }, "0.5.1", "onnect" },
        { "plain http elsewhere", { "http://example.invalid/latest.json", key.public_line }, "0.5.1", "neither https" },
        { "a broken key", { server.url("/latest.json"), "RWQ" }, "0.5.1", "not a minisign public key" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_for_update(c.config, c.running, std::chrono::seconds(10), stop);
        if (c.outcome == "newer" || c.outcome == "none") {
            ASSERT_TRUE(checked) << checked.error().text();
            // Running the newest version is a success that holds no release, not an error.
            EXPECT_EQ(checked->has_value(), c.outcome == "newer");
            continue;
        }
        ASSERT_FALSE(checked);
        EXPECT_NE(checked.error().text().find(c.outcome), std::string::npos) << checked.error().text();
    }
}

// What the shell functions answer, through the service the windows call.
struct Answer {
    // A promise takes one value, so a second reply to the same request would throw.
    std::promise<CommandReply> promise;
    UpdateService::Respond respond()
    {
        // The callback points at this object, which therefore has to live until the reply has
        // come.
        return [this](CommandReply reply) { promise.set_value(std::move(reply)); };
    }
    CommandReply get()
    {
        // The future can be taken from a promise only once, so get works once for each Answer and
        // every request in these tests has its own.
        auto future = promise.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return future.get();
    }
};

// Walks one update through the service: check hands out a rid, download uses it, release ends it.
// The rid is the only link between these calls.
TEST_F(ReleaseService, ServiceFindsDownloadsAndReleases)
{
    publish("/kavelu_0.6.0_amd64.deb", good_signature());
    UpdateService service("0.5.1", config(), [this] { return downloads; });
    Answer check;
    service.check(json { { "timeoutMs", 30000 } }, check.respond());
    auto found = check.get();
    ASSERT_TRUE(found.ok) << found.value.dump();
    EXPECT_EQ(found.value["version"], "0.6.0");
    EXPECT_EQ(found.value["notes"], "Faster saves");
    EXPECT_EQ(found.value["date"], "2026-12-01");
    std::string rid = found.value["rid"];

    std::mutex lock;
    std::vector<json> events;
    Answer download;
    // The lock covers events that arrive on another thread. The vector is read without it after
    // the reply, which relies on the reply coming after the last event.
    service.download(json { { "rid", rid } }, [&](const json& event) {
        std::lock_guard guard(lock);
        events.push_back(event);
    }, download.respond());
    auto done = download.get();
    ASSERT_TRUE(done.ok) << done.value.dump();
    EXPECT_EQ(testing::read_whole_file(done.value["path"].get<std::string>()), package);
    // At least one Started, one Progress and one Finished, which the loop below needs to find
    // anything between the ends.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (json { { "event", "Started" }, { "contentLength", package.size() } }));
    EXPECT_EQ(events.back(), (json { { "event", "Finished" } }));
    std::uint64_t sum = 0;
    // Skips the first and last events, so what is left must be Progress, and its chunks must add
    // up to the package size.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        sum += events[i]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, package.size());

    Answer release;
    service.release(json { { "rid", rid } }, release.respond());
    EXPECT_TRUE(release.get().ok);
    Answer again;
    service.download(json { { "rid", rid } }, [](const json&) {}, again.respond());
    EXPECT_FALSE(again.get().ok) << "a released update cannot be downloaded";

    // The manifest now offers exactly the running version, so the check answers ok with a null
    // value.
    publish("/kavelu_0.6.0_amd64.deb", good_signature(), "0.5.1");
    Answer current;
    service.check(json::object(), current.respond());
    auto nothing = current.get();
    EXPECT_TRUE(nothing.ok);
    EXPECT_TRUE(nothing.value.is_null());
}

TEST_F(ReleaseService, DevelopmentBuildsNeverAsk)
{
    // Without a configuration the check answers with a plain string as its error.
    UpdateService service("0.5.1", std::nullopt, [this] { return downloads; });
    Answer check;
    service.check(json::object(), check.respond());
    auto answer = check.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "devBuild");
}

// The answer and the promise are declared outside the block because the reply to the stopped
// download is read after the service is gone.
TEST_F(ReleaseService, ShutdownStopsARunningDownload)
{
    publish("/hang/k.deb", good_signature());
    Answer download;
    std::promise<void> started;
    {
        UpdateService service("0.5.1", config(), [this] { return downloads; });
        Answer check;
        service.check(json::object(), check.respond());
        std::string rid = check.get().value["rid"];
        bool said = false;
        service.download(json { { "rid", rid } }, [&](const json& event) {
            // Setting the promise twice would throw, so only the first Started counts.
            if (event["event"] == "Started" && !said) {
                said = true;
                started.set_value();
            }
        }, download.respond());
        // Leaving the block before the transfer has begun would test a download that never ran, so
        // the test waits for its Started event first.
        ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // Dropping the service stops the transfer and waits for its thread.
    }
    auto answer = download.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.value.get<std::string>().find("stopped"), std::string::npos) << answer.value.dump();
    // A stopped transfer must clean up its partial file just as a failed one does.
    EXPECT_EQ(downloaded_names(), std::vector<std::string> {});
}

}
}
