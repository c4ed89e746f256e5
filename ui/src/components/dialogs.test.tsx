import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../test/mount";
import { DiscardDialog } from "./DiscardDialog";
import { PathDialog } from "./PathDialog";
import { ContextMenu, fitMenu } from "./ContextMenu";
import { stem } from "./RenameField";
import { Dialog, EXIT_MS } from "./Dialog";

vi.mock("../services/bridge", () => ({ onMac: () => false }));
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  vi.useFakeTimers();
  ({ host, root } = pageRoot());
});
afterEach(() => {
  removeRoot(host, root);
  vi.useRealTimers();
});
const key = (init: KeyboardEventInit) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

describe("DiscardDialog", () => {
  it("answers once, after the frame has left, however many ways out are taken", () => {
    const onAnswer = vi.fn();
    act(() => root.render(<DiscardDialog message="Save?" saveLabel="Save" onAnswer={onAnswer} />));
    key({ key: "Escape" });
    key({ key: "Escape" });
    act(() => host.querySelector<HTMLButtonElement>("button[type=submit]")?.click());
    expect(onAnswer).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(EXIT_MS));
    expect(onAnswer).toHaveBeenCalledTimes(1);
    expect(onAnswer).toHaveBeenCalledWith("cancel");
  });

  it("takes Ctrl+D on any layout as discard, but not a held repeat", () => {
    const onAnswer = vi.fn();
    act(() => root.render(<DiscardDialog message="Save?" saveLabel="Save" onAnswer={onAnswer} />));
    key({ key: "d", code: "KeyD", ctrlKey: true, repeat: true });
    act(() => vi.advanceTimersByTime(EXIT_MS));
    expect(onAnswer).not.toHaveBeenCalled();
    key({ key: "в", code: "KeyD", ctrlKey: true });
    act(() => vi.advanceTimersByTime(EXIT_MS));
    expect(onAnswer).toHaveBeenCalledWith("discard");
  });

  it("opens on its save button and keeps Tab inside", () => {
    act(() => root.render(<DiscardDialog message="Save?" saveLabel="Save" onAnswer={() => {}} />));
    const buttons = [...host.querySelectorAll<HTMLButtonElement>("button")];
    buttons.at(-1)!.focus();
    act(() => void buttons.at(-1)!.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true })));
    expect(document.activeElement).toBe(buttons[0]);
  });
});

describe("Dialog", () => {
  it("leaves the next Escape to a dialog that opened while it was on its way out", () => {
    const first = vi.fn();
    const second = vi.fn();
    const frame = (onClose: () => void, name: string) => (
      <Dialog label={name} onClose={onClose}>
        {() => <input aria-label={name} />}
      </Dialog>
    );
    act(() => root.render(<>{frame(first, "first")}</>));
    key({ key: "Escape" });
    act(() => root.render(<>{frame(first, "first")}{frame(second, "second")}</>));
    key({ key: "Escape" });
    act(() => vi.advanceTimersByTime(EXIT_MS));
    expect(first).toHaveBeenCalledOnce();
    expect(second).toHaveBeenCalledOnce();
  });
});

describe("PathDialog", () => {
  it("keeps OK disabled for a blank path and submits the path trimmed", async () => {
    const onSubmit = vi.fn(async () => {});
    act(() => root.render(<PathDialog title="Open file" onSubmit={onSubmit} onCancel={() => {}} />));
    const input = host.querySelector("input")!;
    const ok = host.querySelector<HTMLButtonElement>("button[type=submit]")!;
    const type = (text: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    type("   ");
    expect(ok.disabled).toBe(true);
    type("  /home/me/notes.md ");
    expect(ok.disabled).toBe(false);
    await act(async () => ok.click());
    expect(onSubmit).toHaveBeenCalledWith("/home/me/notes.md");
  });
});

describe("ContextMenu", () => {
  it("fits a menu asked for at the window's corner 8 px inside its edges", () => {
    expect(fitMenu({ x: 1000, y: 700 }, 200, 100, 1024, 768)).toEqual({ x: 816, y: 660 });
    expect(fitMenu({ x: 2, y: 3 }, 200, 100, 1024, 768)).toEqual({ x: 8, y: 8 });
  });

  it("walks enabled rows with the arrows, wrapping, and runs a row after closing", () => {
    const run = vi.fn();
    const close = vi.fn();
    act(() =>
      root.render(
        <ContextMenu
          at={{ x: 10, y: 10 }}
          close={close}
          groups={[[{ id: "a", label: "A", run }, { id: "b", label: "B", disabled: true, run }], [{ id: "c", label: "C", run }]]}
        />,
      ),
    );
    const menu = host.querySelector<HTMLElement>(".context-menu")!;
    const row = (id: string) => host.querySelector<HTMLButtonElement>(`[data-action=${id}]`)!;
    expect(document.activeElement).toBe(row("a"));
    act(() => void menu.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true })));
    expect(document.activeElement).toBe(row("c"));
    act(() => void menu.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true })));
    expect(document.activeElement).toBe(row("a"));
    act(() => void menu.dispatchEvent(new KeyboardEvent("keydown", { key: "End", bubbles: true })));
    expect(document.activeElement).toBe(row("c"));
    act(() => void menu.dispatchEvent(new KeyboardEvent("keydown", { key: "Home", bubbles: true })));
    expect(document.activeElement).toBe(row("a"));
    expect([...menu.querySelectorAll<HTMLElement>("[role=menuitem]")].map((r) => r.tabIndex)).toEqual([-1, -1, -1]);
    act(() => row("c").click());
    expect(close).toHaveBeenCalledOnce();
    expect(run).toHaveBeenCalledOnce();
  });

  it("leaves by Tab, closing and giving the keyboard back to the control it was opened from", () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const close = vi.fn();
    act(() => root.render(<ContextMenu at={{ x: 10, y: 10 }} close={close} groups={[[{ id: "a", label: "A", run: () => {} }]]} />));
    const menu = host.querySelector<HTMLElement>(".context-menu")!;
    act(() => void menu.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true })));
    expect(close).toHaveBeenCalledOnce();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});

describe("stem", () => {
  it.each([
    ["notes.md", "notes"],
    ["Notes.MARKDOWN", "Notes"],
    ["a.txt", "a"],
    ["archive.tar.gz", "archive.tar.gz"],
    ["v1.2.md", "v1.2"],
  ])("%s", (name, expected) => expect(stem(name)).toBe(expected));
});
