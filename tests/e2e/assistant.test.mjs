// The assistant end to end: a fake chat-completions server on 127.0.0.1 is the custom
// endpoint, its key kept in a gnome-keyring on the program's own session bus. A file
// opened in the writing view is polished whole from the AI dialog (opened from the
// palette): the preview shows the answer while it streams, "Replace original" puts it
// in as one step that one Ctrl+Z takes back, and the version history holds the text
// before it and the answer sealed with "ai:polish". A second run whose text is typed
// over after the answer arrived refuses to apply and leaves the document as it is. The
// card over a selection whose run the service refused (HTTP 401) shows Replace, Insert
// after and Copy as not to be pressed, unlike the same buttons once an answer came.
import { createServer } from "node:http";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, exists, homeWithDocuments, openPalette, pixelsOf, pressKeys as keys, startProgram, test, waitFor, writingText } from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const waitUntil = (check, what, timeoutMs = TimeoutMs) => waitFor(check, what, timeoutMs);
const textOf = (app, selector) => app.evaluate(`const e = document.querySelector(arguments[0]); return e ? (e.value ?? e.textContent) : null;`, [selector]);
const clickOn = (app, selector) => app.evaluate(`document.querySelector(arguments[0]).click();`, [selector]);
const buttonNamed = (label) => `[...document.querySelectorAll(".ai-dialog button")].find((b) => b.textContent.trim() === ${JSON.stringify(label)})`;
const press = (app, label) => app.evaluate(`${buttonNamed(label)}.click();`);
const enabled = (app, label) => app.evaluate(`const b = ${buttonNamed(label)}; return !!b && !b.disabled;`);

/**
 * The provider's side: each POST to /v1/chat/completions is recorded and answered as
 * a stream of chat-completion chunks. The first piece goes out at once; the rest waits
 * until the test calls `finish`, so the test sees the stream part way.
 */
function fakeProvider(pieces) {
  const seen = [];
  let release = () => {};
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", async () => {
      seen.push({ url: request.url, authorization: request.headers.authorization, body: JSON.parse(body || "null") });
      response.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
      const send = (text) => response.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: text } }] })}\n\n`);
      send(pieces[0]);
      await new Promise((done) => (release = done));
      for (const piece of pieces.slice(1)) send(piece);
      response.end("data: [DONE]\n\n");
    });
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () => done({ server, seen, port: server.address().port, finish: () => release() })),
  );
}

async function openDialog(app) {
  await openPalette(app);
  await app.evaluate(
    `const input = document.querySelector(".palette-input");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "ai assistant");
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
  );
  await waitUntil(() => exists(app, '.palette-row[data-command="document.ai"]'), "the AI command in the palette");
  await clickOn(app, '.palette-row[data-command="document.ai"]');
  await waitUntil(() => exists(app, ".ai-dialog select"), "the AI dialog");
}

async function polishWhole(app, provider, runs) {
  await clickOn(app, '.ai-dialog input[value="document"]');
  await waitUntil(async () => (await textOf(app, ".ai-send summary"))?.match(/\d+/)?.[0] > 0, "the whole document captured");
  assertEqual(await app.evaluate(`return document.querySelector(".ai-dialog select").value;`), "polish", "the first action offered");
  await press(app, "Generate");
  await waitUntil(() => provider.seen.length === runs, "the request at the provider");
  await waitUntil(async () => (await textOf(app, ".ai-preview")) === "A polished ", "the first piece in the preview");
  assert(!(await enabled(app, "Replace original")), "no replace while the answer streams");
}

