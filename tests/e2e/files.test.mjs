// The file tree end to end: a folder opened from the rail lists its files, a file opens
// from the tree, renaming it in the tree renames it on disk and its tab follows, a delete
// hides it and closes its tab until the notice's undo brings both back (nothing reaches
// the trash), and a change another program makes to an open file shows in its tab. A
// folder of 2,000 notes lists in its sorted order from the first row, and "Show more"
// adds the next rows below those shown, which a change elsewhere in the workspace keeps, and
// a press while the tree lists its folders again after such a change still brings its page.
// A folder named on the command line, at the first start or handed over by a second one,
// opens as the window's workspace. Quick open finds the longest path of a workspace of
// 50,000 documents, typed key by key, and opens it with Return.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import {
  assert, assertEqual, clickElement as click, exists, isolatedEnvironment, pressKeys as keys, programWindow, root, runSecondStart, sleep, startProgram, test,
  waitFor, xdotool,
} from "./harness.mjs";
import { typing } from "./webdriver.mjs";

const TimeoutMs = 20000;
const RequestTool = join(root, "build/tests/kavelu-request");
const DataFolderName = "ai.kavelu.markdown";

const waitUntil = (check, what, timeoutMs = TimeoutMs) => waitFor(check, what, timeoutMs);

// A workspace folder with two notes and a subfolder, already in the recent list, so the
// rail offers it without the system's folder dialog.
function prepared(fill = () => {}) {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "notes");
  mkdirSync(join(folder, "drafts"), { recursive: true });
  writeFileSync(join(folder, "alpha.md"), "# Alpha\n\nfirst\n");
  writeFileSync(join(folder, "beta.md"), "# Beta\n\nsecond\n");
  fill(folder);
  const data = join(environment.env.XDG_DATA_HOME, DataFolderName);
  mkdirSync(data, { recursive: true });
  const seeded = spawnSync(RequestTool, [data], { input: `${JSON.stringify({ request: { type: "workspace", path: folder } })}\n`, env: environment.env });
  assertEqual(seeded.status, 0, `seeding the recent list: ${seeded.stderr}`);
  assert(!String(seeded.stdout).includes('"error"'), `the engine took the folder: ${seeded.stdout}`);
  return { environment, folder };
}

const row = (path) => `.tree-row[data-key=${JSON.stringify(path)}]`;
const activeTab = (app) => app.evaluate(`return document.querySelector(".tab-button[aria-selected=true]")?.title ?? null;`);
const tabTitles = (app) => app.evaluate(`return [...document.querySelectorAll(".tab-button")].map((tab) => tab.title);`);
const noticeOf = (app, id) =>
  app.evaluate(`return document.querySelector('[data-notice="' + arguments[0] + '"] .notice-text')?.textContent ?? null;`, [id]);

const press = (key) => [{ type: "keyDown", value: key }, { type: "keyUp", value: key }];
const F2 = "\uE032";
const Delete = "\uE017";
const Enter = "\uE007";

// The rail offers the folder through the recent list, so the engine must answer it.
async function recentAnswered(app) {
  const reply = await app.request({ type: "recent" });
  if (reply.err !== undefined) throw new Error(`recent was refused: ${JSON.stringify(reply.err)}`);
  return true;
}

