/**
 * The page's one way to the engine. Everything the page asks of the engine or the
 * desktop goes through here: `request` for every tagged request, `search` for the
 * streamed workspace search, `choosePath` for the native dialogs, the clipboard, the
 * window's events, and `platformName` for which desktop the window runs on.
 *
 * The bridge adds no caching, retrying or queueing: one call is one command call, and
 * its reply or rejection comes back exactly as the engine gave it (the engine error
 * object, or the plain text of a request that could not be decoded).
 */
import { LocalizedError } from "./errors";

/** How long a clipboard read may take before it is given up. */
export const CLIPBOARD_TIMEOUT_MS = 3000;

/** The open dialog's "Text files" filter. */
export const TEXT_EXTENSIONS: readonly string[] = [
  "txt", "text", "log", "json", "jsonl", "yaml", "yml", "xml", "csv", "tsv", "ini", "cfg", "conf", "toml", "env",
  "html", "htm", "css", "js", "jsx", "ts", "tsx", "py", "sh", "bash", "zsh", "sql", "c", "h", "cpp", "hpp", "java",
  "go", "rs", "swift", "tex", "rst", "svg",
];

const MarkdownExtensions = ["md", "markdown", "mdown", "mkd"];

/** A tagged engine request: `type` names the kind, the other members are its payload. */
export type Request = { type: string } & Record<string, unknown>;

/** The workspace-search query. */
export interface Query {
  pattern: string;
  regex: boolean;
  caseSensitive: boolean;
  wholeWord: boolean;
  lang?: string | null;
}

/** One message of a running workspace search. */
export type SearchEvent = { type: "batch" | "done" | "error" } & Record<string, unknown>;

export type PlatformName = "mac" | "windows" | "other";

// What the desktop shell installs into each of its own pages (and only those). Kept
// behind this module so the rest of the page never depends on the transport.
interface NativeBridge {
  readonly label: string;
  invoke(command: string, args?: unknown): Promise<unknown>;
  invokeBody(command: string, body: string): Promise<unknown>;
  shell(fn: string, args?: unknown): Promise<unknown>;
  channel(onMessage: (message: unknown) => void): { id: number; close(): void };
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

function native(): NativeBridge | undefined {
  return (globalThis as { __KAVELU__?: NativeBridge }).__KAVELU__;
}

function desktopRequired(): Promise<never> {
  return Promise.reject(new LocalizedError("ui.desktopRequired"));
}

/** Whether the page runs inside the desktop program (not a plain browser). */
export function inDesktop(): boolean {
  return native() !== undefined;
}

/** Calls one of the engine's commands with named arguments. */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = native();
  if (!bridge) return desktopRequired();
  return bridge.invoke(command, args) as Promise<T>;
}

/**
 * Sends one request. Resolves with the kind's reply; rejects with the engine error
 * object, with the plain text of a request that could not be decoded, or with
 * "ui.desktopRequired" outside the desktop program.
 */
export function request<T = unknown>(req: Request): Promise<T> {
  return invoke<T>("request", { request: req });
}

/**
 * Runs a workspace search; `onEvent` gets each event in the engine's order. Settles
 * when the engine's command returns. Cancel with the `cancelSearch` request and `id`.
 */
export async function search(id: string, query: Query, onEvent: (event: SearchEvent) => void): Promise<void> {
  const bridge = native();
  if (!bridge) return desktopRequired();
  const channel = bridge.channel((message) => onEvent(message as SearchEvent));
  try {
    await bridge.invoke("search", { id, query, channel: channel.id });
  } finally {
    channel.close();
  }
}

export interface ChoosePathOptions {
  directory?: boolean;
  save?: boolean;
  suggested?: string | null;
  /** The dialog's title, in the interface language; without one the system names the program. */
  title?: string;
  kind?: "markdown" | "text";
  /** The dialog's filters in place of the Markdown and text ones. */
  filters?: DialogFilter[];
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

/** The filters of a dialog, in the order it offers them. */
export function dialogFilters(options: ChoosePathOptions, translate: (key: string) => string = (key) => key): DialogFilter[] {
  if (options.filters) return options.filters;
  if (options.save) {
    if (options.kind === "text") return [];
    const text = (options.suggested ?? "").toLowerCase().endsWith(".txt");
    return [{ name: "Markdown", extensions: text ? ["txt", "md", "markdown"] : ["md", "markdown", "txt"] }];
  }
  if (options.directory) return [];
  return [
    { name: "Markdown", extensions: MarkdownExtensions },
    { name: translate("ui.textFiles"), extensions: [...TEXT_EXTENSIONS] },
    { name: translate("ui.allFiles"), extensions: [] },
  ];
}

/** Opens the native open or save dialog; the chosen path, or null when cancelled. */
export async function choosePath(options: ChoosePathOptions = {}): Promise<string | null> {
  const bridge = native();
  if (!bridge) return desktopRequired();
  const chosen = await bridge.shell(options.save ? "dialog.save" : "dialog.open", {
    directory: options.directory ?? false,
    suggested: options.suggested ?? "",
    filters: dialogFilters(options),
    ...(options.title ? { title: options.title } : {}),
  });
  return typeof chosen === "string" ? chosen : null;
}

/**
 * The read's result, unless it takes longer than `limit` ms: then a rejection with
 * "ui.clipboardUnavailable", and the late answer is ignored.
 */
export function withinTimeout<T>(read: Promise<T>, limit = CLIPBOARD_TIMEOUT_MS): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new LocalizedError("ui.clipboardUnavailable")), limit);
  });
  return Promise.race([read, timeout]).finally(() => clearTimeout(timer));
}

