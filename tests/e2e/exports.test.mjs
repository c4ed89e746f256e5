// Exports that the web engine draws, in the real program: a PNG picture of the page
// (1600 pixels wide), a real PDF file, and the print road, which shows the system's
// print dialog over the window and writes no file anywhere.
import { execFileSync } from "node:child_process";
import { readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, homeWithDocuments, startProgram, test, waitFor } from "./harness.mjs";

const here = new URL(".", import.meta.url).pathname;
const x11 = (...args) => execFileSync("/usr/bin/python3", [join(here, "x11.py"), ...args], { encoding: "utf8" });
const JobTimeoutMs = 60000;

async function finished(app, id) {
  let state;
  await waitFor(async () => {
    const reply = await app.request({ type: "conversion", id });
    state = reply.ok;
    return state && state.state !== "running";
  }, "the conversion job", JobTimeoutMs, { intervalMs: 150 });
  return state;
}

async function exported(app, doc, format, path) {
  const reply = await app.request({ type: "convert", input: { kind: "export", id: doc.id, revision: doc.revision, path, format } });
  assert(typeof reply.ok === "string", `the job started: ${JSON.stringify(reply)}`);
  return finished(app, reply.ok);
}

test("PNG, PDF and print exports are drawn by the web engine off screen", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const file = join(folder, "notes.md");
  writeFileSync(file, "# Notes\n\nA paragraph to draw.\n\n## Second\n\n- one\n- two\n");
  const app = await startProgram({ environment });
  context.programs.push(app);
  await app.waitForReady();
  const opened = await app.request({ type: "open", path: file });
  assert(opened.ok && opened.ok.id, `the file opened: ${JSON.stringify(opened)}`);

  const png = await exported(app, opened.ok, "png", join(folder, "notes.png"));
  assertEqual(png.state, "done", JSON.stringify(png));
  const size = execFileSync("identify", ["-format", "%w %m", join(folder, "notes.png")], { encoding: "utf8" });
  assertEqual(size, "1600 PNG");

  const pdf = await exported(app, opened.ok, "pdf", join(folder, "notes.pdf"));
  assertEqual(pdf.state, "done", JSON.stringify(pdf));
  const info = execFileSync("pdfinfo", [join(folder, "notes.pdf")], { encoding: "utf8" });
  assert(/Page size:.*\(A4\)/.test(info), info);
  assert(/^Title: +Notes$/m.test(info) && /^Creator: +Kavelu$/m.test(info), info);
  const text = execFileSync("pdftotext", [join(folder, "notes.pdf"), "-"], { encoding: "utf8" });
  assert(text.includes("Notes") && text.includes("A paragraph to draw."), text);

  const print = await exported(app, opened.ok, "print", null);
  assertEqual(print.state, "done", JSON.stringify(print));
  assertEqual(print.path, null);
  const dialog = await waitFor(
    () => JSON.parse(x11("windows")).find((w) => w.mapped && w.name === "Print"),
    "the print dialog",
    20000,
    { intervalMs: 200 },
  );
  x11("close", String(dialog.id));
  await waitFor(() => !JSON.parse(x11("windows")).some((w) => w.mapped && w.name === "Print"), "the dialog to close", 10000, { intervalMs: 200 });
  assertEqual(readdirSync(folder).sort(), ["notes.md", "notes.pdf", "notes.png"]);
});
