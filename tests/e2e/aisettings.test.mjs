// The AI settings end to end: a fake chat-completions server on 127.0.0.1 is the custom
// service, the key kept in a gnome-keyring on the program's own session bus, tinyproxy
// the proxy. The dialog is opened from the palette; the assistant is switched on, the
// custom service chosen and its address, key and model typed, each saved as its field
// is left; Test reaches the server with the key. Reopened, the key field is empty and
// says a key is stored; a new address drops the key; no database file ever holds it.
// The proxy page's test passes through tinyproxy. Last, a sentence selected in the
// writing view is proofread from the assistant bar: the card streams and Replace writes.
// A keyring without a default collection (no login keyring) refuses the key at once:
// the refusal shows under the key field, the rest is stored and Test still answers. The
// key field is as wide as the fields around it, its placeholder drawn whole.
import { createServer } from "node:http";
import { createServer as createTcpServer, connect } from "node:net";
import { chmodSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assert, assertEqual, homeWithDocuments, openPalette, pixelsOf, startHelper, startProgram, test, waitFor, writingText } from "./harness.mjs";
import { typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const Key = "sk-e2e-settings-7f3a9c";
const Tab = "\uE004";
const waitUntil = (check, what, timeoutMs = TimeoutMs) => waitFor(check, what, timeoutMs);
const keys = (app, actions) => app.session.performActions([{ type: "key", id: "keyboard", actions }]);
const exists = (app, selector) => app.evaluate(`return !!document.querySelector(arguments[0]);`, [selector]);
const textOf = (app, selector) => app.evaluate(`return document.querySelector(arguments[0])?.textContent ?? null;`, [selector]);
const clickOn = (app, selector) => app.evaluate(`document.querySelector(arguments[0]).click();`, [selector]);
const field = (app, selector) =>
  app.evaluate(`const e = document.querySelector(arguments[0]); return e ? { value: e.value, placeholder: e.placeholder } : null;`, [selector]);
const buttonNamed = (label) => `[...document.querySelectorAll(".ai-settings button")].find((b) => b.textContent.trim() === ${JSON.stringify(label)})`;

/** Focuses a field, replaces its text by typing, and leaves it with Tab, as a writer would. */
async function fill(app, selector, text) {
  await app.evaluate(
    `const e = document.querySelector(arguments[0]);
     e.focus();
     try { e.select(); } catch {}`,
    [selector],
  );
  await keys(app, [{ type: "keyDown", value: "\uE003" }, { type: "keyUp", value: "\uE003" }, ...typing(text), { type: "keyDown", value: Tab }, { type: "keyUp", value: Tab }]);
}

/** The provider's side: every request is recorded; a run's stream waits after its first piece while `hold` is set. */
function fakeProvider(pieces) {
  const seen = [];
  const provider = { seen, hold: false, release: () => {} };
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", async () => {
      seen.push({ method: request.method, url: request.url, authorization: request.headers.authorization ?? null, body });
      if (request.method !== "POST") {
        response.writeHead(204);
        response.end();
        return;
      }
      response.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
      const send = (text) => response.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: text } }] })}\n\n`);
      send(pieces[0]);
      if (provider.hold) await new Promise((done) => (provider.release = done));
      for (const piece of pieces.slice(1)) send(piece);
      response.end("data: [DONE]\n\n");
    });
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done({ ...provider, provider, server, port: server.address().port })));
}

function freePort() {
  return new Promise((done) => {
    const server = createTcpServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

/** tinyproxy on 127.0.0.1, in a folder of its own; resolves once it accepts connections. */
async function startTinyproxy() {
  const folder = mkdtempSync(join(tmpdir(), "kavelu-e2e-tinyproxy-"));
  const port = await freePort();
  writeFileSync(join(folder, "tinyproxy.conf"), `Port ${port}\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nAllow 127.0.0.1\nLogLevel Critical\n`);
  const child = startHelper("tinyproxy", ["-d", "-c", join(folder, "tinyproxy.conf")], { stdio: "ignore" });
  await waitFor(
    () => new Promise((done) => {
      const socket = connect(port, "127.0.0.1", () => {
        socket.end();
        done(true);
      });
      socket.on("error", () => done(false));
    }),
    "tinyproxy listening",
    10000,
  );
  return { port, stop: () => (child.kill(), rmSync(folder, { recursive: true, force: true })) };
}

/** Every file under a folder whose bytes hold `secret`. */
function filesHolding(folder, secret) {
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const info = statSync(path);
      if (info.isDirectory()) walk(path);
      else if (info.isFile() && readFileSync(path).includes(secret)) found.push(path);
    }
  };
  walk(folder);
  return found;
}

async function openSettings(app) {
  await openPalette(app);
  await app.evaluate(
    `const input = document.querySelector(".palette-input");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "ai settings");
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
  );
  await waitUntil(() => exists(app, '.palette-row[data-command="settings.ai"]'), "the AI settings command in the palette");
  await clickOn(app, '.palette-row[data-command="settings.ai"]');
  await waitUntil(() => exists(app, '.ai-settings .ai-settings-page[data-page="service"]'), "the AI settings on the service page");
}

