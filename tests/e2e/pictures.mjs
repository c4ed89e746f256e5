// Takes the pictures the README, the guide and the software-centre entry show: the real
// program, a real document in the writing view, its export dialog, its "Copy for…" dialog
// and the window with its bars (immersive mode left). scripts/pictures runs this under
// Xvfb; rerun it when the look changes.
//
//   node tests/e2e/pictures.mjs OUTPUT_FOLDER
import { execFileSync } from "node:child_process";
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { endHelpers, homeWithDocuments, isolatedEnvironment, openPalette, pressKeys, startProgram, waitFor } from "./harness.mjs";
import { chord, typing, Keys } from "./webdriver.mjs";

const TimeoutMs = 60000;
const Escape = "\uE00C";
const press = (key) => [{ type: "keyDown", value: key }, { type: "keyUp", value: key }];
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

function writersHome(home) {
  mkdirSync(home, { recursive: true });
  const environment = isolatedEnvironment({ home });
  const folder = join(home, "Documents");
  mkdirSync(folder, { recursive: true });
  return { environment, folder };
}

async function main() {
  mkdirSync(output, { recursive: true });
  // In the home scripts/pictures gives it (/home/writer), the document stands where a writer
  // keeps one, and the export dialog shows that folder.
  const given = process.env.KAVELU_PICTURES_HOME;
  const { environment, folder } = given ? writersHome(given) : homeWithDocuments();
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
    await pressKeys(app, press(Escape));
    await until(app, `return !document.querySelector(".conversion-dialog");`, "the export dialog closed");

    await pressKeys(app, chord([Keys.Control, Keys.Shift], "e"));
    await until(app, `return !!document.querySelector(".publish-destinations [role=radio][aria-checked=true]");`, "the Copy for… dialog");
    await until(
      app,
      `return !!document.querySelector(".publish-main:not(:disabled)") && !document.querySelector(".publish-preview[data-busy]");`,
      "the paste preview",
    );
    // The preview frame runs no script the harness could ask, so it is given a moment to paint.
    await new Promise((settle) => setTimeout(settle, 1000));
    await picture(app, "publish");
    await pressKeys(app, press(Escape));
    await until(app, `return !document.querySelector(".publish-dialog");`, "the Copy for… dialog closed");

    // A document opens in immersive mode; the window's bars show once it is left.
    await pressKeys(app, chord([Keys.Control], "."));
    await until(app, `return !!document.querySelector(".app-shell[data-bars]:not([data-immersive]) .statusbar");`, "the window's bars");
    await picture(app, "window");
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
