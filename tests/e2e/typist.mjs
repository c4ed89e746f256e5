// The writer's hands for the typing suites: real X keys and pastes through xdotool and
// xclip into the program's real window, the command palette reached by its keys, and
// the readings every typing test compares: the engine's text, the writing view's blocks
// and the source view's text.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { endHelper, isolatedEnvironment, programWindow, root, sleep, startHelper, startProgram, utf8Environment, waitFor, xdotool } from "./harness.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));

export const TimeoutMs = 30000;
/** Longer than the view's commit delay (300 ms) and the window's send after it. */
export const PauseMs = 1500;

// The writer's hands: keys through the X server, as a keyboard sends them.
export const press = (...keys) => xdotool("key", "--delay", "30", ...keys);
// Letters outside ASCII go through x11.py, which keeps each one bound on a key of its own:
// xdotool rebinds a spare key for every such letter, and a toolkit reading the map late loses one.
export const typeText = (text) =>
  /[^\x00-\x7f]/.test(text)
    ? execFileSync("/usr/bin/python3", [join(here, "x11.py"), "letters", "30", text], { env: utf8Environment })
    : xdotool("type", "--delay", "30", "--", text);

// The Markdown reader the page's writing view is built on, here as an independent reader
// of the engine's text: each top-level block's words, as a reader of the file gets them.
const modules = join(root, "ui/node_modules");
const load = (name, file) => import(pathToFileURL(join(modules, name, file)).href);
const [{ unified }, { default: remarkParse }, { default: remarkGfm }, { toString }] = await Promise.all([
  load("unified", "index.js"),
  load("remark-parse", "index.js"),
  load("remark-gfm", "index.js"),
  load("mdast-util-to-string", "index.js"),
]);
const reader = unified().use(remarkParse).use(remarkGfm);
export const words = (text) => text.replace(/\s+/g, " ").trim();

/** Nodes that stand apart from their neighbours, as the writing view's blocks do. */
const Apart = new Set(["list", "listItem", "blockquote", "paragraph", "heading", "table", "tableRow", "tableCell", "code", "html", "math"]);

/** A block's words, the words of the blocks inside it apart (a list's items, a table's cells), as the writing view reads them. */
function blockWords(node) {
  if (node.type === "html") return node.value;
  if (node.children?.some((child) => Apart.has(child.type))) return node.children.map(blockWords).join(" ");
  return toString(node, { includeImageAlt: false });
}

/** The engine's text as blocks of words; blank blocks hold nothing a reader sees. */
export function fileBlocks(markdown) {
  const tree = reader.parse(markdown);
  return tree.children.map((node) => words(blockWords(node))).filter((b) => b !== "" && b !== "<br />");
}

/** The writing view's document as blocks of words, read from the editor on the page; null while it is not shown. */
export async function viewBlocks(app) {
  const blocks = await app.evaluate(`
    const doc = document.querySelector(".writing-container:not([hidden]) .ProseMirror")?.pmViewDesc?.node;
    if (!doc) return null;
    const out = [];
    doc.forEach((node) => out.push(node.type.name === "html" ? String(node.attrs.value ?? "") : node.textBetween(0, node.content.size, " ", " ")));
    return out;`);
  return blocks?.map(words).filter((b) => b !== "" && b !== "<br />") ?? null;
}

/** The engine's text of the document in front. */
export async function engineText(app) {
  const id = await app.evaluate(`return document.querySelector(".tab-button[aria-selected=true]")?.id.replace(/^tab-/, "") ?? null;`);
  if (!id) return null;
  return (await app.request({ type: "chunk", id, from: 0, length: 4 * 1024 * 1024 })).ok?.text ?? null;
}

/**
 * The source view on screen as its editor holds it: its text and the caret's offset
 * in it, or null while the writing view is the one shown. The page keeps the editor
 * in the session of the tab in front.
 */
export const sourceEditor = (app) =>
  app.evaluate(`const view = document.querySelector(".source-pane:not([hidden]) .cm-content")?.cmTile?.root?.view;
    return view ? { text: view.state.doc.toString(), head: view.state.selection.main.head } : null;`);

/**
 * Waits until the engine holds what the view on screen shows: the writing view's
 * blocks, or the source view's text exactly. Fails with both when it does not. The
 * view commits after a pause and the window sends soon after: both are well inside this.
 */
export async function agree(app, what) {
  let last = null;
  try {
    await waitFor(async () => {
      const text = await engineText(app);
      const source = await sourceEditor(app);
      if (source) {
        last = { shown: source.text, text };
        return text !== null && source.text === text;
      }
      const shown = await viewBlocks(app);
      last = { shown, text };
      return shown !== null && text !== null && JSON.stringify(shown) === JSON.stringify(fileBlocks(text));
    }, what, 8000);
  } catch {
    throw new Error(`${what}: the engine's text ${JSON.stringify(last?.text)} is not what the view shows ${JSON.stringify(last?.shown)}`);
  }
  return last.text;
}

/** Whether the tab in front says its document is saved. */
export const saved = (app) => app.evaluate(`return document.querySelector(".saved-state")?.hasAttribute("data-unsaved") === false;`);

