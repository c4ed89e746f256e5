#!/usr/bin/env node
// The hyphenation pattern sets the engine embeds, made before the front end is
// checked and bundled: the same script writes the same files into the same folder
// of the build tree (build/generated/typography), so the writing view imports
// exactly the sets the engine carries and neither side keeps them in the
// repository. Nothing is made again while every set is newer than the script.
//
//   node scripts/pattern-sets.mjs     (also the tests' global set-up)
import { execFileSync } from "node:child_process";
import { existsSync, statSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const script = join(root, "scripts/hyphenation-sets");
const patterns = process.env.KAVELU_HYPH_DIR ?? "/usr/share/texlive/texmf-dist/tex/generic/hyph-utf8/patterns";
export const patternSetsFolder = join(root, "build/generated/typography");
const SETS = ["de-1996", "en-gb", "en-us", "es", "fr", "pt", "ru", "tr"];

/** Writes the sets unless every one is already there and newer than the script. */
export function ensurePatternSets() {
  const made = statSync(script).mtimeMs;
  const current = SETS.every((set) => {
    const file = join(patternSetsFolder, `${set}.json`);
    return existsSync(file) && statSync(file).mtimeMs >= made;
  });
  if (!current) execFileSync("/usr/bin/python3", [script, patterns, patternSetsFolder], { stdio: "inherit" });
}

export default ensurePatternSets;

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) ensurePatternSets();