const storedSettings = async (app) => (await app.request({ type: "aiSettings" })).ok;

test("sets up the custom service, tests its key and a proxy, and proofreads from the assistant bar", async (context) => {
  const provider = await fakeProvider(["A sentence ", "proofread."]);
  const proxy = await startTinyproxy();
  try {
    const { environment, folder } = homeWithDocuments();
    const path = join(folder, "draft.md");
    writeFileSync(path, "A sentance to proofread.\n\nAnd a second one.\n");
    const app = await startProgram({ args: [path], environment, keyring: "unlocked" });
    context.programs.push(app);
    await app.waitForReady();
    await waitUntil(async () => (await writingText(app))?.includes("second one"), "the file in the writing view");

    await openSettings(app);
    // Switched on and straight to the custom service: the second save carries the first.
    await clickOn(app, '.ai-settings input[role="switch"]');
    await clickOn(app, '.ai-settings input[value="custom"]');
    await waitUntil(() => exists(app, '.ai-settings [aria-label="AI Base URL"]'), "the Base URL field");
    await waitUntil(async () => {
      const stored = await storedSettings(app);
      return stored.enabled === true && stored.provider === "custom";
    }, "both switches stored");

    const local = `http://localhost:${provider.port}/v1`;
    await fill(app, '.ai-settings [aria-label="AI Base URL"]', local);
    await waitUntil(async () => (await storedSettings(app)).customBaseUrl === local, "the base URL stored");
    assertEqual((await field(app, "#ai-key")).placeholder, "Optional for local services", "no key yet");
    await fill(app, "#ai-key", Key);
    await waitUntil(async () => (await field(app, "#ai-key"))?.placeholder === "Saved in Keychain; leave blank to keep it", "the key saved");
    assertEqual((await field(app, "#ai-key")).value, "", "the key field emptied once saved");
    await fill(app, ".ai-settings .ai-field input[type=text]", "fake-model");
    await waitUntil(async () => (await storedSettings(app)).model === "fake-model", "the model stored");

    await app.evaluate(`${buttonNamed("Test")}.click();`);
    await waitUntil(async () => (await textOf(app, ".ai-test-row [role=status]")) === "✓ Connected", "the key test passed");
    const tested = provider.seen.find((r) => r.method === "POST");
    assertEqual(tested?.url, "/v1/chat/completions", "the key test's endpoint");
    assertEqual(tested?.authorization, `Bearer ${Key}`, "the key from the keyring");
    await app.screenshot("ai-settings-service");

    // Reopened: nothing of the key on the page, only that one is stored.
    await app.evaluate(`${buttonNamed("Done")}.click();`);
    await waitUntil(async () => !(await exists(app, ".ai-settings")), "the dialog closed");
    await openSettings(app);
    const reopened = await field(app, "#ai-key");
    assertEqual(reopened.value, "", "the reopened key field");
    assertEqual(reopened.placeholder, "Saved in Keychain; leave blank to keep it", "the reopened placeholder");
    assert(!(await app.evaluate(`return document.documentElement.outerHTML.includes(arguments[0]);`, [Key])), "the key nowhere in the page");

    // A plain-http address on another host warns while a key is stored; leaving it unchanged saves nothing.
    await app.evaluate(
      `const input = document.querySelector('.ai-settings [aria-label="AI Base URL"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "http://192.168.77.1:8080/v1");
       input.dispatchEvent(new Event("input", { bubbles: true }));`,
    );
    await waitUntil(async () => (await textOf(app, ".ai-warning[role=alert]")) === "This address is not encrypted: the API key is sent in the clear.", "the warning");
    await fill(app, '.ai-settings [aria-label="AI Base URL"]', local);
    await waitUntil(async () => !(await exists(app, ".ai-warning")), "no warning for this computer");
    assert((await storedSettings(app)).hasKey?.custom === true, "the key kept when the address did not change");

    // Another address drops the custom key: it is typed again.
    const mapped = `http://[::ffff:127.0.0.1]:${provider.port}/v1`;
    await fill(app, '.ai-settings [aria-label="AI Base URL"]', mapped);
    await waitUntil(async () => (await field(app, "#ai-key"))?.placeholder === "Optional for local services", "the key dropped with the old address");
    await fill(app, "#ai-key", Key);
    await waitUntil(async () => (await field(app, "#ai-key"))?.placeholder === "Saved in Keychain; leave blank to keep it", "the key saved again");
    await waitUntil(() => exists(app, ".ai-warning[role=alert]"), "the warning for the mapped address");

    // The proxy page: a test through tinyproxy reaches the service's address.
    await clickOn(app, '.ai-settings-rail [data-page="proxy"]');
    await waitUntil(() => exists(app, '.ai-settings-page[data-page="proxy"]'), "the proxy page");
    await clickOn(app, '.ai-settings input[name="ai-proxy-mode"][value="custom"]');
    await waitUntil(() => exists(app, '.ai-settings input[placeholder="127.0.0.1"]'), "the custom proxy fields");
    await fill(app, '.ai-settings input[placeholder="127.0.0.1"]', "127.0.0.1");
    await fill(app, '.ai-settings .ai-port input', String(proxy.port));
    await waitUntil(async () => (await storedSettings(app)).proxy?.port === proxy.port, "the proxy stored");
    const before = provider.seen.length;
    await app.evaluate(`${buttonNamed("Test proxy")}.click();`);
    await waitUntil(async () => /^✓ Connected in \d+ ms$/.test((await textOf(app, ".ai-test-row [role=status]")) ?? ""), "the proxy test passed");
    assert(provider.seen.length > before, "the proxy carried the test to the service");
    await app.screenshot("ai-settings-proxy");

    // The other two pages draw the actions: the toolbar's preview and list, the features' rows.
    await clickOn(app, '.ai-settings-rail [data-page="toolbar"]');
    await waitUntil(async () => (await app.evaluate(`return document.querySelectorAll(".ai-settings .ai-bar-row").length;`)) === 4, "the four shipped bar actions");
    await app.screenshot("ai-settings-toolbar");
    await clickOn(app, '.ai-settings-rail [data-page="features"]');
    await waitUntil(async () => (await app.evaluate(`return document.querySelectorAll(".ai-settings .ai-action-item").length;`)) === 8, "the eight built-in actions");
    await clickOn(app, '.ai-action-item[data-action="polish"] .ai-chevron');
    await waitUntil(() => exists(app, '.ai-action-editor[data-action="polish"] textarea'), "the polish editor");
    await app.screenshot("ai-settings-features");

    // Back to the service on this computer, which is always reached directly.
    await clickOn(app, '.ai-settings-rail [data-page="service"]');
    await waitUntil(() => exists(app, '.ai-settings [aria-label="AI Base URL"]'), "the service page again");
    await fill(app, '.ai-settings [aria-label="AI Base URL"]', local);
    await waitUntil(async () => (await field(app, "#ai-key"))?.placeholder === "Optional for local services", "the key dropped again");
    await fill(app, "#ai-key", Key);
    await waitUntil(async () => (await storedSettings(app)).hasKey?.custom === true, "the key stored for the local address");
    await app.evaluate(`${buttonNamed("Done")}.click();`);
    await waitUntil(async () => !(await exists(app, ".ai-settings")), "the dialog closed");

    // A sentence selected in the writing view, proofread from the assistant bar.
    provider.provider.hold = true;
    await app.evaluate(
      `const editor = document.querySelector(".writing-container:not([hidden]) .ProseMirror");
       editor.focus();
       const text = editor.querySelector("p").firstChild;
       getSelection().setBaseAndExtent(text, 0, text, text.textContent.length);`,
    );
    await waitUntil(() => exists(app, '.floating-bar .ai-bar-button[data-action="proofread"]'), "the assistant bar over the selection");
    await clickOn(app, '.floating-bar .ai-bar-button[data-action="proofread"]');
    await waitUntil(async () => (await textOf(app, ".ai-card .ai-card-text")) === "A sentence ", "the first piece in the card");
    provider.provider.release();
    await waitUntil(async () => (await textOf(app, ".ai-card .ai-card-text")) === "A sentence proofread.", "the whole answer");
    await waitUntil(
      () => app.evaluate(`return [...document.querySelectorAll(".ai-card button")].some((b) => b.textContent === "Replace" && !b.disabled);`),
      "Replace enabled",
    );
    await app.screenshot("ai-card-from-bar");
    await app.evaluate(`[...document.querySelectorAll(".ai-card button")].find((b) => b.textContent === "Replace").click();`);
    await waitUntil(async () => (await writingText(app)) === "A sentence proofread.And a second one.", "the answer in the document");
    const run = provider.seen.filter((r) => r.method === "POST").at(-1);
    assert(run.body.includes("A sentance to proofread."), `the selection sent: ${run.body}`);

    // Whatever was stored, no file of the data folder holds the key.
    assertEqual(filesHolding(app.env.XDG_DATA_HOME, Buffer.from(Key)), [], "files holding the key");
    assert(readdirSync(join(app.env.XDG_DATA_HOME)).length > 0, "the data folder is written");
  } finally {
    provider.provider.release();
    provider.server.close();
    proxy.stop();
  }
});

