/**
 * The window's one drop listener: every drag of files in the window, whether
 * the desktop shell's own drag-and-drop event (with the files' paths) or the
 * page's drag events (file objects without paths), reaches the writing view
 * under the pointer, or, where no writing view takes it, the shell, which
 * opens each file in a tab. Drags of text or of content from inside the page
 * are left alone.
 */
import { listen, request } from "../../../services/bridge";

/** One event of a drag, in CSS pixels relative to the window. */
export interface NativeDrop {
  kind: "over" | "drop" | "leave";
  paths: readonly string[];
  files: readonly File[];
  x: number;
  y: number;
}

/** A dropped file: its name and either its path (known or found by the engine) or its bytes. */
export interface DroppedItem {
  name: string;
  path?: string;
  file?: File;
}

/** What routing needs of a writing view's drop target. */
export interface RoutedTarget {
  /** On screen and editable. */
  readonly live: boolean;
  box(): DOMRect;
  over(y: number): void;
  leave(): void;
  drop(y: number, items: readonly DroppedItem[]): void;
}

/** The shell's drag-and-drop event of the web view, delivered to the page. */
export const DRAG_DROP_EVENT = "kavelu:drag-drop";

const targets = new Set<RoutedTarget>();
let fallback: ((items: readonly DroppedItem[]) => void) | null = null;
let last: { x: number; y: number } | null = null;
let started = false;
/** A drag that began in the page itself (a picture, a selection): the editing framework's. */
let internal = false;

/** Whether a data transfer carries files. */
export function carriesFiles(data: DataTransfer | null): boolean {
  return !!data && [...data.types].includes("Files");
}

/** The name a path ends in, after the last "/" or "\". */
export function lastSegment(path: string): string {
  return path.split(/[\\/]/).filter((part) => part !== "").pop() ?? path;
}

/** Where the engine finds a dropped file that came without a path, or null (a failure counts as not found). */
export async function locateDropped(file: File): Promise<string | null> {
  try {
    const found = await request<string | null>({ type: "locateDropped", name: file.name, size: file.size, modifiedMs: file.lastModified });
    return typeof found === "string" && found !== "" ? found : null;
  } catch {
    return null;
  }
}

/** Items of dropped file objects: by path where the engine finds one, else by bytes. */
export function locateAll(files: readonly File[]): Promise<DroppedItem[]> {
  return Promise.all(files.map(async (file) => {
    const path = await locateDropped(file);
    return path ? { name: file.name, path } : { name: file.name, file };
  }));
}

/** Hands items to the shell's fallback, which opens them in tabs. */
export function openDropped(items: readonly DroppedItem[]): void {
  fallback?.(items);
}

function inside(box: DOMRect, x: number, y: number): boolean {
  return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
}

function overSidebar(x: number, y: number): boolean {
  const element = typeof document.elementFromPoint === "function" ? document.elementFromPoint(x, y) : null;
  return !!element?.closest(".sidebar");
}

/** The live target under a point: the one whose box holds it; else, off the sidebar, the only live one. */
function targetAt(x: number, y: number): RoutedTarget | null {
  const live = [...targets].filter((target) => target.live);
  const hit = live.find((target) => inside(target.box(), x, y));
  if (hit) return hit;
  if (overSidebar(x, y)) return null;
  // A miss with one view on screen can only mean a position in a scale this window does not use.
  return live.length === 1 ? live[0]! : null;
}

const clampInto = (box: DOMRect, y: number) => Math.min(Math.max(y, box.top + 1), box.bottom - 1);

/** Routes one event of a drag to the writing view under the pointer, or a drop with none there to the shell. */
export async function deliverNativeDrop(event: NativeDrop): Promise<void> {
  if (event.kind === "leave") {
    for (const target of targets) target.leave();
    last = null;
    return;
  }
  const point = Number.isFinite(event.x) && Number.isFinite(event.y) ? { x: event.x, y: event.y } : last ?? { x: 0, y: 0 };
  last = point;
  const target = targetAt(point.x, point.y);
  for (const other of targets) if (other !== target) other.leave();
  if (event.kind === "over") {
    if (target) target.over(clampInto(target.box(), point.y));
    return;
  }
  const items: DroppedItem[] = event.paths.map((path) => ({ name: lastSegment(path), path }));
  if (event.files.length > 0) items.push(...(await locateAll(event.files)));
  if (target && target.live) target.drop(clampInto(target.box(), point.y), items);
  else openDropped(items);
}

function atEdge(event: DragEvent): boolean {
  return event.clientX <= 0 || event.clientY <= 0 || event.clientX >= window.innerWidth || event.clientY >= window.innerHeight;
}

function pageDrop(kind: NativeDrop["kind"], event: DragEvent): NativeDrop {
  return { kind, paths: [], files: kind === "drop" ? [...(event.dataTransfer?.files ?? [])] : [], x: event.clientX, y: event.clientY };
}

function start(): void {
  if (started || typeof window === "undefined") return;
  started = true;
  window.addEventListener("dragstart", () => (internal = true), true);
  window.addEventListener("dragend", () => (internal = false), true);
  window.addEventListener("dragover", (event) => {
    if (internal || !carriesFiles(event.dataTransfer)) return;
    event.preventDefault();
    event.stopPropagation();
    void deliverNativeDrop(pageDrop("over", event));
  }, true);
  window.addEventListener("dragleave", (event) => {
    if (internal || !carriesFiles(event.dataTransfer) || !atEdge(event)) return;
    void deliverNativeDrop(pageDrop("leave", event));
  }, true);
  window.addEventListener("drop", (event) => {
    if (internal || !carriesFiles(event.dataTransfer)) {
      internal = false;
      return;
    }
    // Nothing the page does not take may open the file in place of the window.
    event.preventDefault();
    event.stopPropagation();
    void deliverNativeDrop(pageDrop("drop", event));
  }, true);
  // The desktop shell's own event: the files' paths, the position in device pixels.
  listen<{ kind?: string; paths?: unknown; x?: number; y?: number }>(DRAG_DROP_EVENT, (payload) => {
    const kind = payload?.kind === "leave" ? "leave" : payload?.kind === "drop" ? "drop" : "over";
    const ratio = window.devicePixelRatio || 1;
    const paths = Array.isArray(payload?.paths) ? payload.paths.filter((p): p is string => typeof p === "string") : [];
    void deliverNativeDrop({ kind, paths, files: [], x: Number(payload?.x) / ratio, y: Number(payload?.y) / ratio });
  });
  window.addEventListener("keydown", (event) => {
    if (event.key === "Escape") for (const target of targets) target.leave();
  }, true);
}

/** Registers a writing view's drop target; answers the function that takes it off. */
export function registerDropTarget(target: RoutedTarget): () => void {
  start();
  targets.add(target);
  return () => {
    targets.delete(target);
  };
}

/** Registers the shell's fallback for drops no writing view takes; taking it off clears it only while it is still the one registered. */
export function registerDropFallback(open: (items: readonly DroppedItem[]) => void): () => void {
  start();
  fallback = open;
  return () => {
    if (fallback === open) fallback = null;
  };
}
