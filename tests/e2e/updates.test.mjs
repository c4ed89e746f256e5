// Update checks in the real program against a release service on 127.0.0.1: a
// latest.json naming a newer version, its package and the package's minisign
// signature. A good signature puts the same bytes into the download folder under the
// package's name and says so; a bad one is "failed" and leaves no file behind.
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assert, assertEqual, isolatedEnvironment, startProgram, test, waitFor } from "./harness.mjs";

const TimeoutMs = 30000;
const PackageName = "kavelu_99.0.0_amd64.deb";

function minisign(args) {
  const run = spawnSync("minisign", args, { encoding: "utf8" });
  assert(run.status === 0, `minisign ${args.join(" ")}: ${run.stderr}`);
}

/** A release of 99.0.0: its package, and a signature of `signedBytes` (the package's own unless given). */
function makeRelease(signedBytes) {
  const folder = mkdtempSync(join(tmpdir(), "kavelu-release-"));
  minisign(["-G", "-f", "-W", "-p", join(folder, "key.pub"), "-s", join(folder, "key.sec")]);
  const publicLine = readFileSync(join(folder, "key.pub"), "utf8").split("\n")[1];
  const bytes = Buffer.alloc(700 * 1024);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 131) % 256;
  writeFileSync(join(folder, PackageName), bytes);
  writeFileSync(join(folder, "signed.bin"), signedBytes ?? bytes);
  minisign(["-S", "-s", join(folder, "key.sec"), "-m", join(folder, "signed.bin"), "-x", join(folder, "signed.minisig"), "-t", "kavelu 99.0.0"]);
  return { folder, bytes, publicLine, signature: readFileSync(join(folder, "signed.minisig"), "utf8") };
}

function serve(release) {
  const server = createServer((request, response) => {
    if (request.url === "/latest.json") {
      const { port } = server.address();
      const entry = { url: `http://127.0.0.1:${port}/files/${PackageName}`, signature: Buffer.from(release.signature).toString("base64") };
      const manifest = { version: "99.0.0", notes: "https://example.invalid/notes", pub_date: "2026-12-01T00:00:00Z", platforms: { "linux-x86_64": entry, "linux-aarch64": entry } };
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify(manifest));
      return;
    }
    if (request.url === `/files/${PackageName}`) {
      response.writeHead(200, { "content-type": "application/octet-stream", "content-length": release.bytes.length });
      response.end(release.bytes);
      return;
    }
    response.writeHead(404);
    response.end();
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

/** The program with the release service and key of the test, and a download folder named in user-dirs.dirs. */
async function startWithRelease(context, release, server) {
  const environment = isolatedEnvironment();
  environment.env.KAVELU_UPDATE_ENDPOINT = `http://127.0.0.1:${server.address().port}/latest.json`;
  environment.env.KAVELU_UPDATE_PUBKEY = release.publicLine;
  const downloads = join(environment.home, "Fetched");
  mkdirSync(downloads, { recursive: true });
  writeFileSync(join(environment.env.XDG_CONFIG_HOME, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Fetched"\n');
  const app = await startProgram({ environment });
  context.programs.push(app);
  await app.waitForReady();
  return { app, downloads };
}

const noticeText = (app) => app.evaluate(`return document.querySelector('.notice[data-notice="update"] .notice-text')?.textContent ?? null;`);
const pressAction = (app, label) =>
  app.evaluate(
    `const button = [...document.querySelectorAll('.notice[data-notice="update"] .notice-action')].find((b) => b.textContent === arguments[0]);
     if (!button) return false;
     button.click();
     return true;`,
    [label],
  );

async function checkFromPalette(app) {
  // The window takes its keys once its frame has rendered: the key is pressed again until the palette is up.
  await waitFor(
    () =>
      app.evaluate(
        `if (document.querySelector(".palette-input")) return true;
         (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, bubbles: true, cancelable: true }));
         return false;`,
      ),
    "the palette",
    TimeoutMs,
    { intervalMs: 400 },
  );
  await app.evaluate(
    `const input = document.querySelector(".palette-input");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "check for updates");
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
  );
  await waitFor(() => app.evaluate(`return !!document.querySelector('.palette-row[data-command="help.checkUpdates"]');`), "the update command", TimeoutMs);
  await app.evaluate(`document.querySelector('.palette-row[data-command="help.checkUpdates"]').click();`);
}

test("an automatic check offers 99.0.0; Update puts the verified package into the download folder", async (context) => {
  const release = makeRelease();
  const server = await serve(release);
  try {
    const { app, downloads } = await startWithRelease(context, release, server);
    await waitFor(async () => (await noticeText(app)) === "Kavelu 99.0.0 is ready to install", "the update offer", TimeoutMs);
    assertEqual(
      await app.evaluate(`return document.querySelector(".update-entry")?.getAttribute("aria-label") ?? null;`),
      "Update to 99.0.0",
      "the status bar's entry",
    );
    assert(await pressAction(app, "Update"), "the Update action");
    const path = join(downloads, PackageName);
    await waitFor(
      async () => (await noticeText(app)) === `Kavelu 99.0.0 was downloaded to ${path}. Install it with your software installer.`,
      "the downloaded notice",
      TimeoutMs,
    );
    assertEqual(readdirSync(downloads), [PackageName], "only the package, no temporary file");
    assert(readFileSync(path).equals(release.bytes), "the same bytes as the server's package");
    assert(
      await app.evaluate(`return [...document.querySelectorAll('.notice[data-notice="update"] .notice-action')].some((b) => b.textContent === "Show in folder");`),
      "the reveal action",
    );
  } finally {
    server.close();
  }
});

test("a package whose signature does not hold fails and leaves nothing in the download folder", async (context) => {
  const release = makeRelease(Buffer.from("other bytes"));
  const server = await serve(release);
  try {
    const { app, downloads } = await startWithRelease(context, release, server);
    await checkFromPalette(app);
    await waitFor(async () => (await noticeText(app)) === "Kavelu 99.0.0 is ready to install", "the update offer", TimeoutMs);
    assert(await pressAction(app, "Update"), "the Update action");
    await waitFor(async () => (await noticeText(app))?.startsWith("Update failed: ") ?? false, "the failure", TimeoutMs);
    const text = await noticeText(app);
    assert(text.includes("signature"), `the reason names the signature: ${text}`);
    assertEqual(readdirSync(downloads), [], "no file is left");
  } finally {
    server.close();
  }
});