test("polishes the whole document from the AI dialog, as one undoable step sealed in the history", async (context) => {
  const provider = await fakeProvider(["A polished ", "first line.\n\nAnd a second."]);
  try {
    const { environment, folder } = homeWithDocuments();
    const path = join(folder, "draft.md");
    const original = "a first line, rough\n\nand the second\n";
    writeFileSync(path, original);
    const app = await startProgram({ args: [path], environment, keyring: "unlocked" });
    context.programs.push(app);
    await app.waitForReady();
    await waitUntil(async () => (await writingText(app))?.includes("and the second"), "the file in the writing view");

    const config = {
      enabled: true, provider: "custom", model: "fake-model", customBaseUrl: `http://127.0.0.1:${provider.port}/v1`,
      showAuthorship: true, proxy: { mode: "none", scheme: "http", host: "", port: 0, username: "" }, barLimit: 4,
    };
    const stored = await app.request({ type: "configureAi", config, key: "sk-e2e-secret" });
    assert(stored.ok?.hasKey?.custom === true, `the key is kept in the keyring: ${JSON.stringify(stored)}`);
    // The window reads the AI settings again when it gets the focus.
    await app.evaluate(`window.dispatchEvent(new Event("focus"));`);

    await openDialog(app);
    await polishWhole(app, provider, 1);
    const sent = provider.seen[0];
    assertEqual(sent.url, "/v1/chat/completions", "the endpoint");
    assertEqual(sent.authorization, "Bearer sk-e2e-secret", "the key from the keyring");
    const said = JSON.stringify(sent.body.messages);
    assert(said.includes("Refine the wording of the text in") && said.includes("a first line, rough"), `the prompt and the text: ${said}`);

    provider.finish();
    await waitUntil(async () => (await textOf(app, ".ai-preview")) === "A polished first line.\n\nAnd a second.", "the whole answer");
    await waitUntil(() => enabled(app, "Replace original"), "Replace original enabled");
    await app.screenshot("ai-dialog-answer");
    await press(app, "Replace original");
    await waitUntil(async () => (await textOf(app, ".ai-status")) === "Applied to the document", "the applied state");
    await waitUntil(async () => (await writingText(app)) === "A polished first line.And a second.", "the answer in the document");
    assert(!(await enabled(app, "Generate")), "no second run once applied");

    // Both seals reached the engine: the text before, then the answer marked as the assistant's.
    const id = await app.evaluate(`return document.querySelector("[data-tab]").dataset.tab;`);
    const versions = (await app.request({ type: "historyList", id })).ok;
    assertEqual(versions[0].cause, "ai:polish", `the newest version: ${JSON.stringify(versions)}`);
    assertEqual((await app.request({ type: "historyText", version: versions[0].id })).ok, "A polished first line.\n\nAnd a second.\n", "the sealed answer (the writing view ends its text with a line feed)");
    const before = versions.slice(1).map((v) => v.id);
    const texts = await Promise.all(before.map(async (v) => (await app.request({ type: "historyText", version: v })).ok));
    assert(texts.includes(original), `the text before the answer is a version of its own: ${JSON.stringify(texts)}`);

    await clickOn(app, '.ai-dialog [aria-label="Close AI"], .ai-dialog .ai-close');
    await waitUntil(async () => !(await exists(app, ".ai-dialog")), "the dialog closed");
    await app.evaluate(`document.querySelector(".writing-container:not([hidden]) .ProseMirror").focus();`);
    await keys(app, chord([Keys.Control], "z"));
    await waitUntil(async () => (await writingText(app)) === "a first line, roughand the second", "the original back after one undo");
    await keys(app, chord([Keys.Control], "s"));
    await waitUntil(() => readFileSync(path, "utf8") === original, "the original saved again");

    // A second run: the answer arrives, then the writer types; applying refuses and changes nothing.
    await openDialog(app);
    await polishWhole(app, provider, 2);
    provider.finish();
    await waitUntil(() => enabled(app, "Replace original"), "the second answer done");
    await app.evaluate(
      `const editor = document.querySelector(".writing-container:not([hidden]) .ProseMirror");
       editor.focus();
       const first = editor.querySelector("p").firstChild;
       getSelection().collapse(first, first.textContent.length);`,
    );
    await keys(app, typing("!"));
    await waitUntil(async () => (await writingText(app)) === "a first line, rough!and the second", "the typed mark");
    await press(app, "Replace original");
    await waitUntil(
      async () => (await textOf(app, ".ai-dialog [role=alert]")) === "The original changed and was not overwritten. Copy the result or select the text again.",
      "the stale refusal",
    );
    assertEqual(await writingText(app), "a first line, rough!and the second", "the document as the writer left it");
  } finally {
    provider.server.close();
  }
});