test("a keyring without a default collection refuses the key at once and keeps the other settings", async (context) => {
  const provider = await fakeProvider(["unused"]);
  try {
    const { environment } = homeWithDocuments();
    const app = await startProgram({ environment, keyring: "none" });
    context.programs.push(app);
    await app.waitForReady();

    await openSettings(app);
    await clickOn(app, '.ai-settings input[role="switch"]');
    await clickOn(app, '.ai-settings input[value="custom"]');
    await waitUntil(() => exists(app, '.ai-settings [aria-label="AI Base URL"]'), "the Base URL field");
    const local = `http://127.0.0.1:${provider.port}/v1`;
    await fill(app, '.ai-settings [aria-label="AI Base URL"]', local);
    await waitUntil(async () => (await storedSettings(app)).customBaseUrl === local, "the base URL stored");
    await fill(app, "#ai-key", Key);
    await fill(app, ".ai-settings .ai-field input[type=text]", "fake-model");
    await app.evaluate(`${buttonNamed("Test")}.click();`);

    // The bound: the test ends well within ten seconds of the press.
    await waitUntil(async () => (await textOf(app, ".ai-test-row [role=status]")) === "✓ Connected", "the key test answered", 10000);
    // The refusal under the key field.
    const notice = `document.querySelector("#ai-key").closest(".ai-field").querySelector("[role=alert]")`;
    const refusal = await app.evaluate(`return ${notice}?.textContent ?? null;`);
    assert(
      /^Keychain operation failed \(Platform secure storage failure: the keyring has no default collection.*\)\. Save the key again in Settings\.$/.test(refusal ?? ""),
      `the keyring's refusal under the key field: ${refusal}`,
    );
    const key = await field(app, "#ai-key");
    assertEqual(key.placeholder, "Optional for local services", "no key stored");
    assertEqual(key.value, Key, "the refused key still typed");
    const stored = await storedSettings(app);
    assertEqual([stored.model, stored.customBaseUrl, stored.hasKey], ["fake-model", local, {}], "the settings stored without the key");
    const tested = provider.seen.find((r) => r.method === "POST");
    assertEqual(tested?.authorization ?? null, null, "the test reached the local service without a key");
    await app.screenshot("ai-settings-keyring-refused");

    // The next key save is refused at once as well, and the settings still answer. The page's own
    // save of the second key sends the settings it holds (the first model), so the request below
    // goes once that save is answered: its notice replaces the first one, which is marked.
    await app.evaluate(`${notice}.dataset.first = "";`);
    await fill(app, "#ai-key", `${Key}-again`);
    await waitUntil(async () => (await field(app, "#ai-key"))?.value === `${Key}-again`, "the second key typed");
    await waitUntil(() => app.evaluate(`const shown = ${notice}; return !!shown && shown.dataset.first === undefined;`), "the page's save of the second key refused");
    const { enabled, provider: service, customBaseUrl, showAuthorship, proxy, barLimit } = stored;
    const config = { enabled, provider: service, model: "second-model", customBaseUrl, showAuthorship, proxy, barLimit };
    const second = await app.request({ type: "configureAi", config, key: "third" });
    assertEqual(second.err?.message?.key, "backend.keychainFailed", JSON.stringify(second));
    assertEqual((await storedSettings(app)).model, "second-model", "the second request's settings stored");
    assertEqual(filesHolding(app.env.XDG_DATA_HOME, Buffer.from(Key)), [], "files holding the key");
  } finally {
    provider.server.close();
  }
});


