// CJK face matching in the real program: a Korean word in a Chinese document is drawn by
// the generated "Kavelu Hangul" family, made from a Korean face this computer has, and
// the measurements are still in the page's local storage after a restart.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, isolatedEnvironment, startProgram, test, waitFor } from "./harness.mjs";

const TimeoutMs = 30000;

test("a Korean word in a Chinese document takes the matched Hangul face, measured once across restarts", async (context) => {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "documents");
  mkdirSync(folder, { recursive: true });
  const path = join(folder, "中文.md");
  writeFileSync(path, "---\nlang: zh-Hans\n---\n\n# 标题\n\n中文段落里有한국어单词，也有中文。\n");

  const first = await startProgram({ args: [path], environment });
  context.programs.push(first);
  await first.waitForReady();
  await waitFor(() => first.evaluate(`return !!document.querySelector(".writing-container:not([hidden]) .ProseMirror p");`), "the document in the writing view", TimeoutMs);
  const rules = await waitFor(
    () => first.evaluate(`return document.getElementById("kavelu-metrics")?.textContent || null;`),
    "the matched faces' rules",
    TimeoutMs,
  );
  assert(/font-family:"Kavelu Hangul";src:local\("Noto Sans CJK KR"\)/.test(rules), `Kavelu Hangul from Noto Sans CJK KR in ${rules.slice(0, 300)}`);
  await waitFor(
    () => first.evaluate(`return [...document.fonts].some((face) => face.family.replace(/"/g, "") === "Kavelu Hangul" && face.status === "loaded");`),
    "the Hangul family drawing the Korean word",
    TimeoutMs,
  );
  const key = await first.evaluate(`return JSON.parse(localStorage.getItem("kavelu.fontMetrics") || "null")?.key ?? null;`);
  assert(key, "the measurements stored");
  await first.close();

  const second = await startProgram({ args: [path], environment });
  context.programs.push(second);
  await second.waitForReady();
  const stored = await second.evaluate(`return JSON.parse(localStorage.getItem("kavelu.fontMetrics") || "null");`);
  assert(stored && stored.key === key && stored.faces["Noto Sans CJK KR"], "the measurements kept across the restart");
});
