import { afterEach, describe, expect, it, vi } from "vitest";
import { accelerator, buildNativeMenu, setNativeMenuHost, showEditorMenu } from "./nativeMenu";
import type { MenuItem } from "./menu";

const row = (id: string, extra: Partial<MenuItem> = {}): MenuItem => ({ id, label: id, run: () => {}, ...extra });

describe("native menus", () => {
  afterEach(() => setNativeMenuHost(async () => Promise.reject(new Error("none"))));

  it.each([
    ["mod+shift+s", "CmdOrCtrl+Shift+S"],
    ["mod+,", "CmdOrCtrl+Comma"],
    ["alt+arrowup", "Alt+ArrowUp"],
    ["ctrl+\\", "Control+Backslash"],
    ["mod+plus", undefined],
    ["f11", undefined],
    [undefined, undefined],
  ])("writes %s as %s", (value, expected) => {
    expect(accelerator(value)).toBe(expected);
  });

  it("separates groups and turns children into submenus with stable ids", () => {
    const { items } = buildNativeMenu([
      [row("a"), row("b", { disabled: true })],
      [row("c"), row("d", { children: [row("e")] })],
      [row("f"), row("g", { accelerator: "mod+g" })],
    ]);
    expect(items.filter((i) => i.kind === "separator")).toHaveLength(2);
    expect(items[0]!.kind).not.toBe("separator");
    expect(items.at(-1)).toEqual({ kind: "item", id: "context.g", text: "g", enabled: true, accelerator: "CmdOrCtrl+G" });
    expect(items[1]).toMatchObject({ enabled: false });
    expect(items[4]).toMatchObject({ kind: "submenu", id: "context.d", items: [{ id: "context.e" }] });
  });

  it("draws the page menu with the same rows when the system refuses", async () => {
    const draw = vi.fn();
    await showEditorMenu([[row("a")], [], [row("b")]], draw);
    expect(draw).toHaveBeenCalledWith([[expect.objectContaining({ id: "a" })], [expect.objectContaining({ id: "b" })]]);
  });

  it("runs the chosen row one tick after the menu has gone", async () => {
    vi.useFakeTimers();
    const run = vi.fn();
    setNativeMenuHost(async () => "context.paste");
    const draw = vi.fn();
    await showEditorMenu([[row("paste", { run })]], draw);
    expect(run).not.toHaveBeenCalled();
    vi.runAllTimers();
    expect(run).toHaveBeenCalledOnce();
    expect(draw).not.toHaveBeenCalled();
    vi.useRealTimers();
  });
});