test("the key field is as wide as the model field and draws its whole placeholder", async (context) => {
  const { environment } = homeWithDocuments();
  const app = await startProgram({ environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(() => exists(app, ".welcome"), "the welcome screen");
  await openSettings(app);
  const seen = await waitUntil(
    () => app.evaluate(`const key = document.querySelector("#ai-key");
      const model = document.querySelector(".ai-settings .ai-field select, .ai-settings .ai-field input[type=text]");
      if (!key || !model) return null;
      const k = key.getBoundingClientRect(), m = model.getBoundingClientRect(), style = getComputedStyle(key);
      const inset = (side) => parseFloat(style["border" + side + "Width"]) + parseFloat(style["padding" + side]);
      return { placeholder: key.placeholder, key: [k.left, k.right], model: [m.left, m.right],
        text: { left: k.left + inset("Left"), right: k.right - inset("Right"), top: k.top + inset("Top"), bottom: k.bottom - inset("Bottom") } };`),
    "the key and model fields",
  );
  assertEqual(seen.placeholder, "Paste the service\u2019s API key", "the placeholder without a stored key");
  const width = (edges) => Math.round(edges[1] - edges[0]);
  assert(Math.abs(width(seen.key) - width(seen.model)) <= 2, `the key field ${width(seen.key)} px wide beside the model field's ${width(seen.model)} px`);
  // Nothing of the placeholder is drawn in the last 12 pixels of the text's room: it is not cut at the edge.
  const pixels = pixelsOf(await app.screenshot("ai-settings-key-field"), seen.text);
  // The field's ground is the colour most of its text room shows.
  const counts = new Map();
  for (let y = 0; y < pixels.height; y++) for (let x = 0; x < pixels.width; x++) {
    const key = pixels.at(x, y).join();
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const ground = [...counts].sort((a, b) => b[1] - a[1])[0][0].split(",").map(Number);
  let inked = 0;
  for (let y = 0; y < pixels.height; y++) {
    for (let x = pixels.width - 12; x < pixels.width; x++) {
      const [r, g, b] = pixels.at(x, y);
      if (Math.abs(r - ground[0]) + Math.abs(g - ground[1]) + Math.abs(b - ground[2]) > 60) inked++;
    }
  }
  assertEqual(inked, 0, "placeholder pixels at the field's far edge");
});
