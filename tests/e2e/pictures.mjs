// Takes the pictures the README, the guide and the software-centre entry show: the real
// program, a real document in the writing view, and its export dialog. scripts/pictures
// runs this under Xvfb; rerun it when the look changes.
//
//   node tests/e2e/pictures.mjs OUTPUT_FOLDER
import { execFileSync } from "node:child_process";
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { endHelpers, homeWithDocuments, openPalette, pressKeys, startProgram, waitFor } from "./harness.mjs";
import { typing, Keys } from "./webdriver.mjs";

const TimeoutMs = 60000;
const output = resolve(process.argv[2] ?? "docs/images");

const Document = `# A week on the northern coast

Seven days, four harbours and one storm: notes for the *Coastal Walks* newsletter.

## The route

| Day | From | To | Distance |
|---|---|---|---:|
| 1 | Ardmore | Seal Point | 14 km |
| 2 | Seal Point | Kilbrae | 11 km |
| 3 | Kilbrae | Port Ellen | 17 km |

## What to pack

- [x] Waterproof jacket and spare socks
- [x] Tide tables for the week
- [ ] A flask for the cliff path

> The wind turned on the third morning. By noon the harbour was closed and we
> waited it out over soup and maps.

The ferry leaves at **07:40**; the last bus back runs at 18:15.[^bus]

[^bus]: On Sundays the last bus leaves at 16:50.
`;

// A window picture, kept small: no metadata, the strongest compression.
async function picture(app, name) {
  const raw = await app.screenshot(`picture-${name}`);
  const file = join(output, `${name}.png`);
  execFileSync("convert", [raw, "-strip", "-define", "png:compression-level=9", `${file}.tmp.png`]);
  renameSync(`${file}.tmp.png`, file);
  console.log(file);
}

const until = (app, script, what) => waitFor(() => app.evaluate(script), what, TimeoutMs, { intervalMs: 150 });

async function main() {
  mkdirSync(output, { recursive: true });
  const { environment, folder } = homeWithDocuments();
  const file = join(folder, "northern-coast.md");
  writeFileSync(file, Document);
  const app = await startProgram({ args: [file], environment });
  try {
    await app.waitForReady();
    await until(app, `return !!document.querySelector(".view-switch button:not([disabled])");`, "the document");
    await until(app, `return (document.querySelector(".ProseMirror")?.textContent ?? "").includes("last bus");`, "the writing view");
    await picture(app, "writing");

    await openPalette(app);
    await pressKeys(app, [...typing("Import / Export"), { type: "keyDown", value: Keys.Enter }, { type: "keyUp", value: Keys.Enter }]);
    await until(app, `return !!document.querySelector(".conversion-dialog");`, "the export dialog");
    await picture(app, "export");
  } finally {
    await app.close();
    await endHelpers();
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(`pictures: ${error?.stack ?? error}`);
    process.exit(1);
  },
);
