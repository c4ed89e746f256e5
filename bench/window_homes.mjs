// What the benchmarks of the real window share: a home whose stored settings open
// Markdown files in one view, copied for each run, and the median of a run's figures.
import { cpSync } from "node:fs";
import { join } from "node:path";
import { blinkThroughout, closeLastWindow, isolatedEnvironment, startProgram, waitFor } from "../tests/e2e/harness.mjs";

/** A home whose stored settings open Markdown files in `mode`; each run starts from a copy of it. */
export async function templateHome(mode) {
  const environment = isolatedEnvironment();
  blinkThroughout(environment);
  const app = await startProgram({ environment });
  try {
    await app.waitForReady();
    const settings = (await app.request({ type: "settings" })).ok;
    const stored = await app.request({ type: "configure", settings: { ...settings, mode } });
    if (stored.err) throw new Error(`configure: ${JSON.stringify(stored.err)}`);
    // The page measures the computer's CJK faces on its first start and keeps the figures: each
    // run starts as a writer's every later start does, with them kept.
    await waitFor(() => app.evaluate(`return !!localStorage.getItem("kavelu.fontMetrics");`), "the faces measured", 30000);
    await app.evaluate(`localStorage.setItem(arguments[0], "kept"); return true;`, [TEMPLATE_MARK]);
    // Closed as a writer closes it, so the storage is written; each run checks the mark is there (see `runOnce`).
    await closeLastWindow(app, 20000);
  } finally {
    await app.close();
  }
  await waitFor(() => app.processes().length === 0, "the template program's end", 20000);
  return environment.home;
}

/** A page storage entry the template leaves, which no run changes: its presence shows a run started with the template's storage. */
export const TEMPLATE_MARK = "kavelu.benchTemplate";

export function homeFrom(template) {
  const environment = isolatedEnvironment();
  for (const folder of ["data", "config", "cache"]) cpSync(join(template, folder), join(environment.home, folder), { recursive: true, force: true });
  return environment;
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
