import { describe, expect, it } from "vitest";
import { shotAction, type Stroke } from "./keys";
import { formatShortcut, keyName, record } from "./shortcut";

const stroke = (key: string, code: string, mods: Partial<Stroke> = {}): Stroke => ({
  key, code, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...mods,
});
const press = (code: string, mods: { ctrl?: boolean; alt?: boolean; shift?: boolean; meta?: boolean } = {}) => ({
  code, ctrlKey: !!mods.ctrl, altKey: !!mods.alt, shiftKey: !!mods.shift, metaKey: !!mods.meta,
});

describe("the overlay's keys", () => {
  it.each([
    ["Escape with modifiers", stroke("Escape", "Escape", { ctrlKey: true }), { kind: "escape" }],
    ["Ctrl+Z", stroke("z", "KeyZ", { ctrlKey: true }), { kind: "undo" }],
    ["Ctrl+Shift+Z", stroke("Z", "KeyZ", { ctrlKey: true, shiftKey: true }), { kind: "redo" }],
    ["the system key counts as Ctrl", stroke("c", "KeyC", { metaKey: true }), { kind: "copy" }],
    ["Ctrl+S", stroke("s", "KeyS", { ctrlKey: true }), { kind: "save" }],
    ["Shift+Ctrl+C does nothing", stroke("C", "KeyC", { ctrlKey: true, shiftKey: true }), null],
    ["Ctrl+Alt+Z does nothing", stroke("z", "KeyZ", { ctrlKey: true, altKey: true }), null],
    ["Alt+R does nothing", stroke("r", "KeyR", { altKey: true }), null],
    ["Shift+R takes the rectangle", stroke("R", "KeyR", { shiftKey: true }), { kind: "tool", tool: "rect" }],
    ["a Cyrillic layout's V key", stroke("м", "KeyV"), { kind: "tool", tool: "select" }],
    ["the physical 3 under Shift", stroke("#", "Digit3", { shiftKey: true }), { kind: "colour", index: 2 }],
    ["8 is no ink", stroke("8", "Digit8"), null],
    ["a bracket on another layout", stroke("ü", "BracketLeft"), { kind: "step", direction: -1 }],
    ["]", stroke("]", "BracketRight"), { kind: "step", direction: 1 }],
    ["Enter", stroke("Enter", "Enter"), { kind: "primary" }],
    ["Backspace", stroke("Backspace", "Backspace"), { kind: "delete" }],
    ["Shift+arrow", stroke("ArrowUp", "ArrowUp", { shiftKey: true }), { kind: "nudge", key: "ArrowUp", shift: true }],
  ] as const)("%s", (_, given, expected) => {
    expect(shotAction(given)).toEqual(expected);
  });
});

describe("recording the hot key", () => {
  it.each([
    ["Ctrl+Alt+S", press("KeyS", { ctrl: true, alt: true }), { accelerator: "Control+Alt+S" }],
    ["the fixed modifier order", press("F12", { shift: true, alt: true, meta: true }), { accelerator: "Alt+Shift+Super+F12" }],
    ["the physical key, whatever the layout types", press("Minus", { ctrl: true }), { accelerator: "Control+Minus" }],
    ["Ctrl alone keeps listening", press("ControlLeft", { ctrl: true }), null],
    ["Shift+A keeps listening", press("KeyA", { shift: true }), null],
    ["a key alone keeps listening", press("KeyA"), null],
    ["F1 alone is reserved, not ignored", press("F1"), { reserved: "F1" }],
    ["Ctrl+Shift+S is reserved", press("KeyS", { ctrl: true, shift: true }), { reserved: "Control+Shift+S" }],
    ["Ctrl+Alt+Numpad1 keeps listening", press("Numpad1", { ctrl: true, alt: true }), null],
  ])("%s", (_, given, expected) => {
    expect(record(given)).toEqual(expected);
  });

  it.each([
    ["KeyQ", "Q"], ["Digit0", "0"], ["F12", "F12"], ["F13", null], ["ArrowUp", "ArrowUp"], ["Numpad1", null], ["IntlBackslash", null],
  ])("keyName(%s)", (code, expected) => {
    expect(keyName(code)).toBe(expected);
  });

  it.each([
    ["Control+Alt+S", "other", "Ctrl+Alt+S"],
    ["Control+Super+ArrowLeft", "other", "Ctrl+Super+Left"],
    ["Control+Super+ArrowLeft", "windows", "Ctrl+Win+Left"],
    ["Alt+Backquote", "other", "Alt+`"],
    ["Shift+Alt+PageDown", "other", "Shift+Alt+PgDn"],
  ] as const)("formatShortcut(%s) on %s", (accelerator, platform, shown) => {
    expect(formatShortcut(accelerator, platform)).toBe(shown);
  });
});
