/*
 * Runs workspace searches and checks the messages they send: batches of hits, then one closing
 * message with the totals. Results are compared with ripgrep's on the same folders, with exact
 * messages for edge cases, and between runs with different numbers of reading threads. The search
 * is entered at several levels: the search function itself, the command with its cancel entries,
 * the command table as a window calls it, and the kavelu-request tool as a separate process. At
 * each level a receiver collects the messages, and its return value tells the search whether to go
 * on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/documents.h"
#include "documents/support/session.h"
#include "filesystem/paths.h"
#include "platform/windows.h"
#include "requests/blocking_pool.h"
#include "requests/command_table.h"
#include "search/search_command.h"
#include "search/workspace_search.h"
#include "search/support/trees.h"

using kavelu::records::Query;
using kavelu::testing::put_file;
using kavelu::testing::quoted;
using kavelu::testing::run_command;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

using Lines = std::set<std::pair<std::string, std::uint64_t>>;

// One search as its receiver saw it: the messages in order of arrival, and the hits of the batches
// reduced to (path, line) pairs. A line with several hits appears once in the pairs.
struct Searched {
    std::vector<Json> messages;
    Lines lines;
    kavelu::Result<void> result;
};

Searched search(const fs::path& folder, const Query& query, bool text_files = false)
{
    Searched out;
    // The flag stays false and the receiver accepts everything, so the search ends by itself or at
    // its own limit.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    out.result = kavelu::search::search_workspace(folder.string(), query, text_files, cancel,
                                                  [&](const std::string& message) {
                                                      out.messages.push_back(Json::parse(message));
                                                      return true;
                                                  });
    for (const auto& message : out.messages)
        if (message["type"] == "batch")
            for (const auto& hit : message["hits"])
                out.lines.emplace(hit["path"], hit["line"]);
    return out;
}

// The (path, line) pairs ripgrep finds in document files, and the files it found lines
// in that are not UTF-8 (which our search counts as failures instead).
struct RipgrepLines {
    Lines lines;
    std::set<std::string> not_utf8;
};

RipgrepLines ripgrep(const fs::path& folder, const std::string& flags, const std::string& pattern)
{
    RipgrepLines out;
    // Only document files (as a type: a glob would override the ignore rules).
    std::string command = "rg --json -j1 --no-config --type-add 'doc:*.{md,MD,mkd,mdown,markdown}' -t doc " + flags
        + " -e " + quoted(pattern) + " " + quoted(folder.string()) + " 2>/dev/null";
    for (const auto& text : kavelu::testing::output_lines(run_command(command))) {
        // Without exceptions, a line that is not JSON comes back as discarded and is passed over.
        auto line = Json::parse(text, nullptr, false);
        if (line.is_discarded() || line["type"] != "match")
            continue;
        const auto& data = line["data"];
        // ripgrep gives "text" for valid UTF-8 and "bytes" otherwise; a path without "text" is
        // left out of the comparison.
        if (!data["path"].contains("text"))
            continue;
        std::string path = data["path"]["text"];
        // The file type above and our own test of extensions need not agree, so only files that
        // both accept are kept.
        if (!kavelu::filesystem::is_markdown_extension(path))
            continue;
        if (!data["lines"].contains("text"))
            out.not_utf8.insert(path);
        else
            out.lines.emplace(path, data["line_number"].get<std::uint64_t>());
    }
    return out;
}

Query query(std::string pattern, bool regex, bool case_sensitive)
{
    return Query { .pattern = std::move(pattern), .regex = regex, .case_sensitive = case_sensitive };
}

// Runs a fixed set of queries over a folder with both programs and compares the (path, line)
// pairs, so the number of matches within a line plays no part.
void expect_same_lines(const fs::path& folder)
{
    struct Case {
        Query query;
        std::string flags;
    };
    // The flags must say the same as the query beside them: -F for plain text and -P for an
    // expression, -s when letter case counts and -i when it does not. "a.b(c)" is plain text, so
    // its dot and brackets stand for themselves.
    const Case cases[] = {
        { query("Debian", false, true), "-F -s" },
        { query("license", false, false), "-F -i" },
        { query("colou?r", true, false), "-P -i" },
        { query("^#{4}\\s[A-Z]", true, true), "-P -s" },
        { query("Ü", false, false), "-F -i" },
        { query("[А-я]+", true, true), "-P -s" },
        { query("\\p{Han}", true, true), "-P -s" },
        { query("a.b(c)", false, true), "-F -s" },
        { query("\\b\\d{4}-\\d{2}-\\d{2}\\b", true, true), "-P -s" },
        { query("\\w+@\\w+\\.\\w+", true, false), "-P -i" },
    };
    for (const auto& c : cases) {
        auto ours = search(folder, c.query);
        ASSERT_TRUE(ours.result.has_value()) << c.query.pattern;
        auto theirs = ripgrep(folder, c.flags, c.query.pattern);
        // Our search stops at 2,000 hits. With as many lines on ripgrep's side the two lists could
        // differ through that cut alone, so such a query is refused here.
        ASSERT_LT(theirs.lines.size(), 2000u) << c.query.pattern;
        Lines kept;
        for (const auto& line : ours.lines)
            if (!theirs.not_utf8.contains(line.first))
                kept.insert(line);
        EXPECT_EQ(kept, theirs.lines) << c.query.pattern << " in " << folder;
    }
}

class WorkspaceSearch : public kavelu::testing::TreeTest { };

TEST_F(WorkspaceSearch, FindsTheLinesRipgrepFinds)
{
    fs::path repo = root / "repo";
    git_init(repo);
    put_file(repo / ".gitignore", "ignored/\n*.tmp.md\n");
    put_file(repo / "a.md", "Debian license\n#### Heading\ncolor and COLOUR\n");
    // Letters with umlauts, Cyrillic and Han text, one CRLF ending, and a last line that has a hit
    // but no line end.
    put_file(repo / "b.MD", "über ÜBER\nкот и пёс\n猫が好き\na.b(c) axb(c)\r\nlast line without end license");
    // "x2024-02-29" has no word boundary before its digits and "1999-1-01" has a month of one
    // digit. The lines with other scripts' digits test what \d accepts, and ripgrep's answer
    // settles it.
    put_file(repo / "dates.md", "on 2024-02-29 by ana@example.org\nx2024-02-29 1999-1-01\n"
                                "٢٠٢٤-٠٢-٢٩ and ２０２４-０２-２９\nÉcrit le 2023-10-05 à Zoë@exemple.fr\n");
    put_file(repo / "ignored/c.md", "Debian\n");
    put_file(repo / "x.tmp.md", "Debian\n");
    // The hit stands behind 70,000 characters on the first line, and the next line's number must
    // still be 2.
    put_file(repo / "sub/d.markdown", std::string(70000, 'x') + " license\nDebian\n");
    put_file(repo / ".hidden/e.md", "Debian\n");
    put_file(repo / "notes.txt", "Debian\n");
    expect_same_lines(repo);
}

TEST_F(WorkspaceSearch, FindsTheLinesRipgrepFindsInTheSystemsDocumentation)
{
    // Stops when packages are missing: with fewer documents the comparison could agree without
    // having tested much.
    ASSERT_EQ(kavelu::testing::missing_document_packages(), "");
    expect_same_lines(KAVELU_DOCUMENTS);
}

// The kavelu-request tool over a fresh data folder: request and search lines in, each
// output line parsed.
std::vector<Json> run_tool(const fs::path& folder, const std::vector<Json>& lines)
{
    std::string input;
    // dump() without indentation escapes line breaks inside strings, so each request stays on one
    // line of the input.
    for (const auto& line : lines)
        input += line.dump() + "\n";
    put_file(folder / "input", input);
    std::string output = run_command(std::string(KAVELU_TEST_BIN) + "/kavelu-request " + quoted((folder / "data").string())
                                     + " < " + quoted((folder / "input").string()));
    std::vector<Json> parsed;
    for (const auto& line : kavelu::testing::output_lines(output))
        parsed.push_back(Json::parse(line));
    return parsed;
}

// One search's output: its channel messages and its reply.
struct ToolSearch {
    std::vector<Json> batches;
    Json done;
    Json reply;
};

// Cuts the tool's output into searches. Channel messages are added to the search at hand, and the
// next line of any other kind is its reply and closes it. This relies on a search's messages all
// coming before its reply.
std::vector<ToolSearch> searches_of(const std::vector<Json>& output)
{
    std::vector<ToolSearch> out(1);
    for (const auto& line : output) {
        if (line.is_object() && line.contains("channel")) {
            const Json& message = line["channel"];
            if (message["type"] == "batch")
                out.back().batches.push_back(message);
            else
                out.back().done = message;
            continue;
        }
        out.back().reply = line;
        // Opens a place for the next search after every reply, so one empty place is left at the
        // end and is taken off after the loop.
        out.emplace_back();
    }
    out.pop_back();
    return out;
}

// Encodes text as UTF-16 with a byte order mark, low byte first: the letter a (0x0061) becomes 61
// 00.
std::string utf16le(const std::u16string& text)
{
    std::string out = "\xFF\xFE";
    for (char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

TEST_F(WorkspaceSearch, EdgeCasesThroughTheRequestTool)
{
    fs::path w = root / "w";
    std::string many;
    // 100 lines more than the limit of 2,000 hits, so the search has to be cut.
    for (int i = 0; i < 2100; ++i)
        many += "hitmany " + std::to_string(i) + "\n";
    put_file(w / "many.md", many);
    std::string some;
    // 130 hits fill two batches of 64 and leave 2 for a third.
    for (int i = 0; i < 130; ++i)
        some += "hitsome\n";
    put_file(w / "some.md", some);
    put_file(w / "legacy.md", "legacyword one\nlegacyword caf\xE9\nlegacyword three\n");
    put_file(w / "nul.md", std::string("nulword 1\nnulword 2\nnulword 3\0nulword 4\nnulword 5\n", 50));
    put_file(w / "utf16.md", utf16le(u"a\nutfword b\nc utfword\n"));
    std::string long_line;
    // 8 ASCII characters and 599 two-byte ones, 1,206 bytes in all, to show whether a long line is
    // cut by characters or bytes.
    for (int i = 0; i < 600; ++i)
        long_line += i == 0 ? "longword" : "é";
    put_file(w / "long.md", long_line + "\ncrlfword12\r\n");
    // The pattern (a+)+$ can split the run of a's in countless ways, and the b makes every one of
    // them fail.
    put_file(w / "evil.md", std::string(5000, 'a') + "b\n");
    put_file(w / "words.md", "concat cat\nconcatenate\n_cat_\n猫cat猫\n");
    put_file(w / ".hidden/h.md", "hiddenword\n");
    put_file(root / "outside/target.md", "linkword\n");
    fs::create_symlink(root / "outside/target.md", w / "link.md");
    put_file(w / "notes.txt", "textword\n");

    auto ask = [](std::string pattern, bool regex = false, bool whole = false, std::string window = "main") {
        return Json { { "window", window }, { "command", "search" }, { "id", "s" },
                      { "query", { { "pattern", pattern }, { "regex", regex }, { "caseSensitive", true },
                                   { "wholeWord", whole } } } };
    };
    // 1,366 euro signs of three bytes each are 4,098 bytes. The pattern's limit of 4,096 is thus
    // shown to count bytes, since the number of characters is far below it.
    std::string euros;
    for (int i = 0; i < 1366; ++i)
        euros += "€";
    // The checks below go by position: runs[0] is the first search after the workspace request,
    // runs[17] the last. A search added in the middle moves all the numbers after it.
    auto output = run_tool(root, {
        { { "window", "main" }, { "request", { { "type", "workspace" }, { "path", w.string() } } } },
        ask(std::string(4096, 'x')), ask(std::string(4097, 'x')), ask(euros),
        ask("hitmany"), ask("hitsome"), ask("legacyword"), ask("nulword"), ask("utfword"), ask("longword"),
        ask("crlfword"), ask("(a+)+$", true), ask("cat", false, true), ask("hiddenword"), ask("linkword"),
        ask("textword"), ask("(", true), ask("x(?=y)", true), ask("x", false, false, "other"),
    });
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output[0], w.string());
    // The first line answers the workspace request and belongs to no search, so it is left out
    // before the rest is grouped.
    auto runs = searches_of(std::vector<Json>(output.begin() + 1, output.end()));
    ASSERT_EQ(runs.size(), 18u);
    // Builds the whole closing message, so that a missing or surplus field fails the comparison as
    // much as a wrong total does.
    auto done = [](std::uint64_t count, bool truncated, std::uint64_t errors) {
        return Json::parse("{\"type\":\"done\",\"count\":" + std::to_string(count) + ",\"cancelled\":false,\"truncated\":"
                           + (truncated ? "true" : "false") + ",\"errors\":" + std::to_string(errors) + "}");
    };
    auto lines_of = [](const ToolSearch& run) {
        std::vector<std::uint64_t> lines;
        for (const auto& batch : run.batches)
            for (const auto& hit : batch["hits"])
                lines.push_back(hit["line"]);
        return lines;
    };

    EXPECT_EQ(runs[0].reply, nullptr);
    EXPECT_EQ(runs[0].done, done(0, false, 0));
    EXPECT_EQ(runs[1].reply["error"]["message"]["key"], "backend.searchLength");
    // A refused pattern sends nothing on the channel, not even a closing message; the error is in
    // the reply alone.
    EXPECT_TRUE(runs[1].batches.empty() && runs[1].done.is_null());
    EXPECT_EQ(runs[2].reply["error"]["message"]["key"], "backend.searchLength");

    // 2,000 hits: 31 batches of 64 and one of 16.
    ASSERT_EQ(runs[3].batches.size(), 32u);
    for (std::size_t i = 0; i < 31; ++i)
        EXPECT_EQ(runs[3].batches[i]["hits"].size(), 64u);
    EXPECT_EQ(runs[3].batches[31]["hits"].size(), 16u);
    EXPECT_EQ(runs[3].done, done(2000, true, 0));
    ASSERT_EQ(runs[4].batches.size(), 3u);
    EXPECT_EQ(runs[4].batches[2]["hits"].size(), 2u);
    EXPECT_EQ(runs[4].done, done(130, false, 0));

    EXPECT_EQ(lines_of(runs[5]), std::vector<std::uint64_t> { 1 });
    EXPECT_EQ(runs[5].done, done(1, false, 1));
    EXPECT_EQ(lines_of(runs[6]), (std::vector<std::uint64_t> { 1, 2, 3 }));
    EXPECT_EQ(runs[6].batches[0]["hits"][2]["text"], "nulword 3");
    EXPECT_EQ(runs[6].done, done(3, false, 0));
    EXPECT_EQ(lines_of(runs[7]), (std::vector<std::uint64_t> { 2, 3 }));
    // The text of a hit arrives as UTF-8 with its line end, whatever the encoding of the file.
    EXPECT_EQ(runs[7].batches[0]["hits"][0]["text"], "utfword b\n");

    std::string kept = runs[8].batches[0]["hits"][0]["text"];
    // 500 characters are kept: the 8 of "longword" and 492 of é, which makes 992 bytes.
    EXPECT_EQ(kept, long_line.substr(0, 8 + 2 * 492));
    EXPECT_EQ(runs[9].batches[0]["hits"][0]["text"], "crlfword12\r\n");
    EXPECT_EQ(runs[9].batches[0]["hits"][0]["line"], 2);

    // A runaway expression meets the match limit: one failure, no hang.
    EXPECT_EQ(runs[10].reply, nullptr);
    EXPECT_EQ(runs[10].done["errors"], 1);

    EXPECT_EQ(lines_of(runs[11]), (std::vector<std::uint64_t> { 1, 3, 4 }));
    // The files that are hidden, linked or plain text: each search ends normally with no hit and
    // no failure.
    for (std::size_t i : { 12u, 13u, 14u })
        EXPECT_EQ(runs[i].done, done(0, false, 0)) << i;
    EXPECT_EQ(runs[15].reply["error"]["code"], "Invalid");
    EXPECT_TRUE(runs[15].batches.empty() && runs[15].done.is_null());
    // A pattern with look-ahead is refused, and the message has to name the construct.
    EXPECT_NE(runs[16].reply["error"]["message"].get<std::string>().find("look-ahead"), std::string::npos);
    // The workspace was opened for the window "main"; another window has none and cannot search.
    EXPECT_EQ(runs[17].reply["error"]["message"]["key"], "ui.searchNeedsWorkspace");
}

// Runs the search command inside the test process, with a function as the channel. What that
// function does or returns in the middle of a search is how these tests cancel it, hold it up or
// break it off.
class SearchCommand : public kavelu::testing::DocumentSession {
protected:
    // Makes one file with a hit on each line and opens its folder for the window "main", the same
    // window under which run searches.
    std::string workspace_with_hits(int hits)
    {
        std::string text;
        for (int i = 0; i < hits; ++i)
            text += "hit\n";
        write_file("a.md", text);
        EXPECT_TRUE(ask({ { "type", "workspace" }, { "path", files.string() } }).is_string());
        return files.string();
    }

    kavelu::Result<void> run(const std::string& id, const kavelu::search::SearchChannel& channel)
    {
        return kavelu::search::run_workspace_search(*engine, "main", id, Query { .pattern = "hit" }, channel);
    }
};

TEST_F(SearchCommand, ACancelAfterTheLastFileStillSaysCancelled)
{
    workspace_with_hits(2);
    std::vector<Json> messages;
    auto result = run("late", [&](const std::string& message) {
        messages.push_back(Json::parse(message));
        // Two hits do not fill a batch, so they are sent when the only file has been read. The
        // cancel arrives with nothing left to search, and the closing message must report it all
        // the same.
        if (messages.back()["type"] == "batch")
            ask({ { "type", "cancelSearch" }, { "id", "late" } });
        return true;
    });
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1]["cancelled"], true);
    EXPECT_EQ(messages[1]["count"], 2);
    // A search takes its entry out when it ends, so that ids do not pile up in the engine.
    EXPECT_TRUE(engine->searches.with([](auto& searches) { return searches.empty(); }));
}

TEST_F(SearchCommand, AChannelThatFailsStopsTheSearchAsCancelled)
{
    workspace_with_hits(130);
    std::vector<std::string> messages;
    auto result = run("gone", [&](const std::string& message) {
        messages.push_back(message);
        // Refuses the first batch of 64. The search reads no further for the remaining 66 hits,
        // but it still offers the closing message, and the refused batch is in the count.
        return false;
    });
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], R"({"type":"done","count":64,"cancelled":true,"truncated":false,"errors":0})");
}

TEST_F(SearchCommand, ADeletedWorkspaceCountsOneFailure)
{
    workspace_with_hits(1);
    // Removed only after the workspace was opened, so the command still has a folder to search.
    // The search itself succeeds and reports the loss as one failure.
    fs::remove_all(files);
    std::vector<std::string> messages;
    ASSERT_TRUE(run("x", [&](const std::string& m) {
        messages.push_back(m);
        return true;
    }));
    EXPECT_EQ(messages, std::vector<std::string> { R"({"type":"done","count":0,"cancelled":false,"truncated":false,"errors":1})" });
}

// A search that ends while a later one under the same id still runs leaves the later
// one's entry, so that one can still be cancelled.
TEST_F(SearchCommand, AnEarlierSearchUnderTheSameIdLeavesTheLatersEntry)
{
    workspace_with_hits(1);
    // Two signals fix the order. later_running says that the later search has registered and sent
    // its first message; release lets it go on once the first search has ended and the cancel has
    // been given.
    std::promise<void> later_running;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<Json> later_messages;
    std::thread later;
    auto first = run("same", [&](const std::string& message) {
        if (Json::parse(message)["type"] != "batch")
            return true;
        // Started from within the first search's batch, so the first is certain to be running
        // still when the second takes over the id.
        later = std::thread([&] {
            bool signalled = false;
            (void)run("same", [&](const std::string& m) {
                later_messages.push_back(Json::parse(m));
                // The function is called again for the closing message, and setting a promise
                // twice would throw.
                if (!signalled) {
                    signalled = true;
                    later_running.set_value();
                    released.wait();
                }
                return true;
            });
        });
        // Holds the first search back until the later one has replaced its entry. Without this the
        // first could end too early and the test would prove nothing.
        later_running.get_future().wait();
        return true;
    });
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(engine->searches.with([](auto& searches) { return searches.contains("same"); }));
    // The cancel has to come before the release; the other way round the later search might
    // already be finished.
    ask({ { "type", "cancelSearch" }, { "id", "same" } });
    release.set_value();
    // later_messages is filled on the other thread and may be read only after this join.
    later.join();
    ASSERT_FALSE(later_messages.empty());
    EXPECT_EQ(later_messages.back()["cancelled"], true);
}

// The windows of a desktop whose one window may be closed: a closed window's channel
// refuses every message.
class ClosingWindows final : public kavelu::platform::WindowHost {
public:
    void bring_forward(const std::string&) override { }
    void present(const std::string&) override { }
    void send_event(const std::string&, const std::string&, const Json&) override { }
    void broadcast_event(const std::string&, const Json&) override { }
    void send_channel(const std::string&, std::uint64_t, const Json&) override { }
    bool send_channel_text(const std::string&, std::uint64_t, const std::string& message) override
    {
        std::lock_guard lock(mutex);
        // A message is noted before it is refused, so the tests can count what was offered to a
        // closed window. The mutex is there because the command runs on a pool thread.
        offered.push_back(Json::parse(message));
        return !closed;
    }
    std::vector<std::string> labels() const override { return { "main" }; }
    kavelu::Result<void> create_editor_window(const std::string&, const kavelu::platform::WindowPlacement&) override { return {}; }
    kavelu::Result<void> destroy_window(const std::string&) override { return {}; }
    kavelu::Result<void> resize_window(const std::string&, double, double) override { return {}; }
    kavelu::Result<void> move_window(const std::string&, double, double) override { return {}; }
    kavelu::Result<void> centre_window(const std::string&) override { return {}; }
    std::vector<kavelu::platform::Monitor> monitors() const override { return {}; }

    std::mutex mutex;
    std::vector<Json> offered;
    bool closed = false;
};

// Sends the search command through the command table with JSON arguments, as a window does. This
// brings in the reading of the arguments and the channel by number, which the tests above go past.
class SearchCall : public SearchCommand {
protected:
    kavelu::CommandReply call(const Json& arguments)
    {
        kavelu::requests::CommandContext context { engine, &pool, &windows };
        std::promise<kavelu::CommandReply> replied;
        kavelu::platform::CommandCall command { "search", arguments.dump(), "main",
                                                [&](kavelu::CommandReply reply) { replied.set_value(std::move(reply)); }, {} };
        EXPECT_TRUE(kavelu::requests::invoke_handler(command, context));
        // Waits for the reply. The reply function refers to the promise on this stack frame, so
        // call must not return before it has been used.
        return replied.get_future().get();
    }

    kavelu::requests::BlockingPool pool { 1 };
    ClosingWindows windows;
};

TEST_F(SearchCall, ASurplusQueryElementIsRefusedInTheCommandsOwnWords)
{
    // A query may come as an array of its fields in order. This one has six elements, one too
    // many, and the refusal must come in exactly these words.
    auto reply = call({ { "id", "s" }, { "query", { "hit", false, true, false, "", 1 } }, { "channel", 1 } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "invalid args `query` for command `search`: invalid length 6, expected fewer elements in array");
    // Five elements are accepted as a query. The error is now about the missing workspace, which
    // shows that the arguments were read.
    auto five = call({ { "id", "s" }, { "query", { "hit", false, true, false, "" } }, { "channel", 1 } });
    EXPECT_EQ(five.value["message"]["key"], "ui.searchNeedsWorkspace") << five.value;
}

TEST_F(SearchCall, TheSearchOfAClosedWindowStopsAtItsFirstRefusedMessage)
{
    // 300 hits make four batches of 64 and one of 44; with the closing message that is six
    // messages.
    workspace_with_hits(300);
    Json query = { { "pattern", "hit" }, { "regex", false }, { "caseSensitive", true } };
    auto open = call({ { "id", "open" }, { "query", query }, { "channel", 1 } });
    EXPECT_TRUE(open.ok);
    EXPECT_EQ(windows.offered.size(), 6u) << "five batches and the end";

    windows.offered.clear();
    windows.closed = true;
    auto closed = call({ { "id", "closed" }, { "query", query }, { "channel", 2 } });
    EXPECT_TRUE(closed.ok) << closed.value;
    EXPECT_EQ(closed.value, nullptr);
    // The first batch is refused, and after it only the closing message is offered. A closed
    // window does not turn the reply into an error.
    ASSERT_EQ(windows.offered.size(), 2u);
    EXPECT_EQ(windows.offered[1]["cancelled"], true);
    EXPECT_EQ(windows.offered[1]["count"], 64);
}

}

// Files read on several threads send what one thread reading them in turn sends,
// event for event: the walk's order, the cut at 2,000 hits, the failures counted up to
// it. Each seed makes a tree of files with matching lines, lines that are not UTF-8,
// NULs and long files.
TEST_F(WorkspaceSearch, SeveralReadersSendWhatOneSends)
{
    int truncated = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        fs::path folder = root / ("walk" + std::to_string(seed));
        const int files = 40 + static_cast<int>(random() % 200);
        for (int i = 0; i < files; ++i) {
            std::string text;
            // In even seeds every 17th file, the first included, may run to 9,000 lines. Its lines
            // come from the first two cases below, so each holds a hit, and such trees can reach
            // the limit of 2,000.
            const bool long_file = seed % 2 == 0 && i % 17 == 0;
            const int lines = 1 + static_cast<int>(random() % (long_file ? 9000 : 60));
            for (int line = 0; line < lines; ++line) {
                switch (long_file ? random() % 2 : random() % 9) {
                case 0:
                    text += "a word here\n";
                    break;
                case 1:
                    text += "word\r\n";
                    break;
                case 2:
                    // Added one time in twenty; otherwise the case writes no line at all, so that
                    // most of the files stay valid UTF-8.
                    if (random() % 20 == 0)
                        text += "bad \xff word\n";
                    break;
                case 3:
                    if (random() % 50 == 0)
                        text += std::string("nul\0word\n", 9);
                    break;
                default:
                    text += "nothing to see\n";
                }
            }
            // Folders of every depth, some of them ignored (with what they hold), so that
            // the folders listed ahead of the walk are taken in its order or let go.
            fs::path part = folder / ("part" + std::to_string(i % 7));
            for (int depth = static_cast<int>(random() % 4); depth > 0; --depth)
                part /= (random() % 6 == 0 ? "skip" : "sub") + std::to_string(random() % 3);
            put_file(part / ("note" + std::to_string(i) + ".md"), text);
        }
        // skip0 is not listed, so folders of that name are searched while skip1 and skip2 are left
        // out with everything below them.
        put_file(folder / ".ignore", "skip1/\nskip2/\n");
        for (const auto& query : { Query { .pattern = "word", .case_sensitive = true }, Query { .pattern = "WORD", .whole_word = true } }) {
            // Returns the raw messages, so batch limits, the order of hits and the closing totals
            // all have to agree between the runs.
            auto messages = [&](std::size_t threads) {
                std::vector<std::string> out;
                auto cancel = std::make_shared<std::atomic<bool>>(false);
                auto done = kavelu::search::search_workspace(folder.string(), query, false, cancel, [&](const std::string& m) {
                    out.push_back(m);
                    return true;
                }, threads);
                EXPECT_TRUE(done.has_value());
                return out;
            };
            const auto one = messages(1);
            ASSERT_FALSE(one.empty());
            // Counts the cut searches by the one-thread run alone, once for each seed and query.
            truncated += one.back().find("\"truncated\":true") != std::string::npos;
            for (std::size_t threads : { 2u, 5u })
                ASSERT_EQ(messages(threads), one) << "seed " << seed << ", " << threads << " threads, " << query.pattern;
        }
    }
    // Both ends are walked: searches cut at 2,000 hits and searches that end first.
    EXPECT_GT(truncated, 0);
    // Twelve seeds with two queries each make 24 searches, so a smaller number proves that at
    // least one ended before the limit.
    EXPECT_LT(truncated, 24);
}