async function openWorkspace(context, environment, folder) {
  const app = await startProgram({ environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(() => exists(app, ".sidebar-switch"), "the window's frame");
  if (!(await recentAnswered(app))) return null;
  if (!(await exists(app, ".recent-list"))) await click(app, ".sidebar-switch");
  await waitUntil(() => exists(app, ".recent-open"), "the folder in the rail's recent list");
  await click(app, ".recent-open");
  await waitUntil(() => exists(app, row(join(folder, "alpha.md"))), "the workspace's files in the tree");
  return app;
}

test("opens a file from the tree, renames it there with its tab following, deletes it and takes it back", async (context) => {
  const { environment, folder } = prepared();
  const app = await openWorkspace(context, environment, folder);
  if (!app) return;
  const names = await app.evaluate(`return [...document.querySelectorAll(".tree-row .tree-name")].map((e) => e.textContent);`);
  assertEqual(JSON.stringify(names), JSON.stringify(["drafts", "alpha.md", "beta.md"]), "folders first, then names");

  const alpha = join(folder, "alpha.md");
  await click(app, row(alpha));
  await waitUntil(async () => (await activeTab(app))?.includes("alpha.md"), "the file's tab");

  await app.evaluate(`document.querySelector(arguments[0]).focus();`, [row(alpha)]);
  await keys(app, press(F2));
  await waitUntil(() => exists(app, ".tree-row .rename-field"), "the rename field in the row");
  await keys(app, [...typing("omega"), ...press(Enter)]);
  const omega = join(folder, "omega.md");
  await waitUntil(() => exists(app, row(omega)), "the renamed row");
  assert(existsSync(omega) && !existsSync(alpha), "the file is renamed on disk");
  await waitUntil(async () => (await activeTab(app))?.includes("omega.md"), "the tab following the rename");

  await app.evaluate(`document.querySelector(arguments[0]).focus();`, [row(omega)]);
  await keys(app, press(Delete));
  await waitUntil(async () => !(await exists(app, row(omega))), "the deleted row out of sight");
  await waitUntil(async () => !(await tabTitles(app)).some((title) => title.includes("omega.md")), "the clean tab closed");
  const notice = await waitUntil(() => noticeOf(app, "trash"), "the delete notice");
  assert(notice.includes("omega.md"), `the notice names the item: ${notice}`);
  assert(existsSync(omega), "nothing reaches the trash before the delay");

  await click(app, '[data-notice="trash"] .notice-action');
  await waitUntil(() => exists(app, row(omega)), "the row back after undo");
  await waitUntil(async () => (await tabTitles(app)).some((title) => title.includes("omega.md")), "the tab back after undo");
  await sleep(9000);
  assert(existsSync(omega), "an undone delete never reaches the trash");
  const trash = join(environment.env.XDG_DATA_HOME, "Trash", "files");
  assert(!existsSync(trash) || readdirSync(trash).length === 0, "the trash stays empty");
});

test("a change another program makes to an open file shows in its tab", async (context) => {
  const { environment, folder } = prepared();
  const app = await openWorkspace(context, environment, folder);
  if (!app) return;
  const beta = join(folder, "beta.md");
  await click(app, row(beta));
  await waitUntil(async () => (await activeTab(app))?.includes("beta.md"), "the file's tab");
  await waitUntil(
    () => app.evaluate(`return document.querySelector(".source-pane .cm-content")?.textContent?.includes("second") ?? false;`),
    "the file's text",
  );
  await sleep(1200);
  writeFileSync(beta, "# Beta\n\nchanged elsewhere\n");
  // The clean tab takes the disk text.
  await waitUntil(
    () =>
      app.evaluate(`return document.querySelector(".source-pane .cm-content")?.textContent?.includes("changed elsewhere") ?? false;`),
    "the change on disk in the tab",
  );
});

test("a folder of 2,000 notes lists from its first name, and Show more adds the next ones below", async (context) => {
  const { environment, folder } = prepared((notes) => {
    mkdirSync(join(notes, "drafts", "many"));
    for (let i = 0; i < 2000; i++) writeFileSync(join(notes, "drafts", "many", `note-${String(i).padStart(4, "0")}.md`), "");
  });
  const app = await openWorkspace(context, environment, folder);
  if (!app) return;
  const many = join(folder, "drafts", "many");
  await click(app, row(join(folder, "drafts")));
  await waitUntil(() => exists(app, row(many)), "the folder inside drafts");
  await click(app, row(many));
  // The names under "many", in the order the tree shows them.
  const shown = () => app.evaluate(`return [...document.querySelectorAll(".tree-row")].map((r) => r.dataset.key)
      .filter((key) => key.startsWith(arguments[0])).map((key) => key.slice(arguments[0].length));`, [`${many}/`]);
  const name = (i) => `note-${String(i).padStart(4, "0")}.md`;
  const first = await waitUntil(async () => ((await shown()).length === 200 ? shown() : null), "the folder's first page");
  assertEqual(first, Array.from({ length: 200 }, (_, i) => name(i)), "the first page is the first 200 names in order");
  await app.evaluate(`document.querySelector(".tree-more button").scrollIntoView({ block: "center" });`);
  await click(app, ".tree-more button");
  const second = await waitUntil(async () => ((await shown()).length === 400 ? shown() : null), "the second page");
  assertEqual(second, Array.from({ length: 400 }, (_, i) => name(i)), "the next 200 names come below the first");
  // A change elsewhere in the workspace lists the open folders again, as far as they were shown.
  writeFileSync(join(folder, "gamma.md"), "# Gamma\n");
  await waitUntil(() => exists(app, row(join(folder, "gamma.md"))), "the new file in the tree");
  await sleep(500);
  assertEqual(await shown(), Array.from({ length: 400 }, (_, i) => name(i)), "the 400 names still shown after the change");
  // Pressed while files change beside the folder, each press landing at another moment of the
  // tree's listing again once a second, Show more still brings one page each time.
  for (let i = 0; i < 3; i++) {
    writeFileSync(join(folder, `new-${i}.md`), "# New\n");
    await sleep(150 + 300 * i);
    await app.evaluate(`document.querySelector(".tree-more button").scrollIntoView({ block: "center" });`);
    await click(app, ".tree-more button");
    const length = 200 * (i + 3);
    await waitUntil(async () => (await shown()).length === length, `page ${i + 3} of the folder`);
  }
  assertEqual(await shown(), Array.from({ length: 1000 }, (_, i) => name(i)), "five pages of names in order after the presses");
});

test("quick open finds the longest path of a workspace of 50,000 documents as its name is typed", async (context) => {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "big");
  for (let part = 0; part < 100; part++) {
    mkdirSync(join(folder, `part-${part}`), { recursive: true });
    for (let i = 0; i < 500; i++) writeFileSync(join(folder, `part-${part}`, `note-${part * 500 + i}.md`), "");
  }
  const longest = join(folder, "part-7/text/a/deeply/nested/folder/of/the/workspace/3935-project-group-policy.md");
  mkdirSync(dirname(longest), { recursive: true });
  writeFileSync(longest, "# Group policy\n");
  const app = await startProgram({ args: [folder], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(() => exists(app, row(join(folder, "part-0"))), "the workspace in the tree");
  // The workspace's index is made on a thread of its own: it holds every document once done.
  const total = async () => (await app.request({ type: "rankFiles", query: "", limit: 1, language: "en" })).ok?.total;
  await waitUntil(async () => (await total()) === 50001, "the whole workspace indexed", 60000);

  xdotool("windowfocus", "--sync", programWindow(app));
  xdotool("key", "ctrl+shift+o");
  await waitUntil(() => app.evaluate(`return document.activeElement?.classList.contains("palette-input") ?? false;`), "quick open");
  xdotool("type", "--delay", "40", "--", "3935-project");
  const first = () => app.evaluate(`return document.querySelector(".palette-file")?.title ?? null;`);
  await waitUntil(async () => (await first()) === longest, "the longest path as the first row");
  await app.screenshot("files-quick-open-longest");
  xdotool("key", "Return");
  await waitUntil(async () => (await activeTab(app))?.includes("3935-project-group-policy.md"), "the document open in its tab");
});

test("a folder named on the command line opens as the workspace, and so does one a second start hands over", async (context) => {
  const environment = isolatedEnvironment();
  const notes = join(environment.home, "notes");
  const letters = join(environment.home, "letters");
  mkdirSync(notes);
  mkdirSync(letters);
  writeFileSync(join(notes, "alpha.md"), "# Alpha\n");
  writeFileSync(join(letters, "dear.md"), "# Dear\n");
  const app = await startProgram({ args: [notes], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(() => exists(app, row(join(notes, "alpha.md"))), "the folder's file in the tree");
  await app.screenshot("files-folder-argument");
  const second = await runSecondStart(app, [letters]);
  assertEqual(second.code, 0, `the second start hands over and ends: ${second.output}`);
  await waitUntil(() => exists(app, row(join(letters, "dear.md"))), "the second folder's file in the tree");
  assert(!(await exists(app, row(join(notes, "alpha.md")))), "the first folder's tree gone");
});
