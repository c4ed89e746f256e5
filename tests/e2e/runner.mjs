// Runs every tests/e2e/*.test.mjs and writes the summary to the file named by its
// first argument: one "e2e failed: FILE › NAME: FIRST ERROR LINE" line per failing
// test, then the line "e2e: N passed, M failed". A failing test keeps a screenshot
// in tests/e2e/artifacts/.
import { readdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { tests } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const only = process.env.KAVELU_E2E_ONLY;
let passed = 0;
let failed = 0;
const failures = [];
const TestTimeoutMs = 300000;

for (const file of readdirSync(here).filter((name) => name.endsWith(".test.mjs")).sort()) {
  if (only && !file.includes(only)) continue;
  const before = tests.length;
  await import(pathToFileURL(join(here, file)).href);
  for (const { name, fn } of tests.slice(before)) {
    const context = { programs: [] };
    const started = Date.now();
    let timer;
    try {
      // A test that hangs fails by itself instead of stopping the whole run.
      await Promise.race([
        fn(context),
        new Promise((_, fail) => {
          timer = setTimeout(() => fail(new Error(`the test did not end within ${TestTimeoutMs / 1000} s`)), TestTimeoutMs);
        }),
      ]);
      passed++;
      console.log(`ok   ${file} › ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      failed++;
      console.log(`FAIL ${file} › ${name}: ${error?.stack ?? error}`);
      const first = String(error?.message ?? error).split("\n")[0].slice(0, 300);
      failures.push(`e2e failed: ${file} › ${name}: ${first}`);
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
    } finally {
      clearTimeout(timer);
      for (const program of context.programs) await program.close();
    }
  }
}

writeFileSync(process.argv[2], [...failures, `e2e: ${passed} passed, ${failed} failed`].join("\n") + "\n");
process.exit(failed === 0 ? 0 : 1);