test("the card's Replace, Insert after and Copy look disabled after the service refuses the key, and enabled once an answer came", async (context) => {
  // The service refuses the first run with 401 and answers the next.
  let refuse = true;
  const server = createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      if (refuse) {
        refuse = false;
        response.writeHead(401, { "content-type": "application/json" });
        response.end(JSON.stringify({ error: { message: "Incorrect API key provided" } }));
        return;
      }
      response.writeHead(200, { "content-type": "text/event-stream" });
      response.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: "A checked sentence." } }] })}\n\n`);
      response.end("data: [DONE]\n\n");
    });
  });
  const port = await new Promise((done) => server.listen(0, "127.0.0.1", () => done(server.address().port)));
  try {
    const { environment, folder } = homeWithDocuments();
    const path = join(folder, "card.md");
    writeFileSync(path, "A sentance to check.\n\nAnd a second one.\n");
    const app = await startProgram({ args: [path], environment, keyring: "unlocked" });
    context.programs.push(app);
    await app.waitForReady();
    await waitUntil(async () => (await writingText(app))?.includes("second one"), "the file in the writing view");
    const config = {
      enabled: true, provider: "custom", model: "fake-model", customBaseUrl: `http://127.0.0.1:${port}/v1`,
      showAuthorship: true, proxy: { mode: "none", scheme: "http", host: "", port: 0, username: "" }, barLimit: 4,
    };
    assert((await app.request({ type: "configureAi", config, key: "sk-wrong" })).ok, "the AI settings stored");
    await app.evaluate(`window.dispatchEvent(new Event("focus"));`);
    await app.evaluate(
      `const editor = document.querySelector(".writing-container:not([hidden]) .ProseMirror");
       editor.focus();
       const text = editor.querySelector("p").firstChild;
       getSelection().setBaseAndExtent(text, 0, text, text.textContent.length);`,
    );
    await waitUntil(() => exists(app, '.floating-bar .ai-bar-button[data-action="proofread"]'), "the assistant bar over the selection");
    await app.evaluate(`document.querySelector('.floating-bar .ai-bar-button[data-action="proofread"]').click();`);

    const Buttons = ["Replace", "Insert after", "Copy"];
    // Each button's box and whether it may be pressed, once the card has settled in `state`.
    const buttons = () => app.evaluate(`return arguments[0].map((label) => {
        const b = [...document.querySelectorAll(".ai-card-buttons button")].find((e) => e.textContent === label);
        if (!b) return null;
        const r = b.getBoundingClientRect();
        return { label, disabled: b.disabled, box: { left: r.left + 1, top: r.top + 1, right: r.right - 1, bottom: r.bottom - 1 } };
      });`, [Buttons]);
    await waitUntil(() => exists(app, ".ai-card .ai-error[role=alert]"), "the refusal in the card");
    const refused = await buttons();
    assertEqual(refused.map((b) => b?.disabled), [true, true, true], "nothing to apply or copy after the refusal");
    const before = await app.screenshot("ai-card-refused");

    await app.evaluate(`[...document.querySelectorAll(".ai-card .ai-error button")].find((b) => b.textContent === "Try again").click();`);
    await waitUntil(async () => (await textOf(app, ".ai-card .ai-card-text")) === "A checked sentence.", "the answer of the retry");
    const answered = await waitUntil(async () => {
      const found = await buttons();
      return found.every((b) => b && !b.disabled) ? found : null;
    }, "the buttons enabled");
    const after = await app.screenshot("ai-card-answered");
    // The same button drawn disabled and enabled: a good share of its pixels must differ.
    for (let i = 0; i < Buttons.length; i++) {
      const was = pixelsOf(before, refused[i].box);
      const now = pixelsOf(after, answered[i].box);
      assertEqual([now.width, now.height], [was.width, was.height], `${Buttons[i]} keeps its size`);
      let differing = 0;
      for (let y = 0; y < was.height; y++) {
        for (let x = 0; x < was.width; x++) {
          const [a, b] = [was.at(x, y), now.at(x, y)];
          if (Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]) > 30) differing++;
        }
      }
      assert(differing > was.width * was.height * 0.08, `${Buttons[i]} drawn differently once it can be pressed (${differing} of ${was.width * was.height} pixels)`);
    }
  } finally {
    server.close();
  }
});
