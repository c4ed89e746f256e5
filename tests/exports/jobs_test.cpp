// Conversion jobs through the `request` entry point: the job table's limits, one
// running job per window, the document checks, cancelling, releasing and closing.
#include <set>

#include "exports/support/jobs.h"

namespace kavelu::testing {

namespace {

using ConversionJobs = ExportSession;

TEST_F(ConversionJobs, AnHtmlExportRunsItsStagesAndAnswersItsPath)
{
    auto doc = open("doc.md", "# Title\n\nText.\n");
    // The hook runs on the thread of the job while the test waits, so the list is filled under a
    // lock.
    std::vector<std::string> stages;
    std::mutex mutex;
    conversion::set_stage_hook([&](conversion::ConversionJob&, std::string_view key) {
        std::lock_guard lock(mutex);
        stages.emplace_back(key);
    });
    auto id = convert(export_input(doc, (files / "report.html").string()));
    ASSERT_TRUE(id.is_string()) << id;
    EXPECT_EQ(id.get<std::string>().size(), 36u);
    auto done = finished(id);
    // The hook refers to locals of this test, so it has to be taken out before they go; the job
    // has ended by now and no longer adds stages.
    conversion::set_stage_hook({});
    // Compares the whole answer, so a new or missing field is noticed too. `backend.complete` is
    // the stage of the ended job but is not among those the hook was told of, which stop at
    // `backend.writing`.
    EXPECT_EQ(done, json({ { "state", "done" }, { "stage", "backend.complete" }, { "markdown", nullptr },
                           { "warnings", json::array() }, { "path", (files / "report.html").string() }, { "error", nullptr } }));
    EXPECT_EQ(stages, (std::vector<std::string> { "backend.parsing", "backend.collectingImages", "backend.generating", "backend.writing" }));
    EXPECT_NE(read_file((files / "report.html").string()).find("<h1 dir=\"auto\" id=\"title\">Title</h1>"), std::string::npos);
}

TEST_F(ConversionJobs, TwentyJobsAtMostUntilOneIsReleased)
{
    std::vector<std::string> ids;
    // Each job gets its own window, so the limit of one running job per window cannot interfere.
    // All of them end in an error and still take up a place until they are released.
    for (int i = 0; i < 20; ++i) {
        auto window = "w" + std::to_string(i);
        auto id = convert(import_input(), window);
        ASSERT_TRUE(id.is_string()) << id;
        EXPECT_EQ(finished(id, window)["state"], "error");
        ids.push_back(id.get<std::string>());
    }
    // With twenty places taken, neither a new window nor one whose job has ended can start
    // another.
    EXPECT_EQ(convert(import_input(), "other"), error_json(localized("backend.taskBusy")));
    EXPECT_EQ(convert(import_input(), "w0"), error_json(localized("backend.taskBusy")));
    EXPECT_EQ(ask({ { "type", "releaseConversion" }, { "id", ids[3] } }, "w3"), json(nullptr));
    EXPECT_EQ(ask({ { "type", "releaseConversion" }, { "id", ids[3] } }, "w3"), error_json(localized("ui.importMissing")));
    // A window whose job has ended may start the next.
    auto next = convert(import_input(), "w0");
    EXPECT_TRUE(next.is_string()) << next;
    finished(next, "w0");
}

TEST_F(ConversionJobs, OneRunningJobPerWindowAndTwoWindowsAtOnce)
{
    auto first = open("one.md", "one\n", "main");
    auto second = open("two.md", "two\n", "side");
    StageGate gate("backend.generating");
    auto a = convert(export_input(first, (files / "one.html").string()), "main");
    auto b = convert(export_input(second, (files / "two.html").string()), "side");
    ASSERT_TRUE(a.is_string() && b.is_string()) << a << b;
    // Both runners stand at the gate at the same time, which shows that jobs of two windows do not
    // wait for each other.
    ASSERT_TRUE(gate.wait_for(2));
    EXPECT_EQ(convert(export_input(first, (files / "again.html").string()), "main"), error_json(localized("backend.taskBusy")));
    // The hook is called before the new stage is recorded, so a job held at `backend.generating`
    // still reports the stage before it.
    EXPECT_EQ(progress(a, "main")["stage"], "backend.collectingImages");
    // Another window's job is no job at all to this one.
    EXPECT_EQ(progress(a, "side"), error_json(localized("ui.importMissing")));
    EXPECT_EQ(progress("no-such-job", "side"), error_json(localized("ui.importMissing")));
    gate.open();
    EXPECT_EQ(finished(a, "main")["state"], "done");
    EXPECT_EQ(finished(b, "side")["state"], "done");
}

TEST_F(ConversionJobs, TheDocumentIsCheckedBeforeAJobIsRegistered)
{
    auto doc = open("doc.md", "text\n");
    auto other = open("other.md", "other\n", "side");
    // These refusals are answers to `convert` itself and not the state of a job: a document held
    // by another window, then a revision that does not match, then a well-formed id that is not
    // open.
    EXPECT_EQ(convert(export_input(other, (files / "x.html").string())), error_json({ { "code", "OtherWindow" }, { "message", "side" } }));
    auto stale = doc;
    stale.revision += 1;
    EXPECT_EQ(convert(export_input(stale, (files / "x.html").string())), error_json({ { "code", "Revision" } }));
    Opened missing { "00000000-0000-4000-8000-000000000000", 0 };
    EXPECT_EQ(convert(export_input(missing, (files / "x.html").string()))["error"]["message"]["key"], "backend.closed");

    std::string limit(10485760, 'a');
    auto at_limit = ask({ { "type", "openUntitled" }, { "text", limit } });
    Opened big { at_limit.value("id", ""), at_limit.value("revision", std::uint64_t(0)) };
    // A null path is turned down only inside the job, as `backend.onlyPdf`. Getting an id first
    // thus shows that a text of exactly 10 MiB passed the size check, while one byte more is
    // refused at once.
    auto accepted = convert(export_input(big, nullptr));
    ASSERT_TRUE(accepted.is_string()) << accepted;
    EXPECT_EQ(finished(accepted)["error"], localized("backend.onlyPdf"));
    auto over = ask({ { "type", "openUntitled" }, { "text", limit + "a" } });
    Opened bigger { over.value("id", ""), over.value("revision", std::uint64_t(0)) };
    EXPECT_EQ(convert(export_input(bigger, nullptr)),
              error_json({ { "code", "Localized" },
                           { "message", { { "key", "backend.limit" }, { "values", { { "limit", "10 MiB" } } }, { "labels", { { "subject", "ui.exportCurrent" } } } } } }));
    EXPECT_FALSE(std::filesystem::exists(files / "x.html"));
}

TEST_F(ConversionJobs, ACancelIsNoticedAtTheNextStage)
{
    auto doc = open("doc.md", "text\n");
    // Held by pointer so that it can be destroyed halfway through the test, which lets the runner
    // go on after the cancel has been asked for.
    auto gate = std::make_unique<StageGate>("backend.generating");
    auto id = convert(export_input(doc, (files / "report.html").string()));
    ASSERT_TRUE(gate->wait_for(1));
    EXPECT_EQ(ask({ { "type", "cancelConversion" }, { "id", id } }), json(nullptr));
    gate.reset();
    auto state = finished(id);
    EXPECT_EQ(state["state"], "cancelled");
    EXPECT_EQ(state["error"], localized("backend.cancelled"));
    // The job was stopped on entering `backend.generating`, so the last stage recorded is the one
    // before, and no path is reported.
    EXPECT_EQ(state["stage"], "backend.collectingImages");
    EXPECT_EQ(state["path"], nullptr);
    // Cancelling what has ended changes nothing.
    EXPECT_EQ(ask({ { "type", "cancelConversion" }, { "id", id } }), json(nullptr));
    EXPECT_EQ(progress(id), state);
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(files))
        left.insert(entry.path().filename().string());
    // Only the source is left in the folder: neither the export nor a half-written helper file may
    // remain.
    EXPECT_EQ(left, std::set<std::string> { "doc.md" });
}

TEST_F(ConversionJobs, EqualWarningsAppearOnce)
{
    auto doc = open("doc.md", "![gone](missing.png) and ![gone](missing.png) and ![other](none.png)\n");
    auto id = convert(export_input(doc, (files / "report.html").string()));
    auto state = finished(id);
    ASSERT_EQ(state["state"], "done") << state;
    // The three pictures give two warnings: the first two agree in alt text and reason and are
    // merged, the third has another alt text. They keep the order in which they first appeared.
    ASSERT_EQ(state["warnings"].size(), 2u) << state;
    EXPECT_EQ(state["warnings"][0]["key"], "backend.exportImage");
    EXPECT_EQ(state["warnings"][0]["values"]["alt"], "gone");
    EXPECT_EQ(state["warnings"][1]["values"]["alt"], "other");
    EXPECT_EQ(state["warnings"][0]["details"]["message"]["key"], "backend.imageMissing");
}

TEST_F(ConversionJobs, ClosingAWindowDropsItsJobs)
{
    auto doc = open("doc.md", "text\n");
    auto gate = std::make_unique<StageGate>("backend.generating");
    auto id = convert(export_input(doc, (files / "report.html").string()));
    ASSERT_TRUE(gate->wait_for(1));
    // Takes the record out of the table while it is still listed there, since closing the window
    // removes the entry and its end could not be observed afterwards.
    auto job = engine->conversion_jobs.with([&](auto& jobs) { return jobs.at(id.get<std::string>()); });
    EXPECT_EQ(ask({ { "type", "windowClosed" } }), json(nullptr));
    EXPECT_EQ(progress(id), error_json(localized("ui.importMissing")));
    engine->conversion_jobs.with([](auto& jobs) { EXPECT_TRUE(jobs.empty()); });
    gate.reset();
    // The runner still ends on its own, cancelled, into the record only it holds now.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < until;) {
        // The lock is taken anew in each round and let go at its end, so the runner can write its
        // state in between. If ten seconds pass, the loop simply ends and the check below fails on
        // "running".
        std::lock_guard lock(job->state_lock);
        if (job->state != "running")
            break;
    }
    std::lock_guard lock(job->state_lock);
    EXPECT_EQ(job->state, "cancelled");
}

}

}
