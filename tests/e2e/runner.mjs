// Runs every tests/e2e/*.test.mjs and writes the summary to the file named by its
// first argument: one "e2e flaky: …" line per test that failed once and passed on its
// second run, one "e2e failed: FILE › NAME: FIRST ERROR LINE" line per test that failed
// both, then the line "e2e: N passed, M failed". A failing test keeps a screenshot
// in tests/e2e/artifacts/. Every helper process a test started ends with the test; a
// suite that leaves any process of its own running fails ("e2e failed: FILE: left
// running: …") and the process is ended.
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { endHelpers, markedProcesses, sleep, SuiteMarker, tests } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
/** The middle of the run's screen. */
const centre = (process.env.KAVELU_E2E_SCREEN ?? "1600x1000").split("x").map((side) => String(Number(side) / 2));
// The suites to run: parts of their file names, with commas between; all of them without it.
const only = process.env.KAVELU_E2E_ONLY;
// Where runners side by side take their suites: a suite is this runner's once it has made
// the folder of the suite's name there. Without it, every suite is.
const claims = process.env.KAVELU_E2E_CLAIMS;
let passed = 0;
let failed = 0;
const failures = [];
const flaky = [];
const TestTimeoutMs = 300000;
// How long the processes a suite ended may take to go before the check counts them.
const LeftoverGraceMs = 5000;

// An error nothing caught (a helper program that could not start, a late rejection)
// fails the test that is running instead of ending the whole run without a summary.
let stray = null;
const strayErrors = [];
for (const event of ["uncaughtException", "unhandledRejection"]) {
  process.on(event, (error) => {
    const text = String(error?.stack ?? error);
    console.log(`stray error: ${text}`);
    if (stray) stray(error);
    else strayErrors.push(`e2e failed: an error outside any test: ${text.split("\n")[0].slice(0, 300)}`);
  });
}

for (const file of readdirSync(here).filter((name) => name.endsWith(".test.mjs")).sort()) {
  if (only && !only.split(",").some((o) => file.includes(o))) continue;
  if (claims && !claim(file)) continue;
  // Everything the suite starts inherits the mark, so whatever it leaves is found.
  const mark = `${file}-${process.pid}`;
  process.env[SuiteMarker] = mark;
  const before = tests.length;
  await import(pathToFileURL(join(here, file)).href);
  for (const { name, fn } of tests.slice(before)) {
    // A test that fails runs once more in a fresh program: the desktop under a loaded
    // machine drops an event now and then. A pass on the second run still reports the
    // first failure, as "e2e flaky", so no failure goes unseen.
    for (let attempt = 1; attempt <= 2; attempt++) {
      const error = await runOnce(file, name, fn);
      if (!error) {
        passed++;
        break;
      }
      const first = String(error?.message ?? error).split("\n")[0].slice(0, 300);
      if (attempt === 1) {
        flaky.push(`e2e flaky: ${file} › ${name}: ${first}`);
        continue;
      }
      failed++;
      flaky.pop();
      failures.push(`e2e failed: ${file} › ${name}: ${first}`);
    }
  }
  const left = await leftovers(mark);
  if (left.length) {
    failed++;
    failures.push(`e2e failed: ${file}: left running: ${left.map(({ pid, name }) => `${name} (${pid})`).join(", ")}`);
  }
}
delete process.env[SuiteMarker];

/** Takes a suite for this runner; false when another runner took it first. */
function claim(file) {
  try {
    mkdirSync(join(claims, file));
    return true;
  } catch (error) {
    if (error.code === "EEXIST") return false;
    throw error;
  }
}

/**
 * The processes a suite left running once it ended: given a moment to finish going,
 * then ended by force and named.
 */
async function leftovers(mark) {
  const deadline = Date.now() + LeftoverGraceMs;
  let left = markedProcesses(mark);
  while (left.length && Date.now() < deadline) {
    await sleep(200);
    left = markedProcesses(mark);
  }
  for (const { pid } of left) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // Gone meanwhile.
    }
  }
  return left;
}

/**
 * Puts the pointer in the middle of the screen, over the window a program opens: with no
 * window manager the keys pressed through X go to the window under the pointer, and the
 * server, which never resets during the run, keeps the pointer where the last test left it.
 * xdotool, as it starts in a few milliseconds where the suite's Python helper takes over a hundred.
 */
function centrePointer() {
  execFileSync("xdotool", ["mousemove", ...centre]);
}

/** Runs one test in its own programs; gives its error, or nothing when it passed. */
async function runOnce(file, name, fn) {
  // `cleanups` run once the programs are closed, after the screenshot of a failure,
  // which so shows the window as the failure left it.
  const context = { programs: [], cleanups: [] };
  const started = Date.now();
  let timer;
  try {
    centrePointer();
    // A test that hangs fails by itself instead of stopping the whole run.
    await Promise.race([
      fn(context),
      new Promise((_, fail) => {
        timer = setTimeout(() => fail(new Error(`the test did not end within ${TestTimeoutMs / 1000} s`)), TestTimeoutMs);
        stray = (error) => fail(new Error(`an error nothing caught: ${String(error?.message ?? error).split("\n")[0]}`));
      }),
    ]);
    console.log(`ok   ${file} › ${name} (${Date.now() - started} ms)`);
    return null;
  } catch (error) {
    console.log(`FAIL ${file} › ${name}: ${error?.stack ?? error}`);
    for (const [index, program] of context.programs.entries()) {
      try {
        const shot = await program.screenshot(`${file}-${name}-${index}`);
        console.log(`     screenshot: ${shot}`);
      } catch (shotError) {
        console.log(`     no screenshot: ${shotError.message}`);
      }
      const log = program.driverLog();
      if (log) console.log(`     driver log:\n${log.split("\n").slice(-20).join("\n")}`);
    }
    return error ?? new Error("failed");
  } finally {
    clearTimeout(timer);
    stray = null;
    for (const program of context.programs) await program.close();
    for (const cleanup of context.cleanups) cleanup();
    await endHelpers();
  }
}

failed += strayErrors.length;
writeFileSync(process.argv[2], [...flaky, ...failures, ...strayErrors, `e2e: ${passed} passed, ${failed} failed${flaky.length ? `, ${flaky.length} passed on a second run` : ""}`].join("\n") + "\n");
process.exit(failed === 0 ? 0 : 1);
