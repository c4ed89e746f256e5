import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Tabs, type TabActions } from "./Tabs";
import type { DocumentSession } from "../stores/workspace";

vi.mock("../services/bridge", () => ({ revealLabel: () => "ui.revealFolder", onMac: () => false }));
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const session = (key: string, path: string | null, dirty = false): DocumentSession => ({
  key,
  info: { id: key, path, kind: "markdown" },
  title: path ? path.split("/").pop()! : "Untitled.md",
  dirty,
  mode: "writing",
  readOnly: false,
  error: null,
  savedAt: null,
});

function actions(): TabActions & Record<string, ReturnType<typeof vi.fn>> {
  const names = ["select", "close", "closeMany", "create", "reorder", "reopen", "save", "saveAs", "reveal"];
  const all = Object.fromEntries(names.map((n) => [n, vi.fn()])) as Record<string, ReturnType<typeof vi.fn>>;
  return { ...all, rename: vi.fn(async () => {}) } as never;
}

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  document.documentElement.dir = "";
});

const sessions = [session("a", "/w/docs/readme.md"), session("b", "/w/site/readme.md", true), session("c", null)];

describe("Tabs", () => {
  it("labels shared titles with their folder and marks unsaved tabs", () => {
    act(() => root.render(<Tabs sessions={sessions} activeKey="a" actions={actions()} />));
    const labels = [...host.querySelectorAll(".tab-label")].map((el) => el.textContent);
    expect(labels).toEqual(["docs/readme.md", "site/readme.md", "Untitled.md"]);
    expect(host.querySelectorAll(".tab-dirty")).toHaveLength(1);
    expect(host.querySelector("#tab-a")?.getAttribute("aria-controls")).toBe("document-panel");
  });

  it("offers the context menu with the rows each tab allows", () => {
    const tabActions = actions();
    act(() => root.render(<Tabs sessions={sessions} activeKey="a" actions={tabActions} />));
    const first = host.querySelector<HTMLElement>('[data-tab="a"]')!;
    act(() => void first.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 20, clientY: 20 })));
    const enabled = (id: string) => !host.querySelector<HTMLButtonElement>(`[data-action=${id}]`)!.disabled;
    expect(enabled("save")).toBe(false);
    expect(enabled("closeLeft")).toBe(false);
    expect(enabled("closeRight")).toBe(true);
    expect(enabled("reveal")).toBe(true);
    act(() => host.querySelector<HTMLButtonElement>("[data-action=closeOthers]")!.click());
    expect(tabActions.closeMany).toHaveBeenCalledWith(["b", "c"], "a");
  });

  it("closes a tab with the middle button pressed and released over it", () => {
    const tabActions = actions();
    act(() => root.render(<Tabs sessions={sessions} activeKey="a" actions={tabActions} />));
    const tab = host.querySelector<HTMLElement>('[data-tab="b"]')!;
    act(() => {
      tab.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 1 }));
      tab.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: 1 }));
    });
    expect(tabActions.close).toHaveBeenCalledWith("b");
  });

  it("holds only tabs in its tab list; Delete closes the tab, whose × is the pointer's alone", () => {
    const tabActions = actions();
    act(() => root.render(<Tabs sessions={sessions} activeKey="a" actions={tabActions} />));
    const list = host.querySelector("[role=tablist]")!;
    const owned = [...list.querySelectorAll("button, [role]")].filter((el) => !el.closest("[aria-hidden=true]") && el.parentElement?.closest("[role=tab]") === null);
    expect(owned.map((el) => el.getAttribute("role"))).toEqual(["tab", "tab", "tab"]);
    expect(host.querySelector(".tab-add")?.closest("[role=tablist]")).toBeNull();
    const tab = host.querySelector<HTMLButtonElement>("#tab-b")!;
    act(() => void tab.dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", bubbles: true, cancelable: true })));
    expect(tabActions.close).toHaveBeenCalledWith("b");
  });

  it("moves the focus with the arrows in reading order, mirrored right to left", () => {
    document.documentElement.dir = "rtl";
    host.setAttribute("dir", "rtl");
    act(() => root.render(<Tabs sessions={sessions} activeKey="b" actions={actions()} />));
    const second = host.querySelector<HTMLButtonElement>("#tab-b")!;
    second.focus();
    act(() => void second.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true })));
    expect(document.activeElement).toBe(host.querySelector("#tab-a"));
  });
});
