#!/usr/bin/env node
// Proves that the documents' check catches each kind of broken name, so that a passing
// check means something: small documents over a small repository written here.
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { brokenNames } from "./check-docs.mjs";

const repository = mkdtempSync(join(tmpdir(), "check-docs-"));
mkdirSync(join(repository, "scripts"));
mkdirSync(join(repository, "docs/images"), { recursive: true });
writeFileSync(join(repository, "scripts/run"), "#!/bin/sh\n");
chmodSync(join(repository, "scripts/run"), 0o755);
writeFileSync(join(repository, "scripts/notes"), "not a command\n");
writeFileSync(join(repository, "scripts/list.txt"), "");
writeFileSync(join(repository, "docs/images/writing.png"), "");
writeFileSync(join(repository, "docs/guide.md"), "");

const cases = [
  ["sound names", "Run `scripts/run`; see [the guide](docs/guide.md#write), ![it](docs/images/writing.png), scripts/list.txt and [site](https://kavelu.ai/).", []],
  ["a missing picture", "![it](docs/images/export.png)", ["links to docs/images/export.png, which does not exist"]],
  ["a missing link", "[map](docs/map.md)", ["links to docs/map.md, which does not exist"]],
  ["a missing command", "`scripts/deploy`", ["names scripts/deploy, which is no executable script"]],
  ["a script that cannot run", "`scripts/notes`", ["names scripts/notes, which is no executable script"]],
  ["a missing data file", "scripts/other.txt", ["names scripts/other.txt, which does not exist"]],
  ["a command in a code block", "```\nscripts/gone\n```", ["names scripts/gone, which is no executable script"]],
];

let wrong = 0;
for (const [name, text, expected] of cases) {
  const found = brokenNames(text, repository, repository);
  if (JSON.stringify(found) !== JSON.stringify(expected)) {
    console.error(`${name}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(found)}`);
    wrong++;
  }
}
rmSync(repository, { recursive: true, force: true });
process.exit(wrong ? 1 : 0);
