import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../test/mount";
import type { Request } from "../services/bridge";
import { FileTree, type FileTreeProps } from "./FileTree";

vi.mock("../services/bridge", () => ({ revealLabel: () => "ui.revealFolder", request: vi.fn() }));
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const disk: Record<string, { name: string; directory?: boolean }[]> = {
  "/w": [{ name: "b.md" }, { name: "docs", directory: true }, { name: "a.md" }],
  "/w/docs": [{ name: "x.md" }],
};

async function engine<T>(r: Request): Promise<T> {
  const path = r.path as string;
  const entries = (disk[path] ?? []).map((e) => ({ name: e.name, path: `${path}/${e.name}`, directory: !!e.directory }));
  return { entries, next: null } as T;
}

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = pageRoot());
});
afterEach(() => {
  removeRoot(host, root);
});

function props(part: Partial<FileTreeProps> = {}): FileTreeProps {
  return {
    path: "/w",
    version: 0,
    currentPath: "/w/a.md",
    hidden: new Set(),
    onOpen: vi.fn(),
    onRename: vi.fn(async (_path: string, name: string) => `/w/${name}`),
    onNewDocument: vi.fn(),
    onNewFolder: vi.fn(async () => "/w/New folder"),
    onRemoveFolder: vi.fn(),
    onDelete: vi.fn(),
    onMove: vi.fn(),
    onReveal: vi.fn(),
    onCopyPath: vi.fn(),
    onLeave: vi.fn(),
    onError: vi.fn(),
    request: engine,
    ...part,
  };
}

async function render(p: FileTreeProps) {
  await act(async () => root.render(<FileTree {...p} />));
  await act(async () => {});
}

const rowNames = () => [...host.querySelectorAll(".tree-row .tree-name")].map((e) => e.textContent);
const focusedKey = () => (document.activeElement as HTMLElement | null)?.dataset.key;
async function press(key: string, init: KeyboardEventInit = {}) {
  await act(async () => {
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, ...init }));
  });
  await act(async () => {});
}

describe("FileTree", () => {
  it("lists folders first, marks the current document and opens files with the keyboard", async () => {
    const p = props();
    await render(p);
    expect(rowNames()).toEqual(["docs", "a.md", "b.md"]);
    expect(host.querySelector('[aria-current="page"]')?.getAttribute("data-key")).toBe("/w/a.md");
    const first = host.querySelector<HTMLElement>('[data-key="/w/docs"]')!;
    expect(first.tabIndex).toBe(0);
    act(() => first.focus());
    await press("ArrowRight");
    expect(rowNames()).toEqual(["docs", "x.md", "a.md", "b.md"]);
    await press("ArrowRight");
    expect(focusedKey()).toBe("/w/docs/x.md");
    await press("ArrowLeft");
    expect(focusedKey()).toBe("/w/docs");
    await press("b");
    expect(focusedKey()).toBe("/w/b.md");
    await press("Enter");
    expect(p.onOpen).toHaveBeenCalledWith("/w/b.md");
    await press("Escape");
    expect(p.onLeave).toHaveBeenCalled();
  });

  it("deletes the focused row and moves the focus to the next one", async () => {
    const p = props();
    await render(p);
    act(() => host.querySelector<HTMLElement>('[data-key="/w/a.md"]')!.focus());
    await press("Delete");
    expect(p.onDelete).toHaveBeenCalledWith(["/w/a.md"]);
    await render({ ...p, hidden: new Set(["/w/a.md"]) });
    expect(rowNames()).toEqual(["docs", "b.md"]);
    expect(host.querySelector<HTMLElement>('[data-key="/w/b.md"]')!.tabIndex).toBe(0);
  });

  it("leaves the focus where a press put it when the rows are drawn again before the tree hears of the press", async () => {
    const p = props();
    await render(p);
    act(() => host.querySelector<HTMLElement>('[data-key="/w/a.md"]')!.focus());
    expect(focusedKey()).toBe("/w/a.md");
    // The page's focus moves to another row unheard, as a press does just before the
    // folder is listed again after a change on disk.
    const unheard = (event: Event) => event.stopPropagation();
    document.addEventListener("focusin", unheard, true);
    host.querySelector<HTMLElement>('[data-key="/w/b.md"]')!.focus();
    document.removeEventListener("focusin", unheard, true);
    await render({ ...p, version: 1 });
    expect(focusedKey()).toBe("/w/b.md");
    // A move by the keys still takes the focus along.
    await press("ArrowUp");
    expect(focusedKey()).not.toBe("/w/b.md");
  });

  it("renames in place with F2 and keeps a renamed open folder open", async () => {
    const p = props({ onRename: vi.fn(async () => "/w/notes") });
    await render(p);
    const docs = host.querySelector<HTMLElement>('[data-key="/w/docs"]')!;
    act(() => docs.focus());
    await press("ArrowRight");
    await press("F2");
    const field = host.querySelector<HTMLInputElement>(".rename-field")!;
    expect(field.value).toBe("docs");
    disk["/w"] = [{ name: "notes", directory: true }];
    disk["/w/notes"] = [{ name: "x.md" }];
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(field, "notes");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(p.onRename).toHaveBeenCalledWith("/w/docs", "notes");
    await render({ ...p, version: 1 });
    expect(host.querySelector('[data-key="/w/notes"]')?.getAttribute("aria-expanded")).toBe("true");
    expect(rowNames()).toEqual(["notes", "x.md"]);
    disk["/w"] = [{ name: "b.md" }, { name: "docs", directory: true }, { name: "a.md" }];
  });

  it("takes back a new folder whose naming was cancelled", async () => {
    const p = props();
    await render(p);
    act(() => void host.querySelector(".file-tree-panel")!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 5, clientY: 5 })));
    const items = [...document.querySelectorAll<HTMLButtonElement>("[data-action]")].map((b) => b.dataset.action);
    expect(items).toEqual(["newDocument", "newFolder"]);
    disk["/w"]!.push({ name: "New folder", directory: true });
    await act(async () => document.querySelector<HTMLButtonElement>('[data-action="newFolder"]')!.click());
    await render({ ...p, version: 1 });
    const field = host.querySelector<HTMLInputElement>(".rename-field")!;
    expect(field).not.toBeNull();
    await act(async () => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(p.onRemoveFolder).toHaveBeenCalledWith("/w/New folder");
    disk["/w"]!.pop();
  });
});
