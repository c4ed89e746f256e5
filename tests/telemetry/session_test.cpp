/*
 * Plays telemetry sessions on a scratch folder and checks the event texts sent and the two files
 * kept there, install-id and telemetry-state.json. Each TelemetryHarness stands for one run of the
 * program, so a second one on the same folder is a restart that reads what the first left behind.
 * A test starts the session, lets the loop go on with a tick, waits for the event to be recorded
 * and then calls quiet(). That last step matters before reading a file, because the state is
 * stored after the send returns.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "telemetry/support/fakes.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"
#include "support/scratch.h"
#include "telemetry/session.h"
#include "telemetry/state.h"

namespace kavelu::testing {
namespace {

using telemetry::TelemetryState;

// Binary mode keeps line ends as they are, which the comparisons of whole files rely on. A file
// that cannot be opened reads as an empty text.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::optional<TelemetryState> stored_state(const std::filesystem::path& folder)
{
    return telemetry::read_telemetry_state(folder);
}

// The fixed head of every event of the test platform, after the identifier.
std::string fixed(const std::string& id, std::string_view kind)
{
    return "{\"id\":\"" + id + "\",\"k\":\"" + std::string(kind)
        + R"(","v":"1.2.3","ch":"release","os":"linux","osv":"6.1.0","arch":"x64","lang":"de")";
}

class TelemetrySession : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no two tests share a folder. Harnesses are
    // locals of the test body and are gone, with their loops ended, before TearDown removes it.
    std::filesystem::path folder = make_temporary_folder("kavelu-telemetry");
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Call this after a session has stored an identifier; the result is dereferenced directly.
    std::string stored_id() { return *telemetry::read_install_id(folder); }

    // A session that starts with the program and has sent its first event.
    std::string first_event_of_new_start()
    {
        // The harness ends on return without recording an exit, so the state file still says
        // "running":true, as after a killed program.
        TelemetryHarness run(folder);
        return run.first_event();
    }
};

TEST_F(TelemetrySession, FirstRunMakesAnIdentifierAndSendsInstallUntilOneArrives)
{
    {
        TelemetryHarness run(folder);
        // Must come before the start, so that the very first send is refused.
        run.recorder->fail_all();
        run.start(true);
        // No tick has been given yet, so the checks below show that the identifier is on disk
        // before anything is sent.
        run.quiet();
        ASSERT_TRUE(telemetry::read_install_id(folder));
        EXPECT_EQ(read_file(folder / "install-id"), stored_id() + "\n");
        run.tick();
        EXPECT_EQ(run.recorder->wait_for(1).front(), fixed(stored_id(), "install") + "}");
        // The recorder notes a body before send() returns, so wait_for() alone does not prove that
        // the session has dealt with the refusal.
        run.quiet();
        EXPECT_TRUE(stored_state(folder)->install_pending);
    }
    auto id = stored_id();
    // The restart sends "install" again because the stored state still has it pending. This one is
    // accepted, which clears the mark while the identifier stays the same.
    EXPECT_EQ(first_event_of_new_start(), fixed(id, "install") + "}");
    EXPECT_EQ(stored_id(), id);
    EXPECT_FALSE(stored_state(folder)->install_pending);
    EXPECT_EQ(read_file(folder / "telemetry-state.json"),
              R"({"running":true,"started":1700000000,"minutes":0,"last_version":"1.2.3","install_pending":false})");
}

TEST_F(TelemetrySession, LaunchTellsHowThePreviousSessionEnded)
{
    // Uses up the pending install, so that the starts below send "launch".
    first_event_of_new_start();
    auto id = stored_id();
    struct Case {
        const char* name;
        std::string state;
        // What the launch adds after the fixed head. "pm" carries the recorded minutes: a clean
        // exit reports even 0, while a session left running with 0 minutes has none to report and
        // omits it.
        std::string members;
    };
    // "pc" is 0 when the state was left running by the same version or by one without a version on
    // record. It is 1 after a recorded exit, and also when another version left it running, as
    // with 1.2.2 here. A key given twice makes the state unreadable, and then the launch says
    // nothing of an earlier session. An unknown key is passed over, and a missing "running" counts
    // as false.
    const Case cases[] = {
        { "recorded exit", R"({"running":false,"started":1,"minutes":0,"last_version":"1.2.3"})",
          R"(,"pv":"1.2.3","pc":1,"pm":0)" },
        { "killed after a beat", R"({"running":true,"started":1,"minutes":31,"last_version":"1.2.3"})",
          R"(,"pv":"1.2.3","pc":0,"pm":31)" },
        { "killed before any beat", R"({"running":true,"started":1,"minutes":0,"last_version":"1.2.3"})",
          R"(,"pv":"1.2.3","pc":0)" },
        { "left running by another version", R"({"running":true,"started":1,"minutes":0,"last_version":"1.2.2"})",
          R"(,"pv":"1.2.2","pc":1)" },
        { "no version on record", R"({"running":true,"started":1,"minutes":5})", R"(,"pc":0,"pm":5)" },
        { "unreadable state", R"({"running":true,"running":false})", "" },
        { "no state", "", "" },
        { "extra key", R"({"minutes":2,"later":[1,{"a":2}]})", R"(,"pc":1,"pm":2)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each start stores a state of its own, so the file has to be removed or overwritten again
        // for each case.
        if (c.state.empty())
            std::filesystem::remove(folder / "telemetry-state.json");
        else
            write_file(folder / "telemetry-state.json", c.state);
        EXPECT_EQ(first_event_of_new_start(), fixed(id, "launch") + c.members + "}");
    }
}

TEST_F(TelemetrySession, ExitRecordAndKilledSessionsAsTheNextLaunchSeesThem)
{
    first_event_of_new_start();
    auto id = stored_id();
    {
        TelemetryHarness run(folder);
        run.first_event();
        run.activity->store(true);
        run.settings = config::default_settings();
        run.settings->mode = records::EditorMode::Split;
        // 1830 seconds are 30.5 minutes, reported as 30 whole ones.
        run.tick(std::chrono::seconds(1830));
        EXPECT_EQ(run.recorder->wait_for(2)[1], fixed(id, "beat") + R"(,"up":30,"act":1,"mode":"split"})");
        run.quiet();
        // quiet() has just seen the loop asleep, so the settings can change without it reading
        // them meanwhile. Without settings the next beat has no "mode", and its "act":0 shows that
        // the first beat used up the activity flag.
        run.settings.reset();
        // 1830 + 1800 = 3630 seconds since the start, so 60 minutes.
        run.tick(std::chrono::seconds(1800));
        EXPECT_EQ(run.recorder->wait_for(3)[2], fixed(id, "beat") + R"(,"up":60,"act":0})");
        run.quiet();
        // The clock now stands at 3755 seconds, 62 minutes, but no beat follows to store that; the
        // next launch therefore reports 60.
        run.now += 125;
        // killed here: the last beat's minutes stay on record
    }
    EXPECT_EQ(first_event_of_new_start(), fixed(id, "launch") + R"(,"pv":"1.2.3","pc":0,"pm":60})");
    {
        TelemetryHarness run(folder);
        // No tick follows, so the loop stays in its first wait.
        run.start(true);
        run.quiet();
        // 479 seconds, one short of eight minutes, so 7 are stored.
        run.now += 7 * 60 + 59;
        // Records a proper exit: "running" turns false and the minutes are brought up to date
        // without a beat.
        telemetry::save_running_minutes(*run.context);
        run.settle();
        EXPECT_TRUE(run.recorder->bodies().empty()) << "an exit during the first wait sends nothing";
    }
    EXPECT_FALSE(stored_state(folder)->running);
    EXPECT_EQ(stored_state(folder)->minutes, 7u);
    EXPECT_EQ(first_event_of_new_start(), fixed(id, "launch") + R"(,"pv":"1.2.3","pc":1,"pm":7})");
}

TEST_F(TelemetrySession, InvalidIdentifierFilesAreReplaced)
{
    const std::string valid = "0f1e2d3c-4b5a-4697-8877-665544332211";
    struct Case {
        const char* name;
        std::string text;
        bool kept;
    };
    // The identifier has to be lower case with its hyphens in place, followed by nothing or by a
    // single line feed.
    const Case cases[] = {
        { "with its line feed", valid + "\n", true },
        { "without one", valid, true },
        { "upper case", "0F1E2D3C-4B5A-4697-8877-665544332211\n", false },
        { "CR LF", valid + "\r\n", false },
        { "two line feeds", valid + "\n\n", false },
        { "hyphen misplaced", "0f1e2d3c4-b5a-4697-8877-665544332211", false },
        { "empty", "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(folder / "install-id", c.text);
        // Nothing is marked pending here, so an "install" below can only come from the identifier
        // having been replaced.
        write_file(folder / "telemetry-state.json", R"({"running":false})");
        auto body = first_event_of_new_start();
        auto id = stored_id();
        EXPECT_EQ(id == valid, c.kept);
        EXPECT_EQ(body.starts_with(fixed(id, c.kept ? "launch" : "install")), true) << body;
        // A valid file is left byte for byte as it was, even without its line feed; a replaced one
        // is written with it.
        EXPECT_EQ(read_file(folder / "install-id"), c.kept ? c.text : id + "\n");
        // Index 14 opens the third group (8 digits, a hyphen, 4 digits, a hyphen), where a UUID
        // has its version; 4 is the random kind.
        EXPECT_EQ(id[14], '4');
    }
}

TEST_F(TelemetrySession, SwitchingOnMidSessionStartsWithInstall)
{
    first_event_of_new_start();
    auto id = stored_id();
    TelemetryHarness run(folder);
    // The program starts with the switch off. Turning it on afterwards sends "install" and not
    // "launch", although an install had already arrived in an earlier session.
    run.start(false);
    run.start(true);
    run.tick();
    EXPECT_EQ(run.recorder->wait_for(1).front(), fixed(id, "install") + "}");
}

TEST_F(TelemetrySession, SwitchingOffSendsOffOnceAndForgetsTheSession)
{
    first_event_of_new_start();
    auto id = stored_id();
    TelemetryHarness run(folder);
    run.first_event();
    // Repeating the current position of the switch must do nothing; the count of two below covers
    // this call and the second switch-off.
    run.start(true);
    run.start(false);
    run.start(false);
    EXPECT_EQ(run.recorder->wait_for(2)[1], fixed(id, "off") + "}");
    // An unwanted extra event would have to be sent before this returns, so the count that follows
    // is final.
    run.settle();
    EXPECT_EQ(run.recorder->bodies().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(folder / "telemetry-state.json"));
    EXPECT_EQ(stored_id(), id);

    // On again: a new session whose first event is "install".
    run.start(true);
    run.tick();
    EXPECT_EQ(run.recorder->wait_for(3)[2], fixed(id, "install") + "}");
    run.quiet();
    EXPECT_FALSE(stored_state(folder)->install_pending);
}

TEST_F(TelemetrySession, EventsInFlightAtTheSwitchNeitherSendNorWrite)
{
    TelemetryHarness run(folder);
    // Set before the start, so that the install is the send that blocks.
    run.recorder->hold_next();
    run.start(true);
    run.tick();
    run.recorder->wait_until_held();
    // The install is being posted when the writer switches off; its success must not
    // bring the deleted state file back.
    run.start(false);
    // The held install now succeeds, after its session has ended.
    run.recorder->release();
    run.settle();
    EXPECT_FALSE(std::filesystem::exists(folder / "telemetry-state.json"));

    run.start(true);
    run.tick();
    // Install, off and the second install; the hold applied to one send alone, so this one went
    // straight through.
    run.recorder->wait_for(3);
    run.quiet();
    std::uint64_t generation = 0;
    {
        // The generation is shared with the loop and must be read under the lock. It ties an event
        // to the session it was made for.
        std::lock_guard lock(run.context->state_lock);
        generation = run.context->generation;
    }
    // Made while its session is still live, then delivered after the switch-off: the outdated
    // generation must stop it from being sent or stored.
    auto beat = telemetry::next_beat_event(*run.context, generation);
    ASSERT_TRUE(beat);
    run.start(false);
    run.settle();
    EXPECT_FALSE(telemetry::deliver_telemetry(*run.context, *beat, generation));
    EXPECT_FALSE(telemetry::next_beat_event(*run.context, generation));
    EXPECT_EQ(run.recorder->bodies().size(), 4u) << "install, off, install, off";
    EXPECT_FALSE(std::filesystem::exists(folder / "telemetry-state.json"));
}

TEST_F(TelemetrySession, WithoutAnEndpointOnlyTheFilesAreKept)
{
    TelemetryHarness run(folder, nullptr, std::nullopt);
    run.start(true);
    run.tick();
    // The loop goes through its waits as usual even with nowhere to send to, so quiet() still
    // comes back.
    run.quiet();
    run.tick(std::chrono::seconds(1800));
    run.quiet();
    run.start(false);
    run.settle();
    EXPECT_TRUE(run.recorder->bodies().empty());
    EXPECT_TRUE(telemetry::read_install_id(folder));
}

TEST_F(TelemetrySession, StoredSettingsDriveTheSwitchOnceSetUpHasRun)
{
    auto engine = *startup::create_engine(folder / "data", std::make_shared<session::LaunchFiles>());
    TelemetryHarness run(folder);
    run.first_event();
    auto configure = [&](bool telemetry) {
        // Takes the stored settings whole and changes one member, because the configure request
        // carries a full set. A null answer means that they were accepted.
        auto settings = requests::answer_request(*engine, "main", { { "type", "settings" } });
        settings["telemetry"] = telemetry;
        return requests::answer_request(*engine, "main", { { "type", "configure" }, { "settings", settings } });
    };
    // Before set-up has filled the slot, storing the settings leaves the statistics alone.
    EXPECT_TRUE(configure(false).is_null());
    // The slot can be filled once; the second attempt is refused.
    EXPECT_TRUE(engine->telemetry.set(run.context));
    EXPECT_FALSE(engine->telemetry.set(run.context));
    EXPECT_TRUE(configure(true).is_null());
    EXPECT_TRUE(configure(false).is_null());
    // The body after the first event is "off", so neither the early switch-off nor the repeated
    // switch-on sent anything.
    EXPECT_EQ(nlohmann::json::parse(run.recorder->wait_for(2)[1])["k"], "off");
    run.settle();
    EXPECT_EQ(run.recorder->bodies().size(), 2u);
}

TEST(TelemetryState, MinutesAndTheStateFileForms)
{
    // A start later than the present, as after the clock was set back, counts as 0 minutes.
    // Otherwise whole minutes count (59 seconds give 0, 60 give 1), and a span too long for 32
    // bits stops at the maximum.
    EXPECT_EQ(telemetry::session_minutes(100, 200), 0u);
    EXPECT_EQ(telemetry::session_minutes(259, 200), 0u);
    EXPECT_EQ(telemetry::session_minutes(260, 200), 1u);
    EXPECT_EQ(telemetry::session_minutes(UINT64_MAX, 0), UINT32_MAX);

    struct Case {
        const char* text;
        std::optional<TelemetryState> state;
    };
    // Missing members keep their defaults, and white space around the object is allowed. A
    // repeated key, a wrong type, 4294967296 (one more than 32 bits hold), text after the object,
    // an array or a cut-off text makes the whole state invalid, with no part of it kept.
    const Case cases[] = {
        { " {\"install_pending\":true,\"started\":9}\n", TelemetryState { false, 9, 0, "", true } },
        { "{}", TelemetryState {} },
        { "{\"minutes\":1,\"minutes\":2}", std::nullopt },
        { "{\"running\":1}", std::nullopt },
        { "{\"minutes\":4294967296}", std::nullopt },
        { "{\"running\":true} x", std::nullopt },
        { "[true,1,2,\"v\",false]", std::nullopt },
        { "{\"running\":tru", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(telemetry::parse_telemetry_state(c.text), c.state);
    }
}

}
}