/** The clipboard's plain text (only ever on an explicit paste). */
export async function readClipboardText(): Promise<string> {
  const bridge = native();
  if (!bridge) return navigator.clipboard.readText();
  const text = await withinTimeout(bridge.shell("clipboard.read_text"));
  return typeof text === "string" ? text : "";
}

/** Writes plain text to the clipboard. */
export async function writeClipboardText(text: string): Promise<void> {
  const bridge = native();
  if (!bridge) return navigator.clipboard.writeText(text);
  await bridge.shell("clipboard.write_text", { text });
}

/** Writes HTML with a plain-text alternative; the pasting program picks. */
export async function writeClipboardHtml(html: string, text: string): Promise<void> {
  const bridge = native();
  if (!bridge) {
    if (typeof ClipboardItem === "undefined" || !navigator.clipboard.write) return navigator.clipboard.writeText(text);
    await navigator.clipboard.write([
      new ClipboardItem({
        "text/html": new Blob([html], { type: "text/html" }),
        "text/plain": new Blob([text], { type: "text/plain" }),
      }),
    ]);
    return;
  }
  await bridge.shell("clipboard.write_html", { html, text });
}

function base64(bytes: Uint8Array): string {
  let binary = "";
  const Chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += Chunk) binary += String.fromCharCode(...bytes.subarray(i, i + Chunk));
  return btoa(binary);
}

/** Puts a PNG on the clipboard as a picture; a browser that cannot writes `fallback` as text. */
export async function writeClipboardImage(png: Uint8Array, fallback: string): Promise<void> {
  const bridge = native();
  if (bridge) {
    await bridge.invokeBody("clipboard_write_png", base64(png));
    return;
  }
  if (typeof ClipboardItem !== "undefined" && navigator.clipboard.write) {
    await navigator.clipboard.write([new ClipboardItem({ "image/png": new Blob([png as BlobPart], { type: "image/png" }) })]);
    return;
  }
  await navigator.clipboard.writeText(fallback);
}

/** Pastes into an editor as if the paste key had been pressed there. */
export async function pasteFromClipboard(element: HTMLElement): Promise<void> {
  const data = new DataTransfer();
  if (native()) {
    data.setData("text/plain", await readClipboardText());
  } else {
    for (const item of await navigator.clipboard.read()) {
      for (const type of item.types) {
        const blob = await item.getType(type);
        if (type.startsWith("text/")) data.setData(type, await blob.text());
        else data.items.add(new File([blob], "clipboard", { type }));
      }
    }
  }
  element.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
}

const MacPattern = /Mac|iP(?:hone|ad|od)/;

function classify(text: string | undefined): PlatformName | null {
  if (!text) return null;
  if (MacPattern.test(text)) return "mac";
  if (text.includes("Win")) return "windows";
  return null;
}

/** Which desktop the window runs on; menus, accelerators and guards all read this. */
export function platformName(): PlatformName {
  const nav = globalThis.navigator as (Navigator & { userAgentData?: { platform?: string } }) | undefined;
  if (!nav) return "other";
  return classify(nav.userAgentData?.platform || nav.platform) ?? classify(nav.userAgent) ?? "other";
}

export function onMac(): boolean {
  return platformName() === "mac";
}

export function onWindows(): boolean {
  return platformName() === "windows";
}

/** The message key of the action that shows a path in the system's file manager. */
export function revealLabel(): string {
  const platform = platformName();
  return platform === "mac" ? "ui.revealFinder" : platform === "windows" ? "ui.revealExplorer" : "ui.revealFolder";
}

/**
 * Listens for an event the engine or another window sends ("kavelu:quit",
 * "kavelu:settings" …); returns the function that stops listening.
 */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  const bridge = native();
  if (!bridge) return () => {};
  return bridge.listen(event, handler as (payload: unknown) => void);
}

/** Sends an event to every window of the program, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  const bridge = native();
  if (!bridge) return desktopRequired();
  await bridge.shell("event.emit", { event, payload: payload ?? null });
}

/**
 * Calls one of the desktop shell's own functions for this window ("window.geometry",
 * "window.answer_close", "menu.popup" …) and resolves with its answer. Rejects with
 * "ui.desktopRequired" outside the desktop program, and with the shell's text when
 * the window may not call it.
 */
export function callShell<T = unknown>(fn: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = native();
  if (!bridge) return desktopRequired();
  return bridge.shell(fn, args) as Promise<T>;
}

/** Sets the native window's title. */
export async function setWindowTitle(title: string): Promise<void> {
  const bridge = native();
  if (!bridge) return;
  await bridge.shell("window.set_title", { title });
}

/** This window's label ("main", "window-…", "shot-…"); "main" in a plain browser. */
export function windowLabel(): string {
  return native()?.label ?? "main";
}
