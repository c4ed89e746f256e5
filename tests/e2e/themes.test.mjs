// Themes in the real window. A theme folder written while the program runs is listed
// by the file poll; choosing its card puts its id and tokens on the root, and its
// style sheet styles a paragraph of the writing view and nothing outside it. Then,
// following the system, the window flips between the light and the dark choice as a
// settings portal on the program's own session bus changes the appearance.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, clickWhenStill, homeWithDocuments, openPalette, pressKeys as keys, root, startHelper, startProgram, test, waitFor } from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const click = (app, selector) => clickWhenStill(app, selector, TimeoutMs);
const DataFolderName = "ai.kavelu.markdown";
const PortalBinary = join(root, "build/tests/appearance_portal");

const rootTheme = (app) => app.evaluate(`return document.documentElement.dataset.theme ?? null;`);

function startPortal(env, scheme) {
  const portal = startHelper(PortalBinary, [scheme], { env, stdio: ["pipe", "pipe", "inherit"] });
  let output = "";
  // A portal that cannot start (not built) fails the test that waits for it.
  let failure = null;
  portal.once("error", (error) => (failure = error));
  portal.once("exit", (code) => (failure ??= new Error(`it ended with status ${code}`)));
  portal.stdin.on("error", () => undefined);
  portal.stdout.on("data", (chunk) => (output += chunk));
  return {
    ready: () =>
      waitFor(
        () => {
          if (failure) throw new Error(`the settings portal did not start: ${failure.message}`);
          return output.includes("ready");
        },
        "the settings portal",
        TimeoutMs,
      ),
    set: (word) => portal.stdin.write(`${word}\n`),
    close: () => {
      portal.stdin.end();
      portal.kill("SIGTERM");
    },
  };
}

test("a user theme dropped in while the program runs repaints the window, its sheet only the writing view; auto follows the system", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const document = join(folder, "letter.md");
  writeFileSync(document, "# Letter\n\nA paragraph of the letter.\n");
  const app = await startProgram({ args: [document], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitFor(() => app.evaluate(`return !!document.querySelector(".writing-container:not([hidden]) .ProseMirror p");`), "the writing view", TimeoutMs);
  assertEqual(await rootTheme(app), "paper", "the default theme on the root");

  const theme = join(environment.env.XDG_DATA_HOME, DataFolderName, "themes", "ocean");
  mkdirSync(theme, { recursive: true });
  writeFileSync(join(theme, "theme.css"), "p { letter-spacing: 3px; background: url(https://example.invalid/x.png) }\nbody { color: #ff0000 }\n");
  writeFileSync(join(theme, "theme.json"), JSON.stringify({ name: "Ocean", tokens: { accent: "#ff0000", "--surface": "#102030" } }));
  await waitFor(
    () => app.evaluate(`return document.getElementById("kavelu-user-themes")?.textContent.includes("[data-theme='ocean']") ?? false;`),
    "the new theme in the page's user-theme sheet",
    TimeoutMs,
  );

  await click(app, ".details-button");
  await click(app, '.details-popover [data-theme-choice="ocean"]');
  await waitFor(async () => (await rootTheme(app)) === "ocean", "the ocean theme on the root", TimeoutMs);
  const painted = await app.evaluate(
    `const style = getComputedStyle(document.documentElement);
     const inside = getComputedStyle(document.querySelector(".writing-container:not([hidden]) .ProseMirror p"));
     const outside = document.createElement("p");
     document.body.append(outside);
     const result = {
       accent: style.getPropertyValue("--accent").trim(), surface: style.getPropertyValue("--surface").trim(),
       ink: style.getPropertyValue("--ink").trim(), scheme: document.documentElement.style.colorScheme,
       inside: inside.letterSpacing, insideImage: inside.backgroundImage,
       outside: getComputedStyle(outside).letterSpacing, body: getComputedStyle(document.body).color,
     };
     outside.remove();
     return result;`,
  );
  assertEqual(painted.accent, "#ff0000", "the theme's accent on the root");
  assertEqual(painted.surface, "#102030", "a token given with its dashes");
  assertEqual(painted.ink, "#3b4235", "tokens the theme leaves unset keep the kavelu values");
  assertEqual(painted.scheme, "light");
  assertEqual(painted.inside, "3px", "the sheet styles the writing view's paragraph");
  assertEqual(painted.insideImage, "none", "a value that loads something never reaches the page");
  assert(painted.outside !== "3px", `a paragraph outside the writing view is left alone (${painted.outside})`);
  assert(painted.body !== "rgb(255, 0, 0)", "a rule on the body reaches nothing outside the writing view");
  await app.screenshot("theme-ocean");

  // Follow the system: the default pair is paper by light and night by dark.
  await openPalette(app, TimeoutMs);
  await keys(app, typing("appearance"));
  await waitFor(() => app.evaluate(`return document.querySelector(".palette-row[aria-selected=true]")?.dataset.command === "view.appearance";`), "the appearance command", TimeoutMs);
  await keys(app, [{ type: "keyDown", value: Keys.Enter }, { type: "keyUp", value: Keys.Enter }]);
  await click(app, ".settings-page .theme-follow input");
  await waitFor(async () => (await rootTheme(app)) === "paper", "the light choice while following a light system", TimeoutMs);

  const portal = startPortal(app.env, "light");
  try {
    await portal.ready();
    portal.set("dark");
    await waitFor(async () => (await rootTheme(app)) === "night", "the dark choice once the system turns dark", TimeoutMs);
    assertEqual(await app.evaluate(`return document.documentElement.style.colorScheme;`), "dark");
    await waitFor(
      () => app.evaluate(`return document.querySelector(".settings-page .theme-card.current")?.dataset.themeChoice === "night";`),
      "the open dialog marks the dark choice as the one in use",
      TimeoutMs,
    );
    await app.screenshot("theme-system-dark");
    portal.set("light");
    await waitFor(async () => (await rootTheme(app)) === "paper", "the light choice once the system turns light again", TimeoutMs);
    const stored = await app.request({ type: "settings" });
    assertEqual([stored.ok?.theme, stored.ok?.themeChosen], ["auto", true], "the choice is stored");
  } finally {
    portal.close();
  }
});
