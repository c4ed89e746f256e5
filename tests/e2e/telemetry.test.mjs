// The usage statistics of the real program against a statistics server on 127.0.0.1:
// the first start sends "install", switching off sends "off" and forgets the session,
// and a start with the switch off sends nothing and keeps no session.
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assert, assertEqual, isolatedEnvironment, root, startHelper, startProgram, test, waitFor } from "./harness.mjs";

// The first event waits 3 s plus up to 60 s of jitter.
const FirstEventTimeoutMs = 75000;

async function startStatisticsServer() {
  const folder = mkdtempSync(join(tmpdir(), "kavelu-statistics-"));
  const portFile = join(folder, "port");
  const log = join(folder, "log");
  const server = startHelper("python3", [join(root, "tests/telemetry/statistics_server.py"), portFile, log], { stdio: "ignore" });
  await waitFor(() => existsSync(portFile), "the statistics server", 10000, { intervalMs: 50 });
  const port = readFileSync(portFile, "utf8");
  const events = () =>
    existsSync(log)
      ? readFileSync(log, "utf8").split("\n").filter(Boolean).map((line) => ({ ...JSON.parse(line), event: JSON.parse(JSON.parse(line).body) }))
      : [];
  return { url: `http://127.0.0.1:${port}/p`, events, stop: () => server.kill("SIGTERM") };
}

test("install arrives, off is sent once when switched off, and a start with it off sends nothing", async (context) => {
  const server = await startStatisticsServer();
  try {
    const environment = isolatedEnvironment();
    environment.env.KAVELU_TELEMETRY_URL = `  ${server.url}  `;
    const dataFolder = join(environment.env.XDG_DATA_HOME, "ai.kavelu.markdown");
    const stateFile = join(dataFolder, "telemetry-state.json");

    const first = await startProgram({ environment });
    context.programs.push(first);
    const ready = await first.waitForReady();
    assertEqual(ready.telemetryEndpoint, true, "the ready reply knows the endpoint");
    const [install] = await waitFor(() => server.events().length > 0 && server.events(), "the install event", FirstEventTimeoutMs, { intervalMs: 250 });
    assertEqual(install.type, "application/json");
    assertEqual(Object.keys(install.event), ["id", "k", "v", "ch", "os", "osv", "arch", "lang"]);
    const id = readFileSync(join(dataFolder, "install-id"), "utf8");
    assertEqual({ ...install.event, osv: "" }, { id: id.trim(), k: "install", v: install.event.v, ch: "release", os: "linux", osv: "", arch: install.event.arch, lang: install.event.lang });
    await waitFor(() => existsSync(stateFile) && JSON.parse(readFileSync(stateFile, "utf8")).install_pending === false, "the delivered install on record", 10000);

    const settings = (await first.request({ type: "settings" })).ok;
    assertEqual((await first.request({ type: "configure", settings: { ...settings, telemetry: false } })).ok, null);
    const events = await waitFor(() => server.events().length >= 2 && server.events(), "the off event", 15000);
    assertEqual(events.map((request) => request.event.k), ["install", "off"]);
    assertEqual(events[1].event.id, id.trim());
    assert(!existsSync(stateFile), "the session's state file is deleted");
    assertEqual(readFileSync(join(dataFolder, "install-id"), "utf8"), id, "the identifier is kept");
    await first.close();
    context.programs.length = 0;

    const second = await startProgram({ environment });
    context.programs.push(second);
    await second.waitForReady();
    assertEqual((await second.request({ type: "settings" })).ok.telemetry, false);
    // A session that started would have written its state before its first wait.
    assert(!existsSync(stateFile), "no session while the statistics are off");
    assertEqual(server.events().length, 2, "nothing more was sent");
  } finally {
    server.stop();
  }
});
