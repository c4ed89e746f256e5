#!/usr/bin/env node
// Checks that what the writer's documents name is there: every picture and relative
// link of README.md and docs/guide.md (when it exists) points at a file of the
// repository, and every `scripts/…` command they name is an executable script (a
// name with an extension, such as scripts/packages.txt, a file that exists).
// Exits 1 with one line per broken name.
import { accessSync, constants, existsSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const Documents = ["README.md", "docs/guide.md"];

/** The broken names of one document, as lines to print. */
export function brokenNames(text, folder, repository) {
  const broken = [];
  const prose = text.replace(/^```[\s\S]*?^```/gm, (block) => block.replace(/[^\n]/g, " "));
  for (const [, target] of prose.matchAll(/!?\[[^\]]*\]\(([^)\s]+)(?:\s+"[^"]*")?\)/g)) {
    if (/^[a-z][a-z0-9+.-]*:/i.test(target) || target.startsWith("#")) continue;
    const path = decodeURIComponent(target.replace(/#.*$/, ""));
    if (!existsSync(join(folder, path))) broken.push(`links to ${target}, which does not exist`);
  }
  for (const [, command] of text.matchAll(/(?:^|[\s`(])(scripts\/[A-Za-z0-9_.-]+)/gm)) {
    // A name with an extension is a data file of the folder; one without, a command.
    const file = join(repository, command);
    if (/\.[a-z0-9]+$/i.test(command)) {
      if (!existsSync(file)) broken.push(`names ${command}, which does not exist`);
      continue;
    }
    try {
      accessSync(file, constants.X_OK);
    } catch {
      broken.push(`names ${command}, which is no executable script`);
    }
  }
  return [...new Set(broken)];
}

if (import.meta.url === `file://${process.argv[1]}`) {
  let faults = 0;
  for (const name of Documents) {
    const file = join(root, name);
    if (!existsSync(file)) continue;
    for (const line of brokenNames(readFileSync(file, "utf8"), dirname(file), root)) {
      console.error(`${name}: ${line}`);
      faults++;
    }
  }
  process.exit(faults ? 1 : 0);
}
