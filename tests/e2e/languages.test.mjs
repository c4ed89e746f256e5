// Every interface language end to end: the language setting, arriving as another
// window's settings broadcast, switches the frame to that language's catalog texts,
// its `lang` and its direction; a picture of each is kept as an artifact.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { assertEqual, root, sleep, startProgram, test } from "./harness.mjs";

const Languages = ["en", "zh-CN", "zh-TW", "ja", "ko", "ru", "es", "pt-BR", "fr", "vi", "ms", "id", "th", "de", "ar", "tr"];

function catalog(code) {
  return JSON.parse(readFileSync(join(root, "ui/src/i18n/locales", `${code}.json`), "utf8"));
}

async function until(app, script, args, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = await app.evaluate(script, args);
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

test("each of the sixteen languages shows its own texts in the frame", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  await until(app, `return !!document.querySelector(".welcome-description");`, [], "the frame");
  for (const code of Languages) {
    const texts = catalog(code);
    const sent = await app.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__KAVELU__.shell("event.emit", { event: "kavelu:settings", payload: { sender: "e2e", settings: { language: arguments[0] } } })
         .then(() => done(true), (error) => done(String(error)));`,
      [code],
    );
    assertEqual(sent, true, `the settings event for ${code} was sent`);
    await until(
      app,
      `return document.documentElement.lang === arguments[0]
          && document.querySelector(".welcome-description")?.textContent === arguments[1];`,
      [code, texts["ui.welcomeDescription"]],
      `the frame in ${code}`,
    );
    const shown = await app.evaluate(`return { dir: document.documentElement.dir, ready: document.querySelector(".statusbar")?.textContent ?? "" };`);
    assertEqual(shown.dir, code === "ar" ? "rtl" : "ltr", `direction of ${code}`);
    if (!shown.ready.includes(texts["ui.ready"])) throw new Error(`the status bar of ${code} reads ${shown.ready}`);
    await app.screenshot(`language-${code}`);
  }
});