/** The program's window, with the keyboard's focus given to it as a click would. */
export async function focusProgram(app) {
  const window = programWindow(app);
  xdotool("windowfocus", "--sync", window);
  return window;
}

/** Waits for the writing view to take the keyboard with its caret at the end of the text. */
export async function caretInWriting(app, { atEnd = true } = {}) {
  await waitFor(() => app.evaluate(`return !!document.querySelector(".writing-container:not([hidden]) .ProseMirror[contenteditable=true]");`), "an editable writing view", TimeoutMs, { ignoreErrors: true });
  await app.evaluate(`document.querySelector(".writing-container:not([hidden]) .ProseMirror").focus(); return true;`);
  await waitFor(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the caret in the writing view", TimeoutMs);
  if (atEnd) press("ctrl+End");
}

/**
 * Runs a window command from the palette with its keys, as a writer does: Ctrl+K, its
 * words, Return once the row of `id` is the one chosen.
 */
export async function fromPalette(app, words, id) {
  press("ctrl+k");
  await waitFor(() => app.evaluate(`return document.activeElement?.classList.contains("palette-input") ?? false;`), "the palette's input", TimeoutMs);
  typeText(words);
  await waitFor(
    () => app.evaluate(`return document.querySelector(".palette-row[aria-selected=true]")?.dataset.command === arguments[0];`, [id]),
    `the palette row ${id}`,
    TimeoutMs,
  );
  press("Return");
  await waitFor(() => app.evaluate(`return !document.querySelector(".palette");`), "the palette closed", TimeoutMs);
}

/** Switches the tab in front to the source view ("source") or the writing view ("writing") from the palette, and waits for it to take the keyboard. */
export async function switchView(app, view) {
  await fromPalette(app, view === "source" ? "Source" : "Writing", `view.mode.${view}`);
  if (view === "source") {
    await waitFor(() => app.evaluate(`return !!document.activeElement?.closest(".source-pane:not([hidden]) .cm-content");`), "the caret in the source view", TimeoutMs);
  } else {
    await waitFor(() => app.evaluate(`return !!document.activeElement?.closest(".writing-container:not([hidden]) .ProseMirror");`), "the caret in the writing view", TimeoutMs);
  }
}

/** The types the X clipboard's owner offers now. */
const clipboardTypes = () =>
  execFileSync("xclip", ["-o", "-selection", "clipboard", "-t", "TARGETS"], { encoding: "utf8", timeout: 5000, stdio: ["ignore", "pipe", "ignore"] }).split("\n");

/**
 * Pastes `text` as plain text with Ctrl+V, as from another program: xclip owns the X
 * clipboard with it until the paste is in, and lets go of it after.
 */
export async function pasteText(app, text) {
  const owner = startHelper("xclip", ["-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i"], { stdio: ["pipe", "ignore", "ignore"] });
  owner.stdin.end(text);
  try {
    await waitFor(() => clipboardTypes().includes("UTF8_STRING"), "the clipboard offering the text", TimeoutMs, { ignoreErrors: true });
    press("ctrl+v");
    // The page reads the clipboard from its owner: the owner stays until the page has the text.
    await waitFor(async () => (await engineTextOrShown(app)).includes(text.trim().split("\n").pop().replace(/^[>\-\s]+/, "")), "the pasted text on the page", TimeoutMs);
  } finally {
    await endHelper(owner, 1000);
  }
}

/** The text the page shows of the document in front: the source view's, else the writing view's words. */
async function engineTextOrShown(app) {
  const source = await sourceEditor(app);
  if (source) return source.text;
  return (await viewBlocks(app))?.join("\n") ?? "";
}

/**
 * Saves a document that has no file yet through the desktop's save dialog, as the writer
 * does: Ctrl+S, then with `path` the path typed into the dialog's name field, Return;
 * without it the name the dialog proposes, taken with Return.
 */
export async function saveAs(app, path = null) {
  const [pid] = app.processes();
  const before = new Set(xdotool("search", "--onlyvisible", "--pid", String(pid)).split("\n"));
  press("ctrl+s");
  const dialog = await waitFor(() => {
    const now = (() => {
      try {
        return xdotool("search", "--onlyvisible", "--pid", String(pid)).split("\n");
      } catch {
        return [];
      }
    })();
    return now.find((w) => !before.has(w)) ?? null;
  }, "the save dialog", TimeoutMs);
  xdotool("windowfocus", "--sync", dialog);
  await sleep(300);
  if (path !== null) {
    press("ctrl+a");
    typeText(path);
  }
  press("Return");
  if (path !== null) await waitFor(() => existsSync(path), `the file ${path}`, TimeoutMs);
}

/** An isolated home with a documents folder holding `files` (name to text). */
export function homeWith(files) {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "documents");
  mkdirSync(folder, { recursive: true });
  const paths = {};
  for (const [name, text] of Object.entries(files)) {
    paths[name] = join(folder, name);
    writeFileSync(paths[name], text);
  }
  return { environment, folder, paths };
}

/** Starts the program on `args` for the test, waits for its page and gives its window the keyboard. */
export async function start(context, environment, args = []) {
  const app = await startProgram({ args, environment });
  context.programs.push(app);
  await app.waitForReady();
  await focusProgram(app);
  return app;
}
