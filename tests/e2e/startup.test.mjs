// What the program promises about its page and its start: the content security policy
// holds, a missing asset is not served, and a start that cannot create its engine says
// so in one line and ends with a failure status.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, isolatedEnvironment, runProgram, startProgram, startSessionBus, test, waitFor, xdotool } from "./harness.mjs";

test("the page runs under the content security policy and missing assets fail to load", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  const checks = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const inline = document.createElement("script");
     inline.textContent = "window.__inlineRan = true;";
     document.head.appendChild(inline);
     const load = (src) => new Promise((settle) => {
       const script = document.createElement("script");
       script.src = src;
       script.onload = () => settle("loaded");
       script.onerror = () => settle("failed");
       document.head.appendChild(script);
     });
     const own = document.querySelector("script[type=module]").getAttribute("src");
     const blocked = [];
     document.addEventListener("securitypolicyviolation", (event) => blocked.push(event.effectiveDirective));
     const read = (url) => fetch(url).then(() => "fetched", () => (blocked.includes("connect-src") ? "refused by the policy" : "refused"));
     Promise.all([load("./assets/missing.js"), load("https://example.invalid/x.js"), read(own), read("asset://localhost/x")])
       .then(([missing, remote, fetched, asset]) => done({ inline: window.__inlineRan === true, missing, remote, fetched, asset, url: location.href }));`,
  );
  // The page reads its own files (an export carries its formula faces inside it), and
  // nothing its policy does not name for reading.
  assertEqual(checks, { inline: false, missing: "failed", remote: "failed", fetched: "fetched", asset: "refused by the policy", url: "kavelu://app/index.html" });
});

// The dialog a failed start shows: its X window, once it is mapped.
const failureDialog = () => {
  try {
    return xdotool("search", "--onlyvisible", "--name", "^Kavelu could not start$").split("\n")[0] || null;
  } catch {
    return null;
  }
};

test("a start whose engine cannot be created says why in a window and on one line, and fails", async () => {
  const environment = isolatedEnvironment();
  const blocked = join(environment.home, "not-a-folder");
  writeFileSync(blocked, "a file where the data folder's parent should be");
  environment.env.XDG_DATA_HOME = blocked;
  const bus = await startSessionBus(environment.env);
  environment.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  try {
    const run = runProgram(environment.env);
    // A writer who started it from a menu reads the reason and closes the window.
    const dialog = await waitFor(failureDialog, "the window saying the start failed", 15000);
    xdotool("windowfocus", "--sync", dialog);
    xdotool("key", "Return");
    const result = await run;
    assertEqual(result.code, 101, "exit status");
    const lines = result.output.split("\n").filter((line) => line.startsWith("Kavelu could not start: "));
    assert(lines.length === 1, `one start-up failure line in: ${result.output}`);
  } finally {
    bus.daemon.kill("SIGTERM");
  }
});

test("a second copy on a data folder in use says so in a window and stops", async (context) => {
  const environment = isolatedEnvironment();
  const app = await startProgram({ environment });
  context.programs.push(app);
  await app.waitForReady();
  // Another desktop session of the same writer: a bus of its own, so no hand-over.
  const second = { ...environment.env };
  const bus = await startSessionBus(second);
  second.DBUS_SESSION_BUS_ADDRESS = bus.address;
  try {
    const run = runProgram(second);
    const dialog = await waitFor(failureDialog, "the window saying the data folder is in use", 15000);
    xdotool("windowfocus", "--sync", dialog);
    xdotool("key", "Return");
    const result = await run;
    assertEqual(result.code, 101, "exit status");
    assert(result.output.includes("backend.dataFolderBusy"), `the reason on the standard error stream: ${result.output}`);
    // The first copy goes on with its data folder.
    assertEqual((await app.request({ type: "recoveries" })).ok, [], "the first copy still answering");
  } finally {
    bus.daemon.kill("SIGTERM");
  }
});
