// Shows that check-samples.mjs catches each kind of broken sample letter: it
// copies the real letters into a temporary folder, breaks one thing in one
// letter, and expects the checker to fail naming that letter. The untouched
// copy must pass. Exits non-zero when any broken letter slips through.

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const samples = path.join(here, "..", "src", "onboarding", "samples");
const checker = path.join(here, "check-samples.mjs");

/** One way to break a letter: the letter it breaks and how. */
const BREAKS = [
  { name: "a missing letter", code: "ko", edit: () => null },
  { name: "CR LF line ends", code: "en", edit: (t) => t.replace(/\n/g, "\r\n") },
  { name: "a heading level out of order", code: "fr", edit: (t) => t.replace(/^### /m, "## ") },
  { name: "no bold passage ending the opening", code: "de", edit: (t) => t.replace(/\*\*([^*]+)\*\*/, "$1") },
  { name: "emphasis with asterisks in a spaced language", code: "es", edit: (t) => t.replace(/_([^_\n]+)_/, "*$1*") },
  { name: "emphasis with underscores in an unspaced language", code: "ja", edit: (t) => t.replace(/(?<!\*)\*([^*\n]+)\*(?!\*)/, "_$1_") },
  { name: "three numbered steps", code: "pt-BR", edit: (t) => t.replace(/^4\. .*\n/m, "") },
  { name: "a nested list of one question", code: "ru", edit: (t) => t.replace(/^ {2}- .*\n/m, "") },
  { name: "the card in the right corner of the Arabic letter", code: "ar", edit: (t) => t.replaceAll("أسفل اليسار", "أسفل اليمين") },
  { name: "the first task unchecked", code: "tr", edit: (t) => t.replace("- [x]", "- [ ]") },
  { name: "a quote without its empty line", code: "ar", edit: (t) => t.replace(/^>\n/m, "") },
  { name: "a table row not padded", code: "zh-CN", edit: (t) => t.replace(/^(\|[^\n]*) \|$/m, "$1|") },
  { name: "a table of two body rows", code: "vi", edit: (t) => t.replace(/^\|[^\n]*\|\n(?=\n## )/m, "") },
  { name: "the wrong reading speed", code: "id", edit: (t) => t.replace("/ 220)", "/ 240)") },
  { name: "words counted in Thai", code: "th", edit: (t) => t.replace('.replace(/\\s/g, "")', ".split(/\\s+/)") },
  { name: "a code block not marked js", code: "ms", edit: (t) => t.replace("```js", "```") },
  { name: "no struck-through phrase", code: "zh-TW", edit: (t) => t.replace(/~~/g, "") },
  { name: "no link to the CommonMark help", code: "en", edit: (t) => t.replace("https://commonmark.org/help/", "https://example.org/") },
];

function runChecker(folder) {
  return spawnSync(process.execPath, [checker, folder], { encoding: "utf8" });
}

function copyLetters() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kavelu-samples-"));
  for (const f of fs.readdirSync(samples)) fs.copyFileSync(path.join(samples, f), path.join(folder, f));
  return folder;
}

const failures = [];
const clean = copyLetters();
const cleanRun = runChecker(clean);
if (cleanRun.status !== 0) failures.push(`the untouched letters fail:\n${cleanRun.stderr}`);
fs.rmSync(clean, { recursive: true, force: true });

for (const broken of BREAKS) {
  const folder = copyLetters();
  const file = path.join(folder, `${broken.code}.md`);
  const before = fs.readFileSync(file, "utf8");
  const after = broken.edit(before);
  if (after === null) fs.rmSync(file);
  else if (after === before) failures.push(`${broken.name}: the edit changed nothing in ${broken.code}.md`);
  else fs.writeFileSync(file, after);
  const run = runChecker(folder);
  if (run.status === 0 || !run.stderr.includes(`${broken.code}:`)) failures.push(`${broken.name} in ${broken.code}.md was not caught`);
  fs.rmSync(folder, { recursive: true, force: true });
}

if (failures.length > 0) {
  for (const f of failures) console.error(f);
  process.exit(1);
}
console.log(`check-sample-checker: all ${BREAKS.length} kinds of broken letter are caught`);
