import { describe, expect, it } from "vitest";
import { isBrowserAccelerator, type KeyStroke } from "./browserKeys";

const stroke = (key: string, code: string, mods: Partial<KeyStroke> = {}): KeyStroke => ({
  key, code, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods,
});

describe("isBrowserAccelerator", () => {
  it.each([
    ["F5 with any modifiers", stroke("F5", "F5", { ctrlKey: true, altKey: true }), false, true],
    ["F3", stroke("F3", "F3"), false, true],
    ["F7 alone", stroke("F7", "F7"), false, true],
    ["F7 with Shift", stroke("F7", "F7", { shiftKey: true }), false, true],
    ["F7 with Ctrl", stroke("F7", "F7", { ctrlKey: true }), false, false],
    ["F12 in a release build", stroke("F12", "F12"), false, true],
    ["F12 in a development build", stroke("F12", "F12"), true, false],
    ["Alt+Left", stroke("ArrowLeft", "ArrowLeft", { altKey: true }), false, true],
    ["Alt+Up", stroke("ArrowUp", "ArrowUp", { altKey: true }), false, false],
    ["Ctrl+Shift+I in a release build", stroke("I", "KeyI", { ctrlKey: true, shiftKey: true }), false, true],
    ["Ctrl+Shift+I in a development build", stroke("I", "KeyI", { ctrlKey: true, shiftKey: true }), true, false],
    ["Ctrl+F", stroke("f", "KeyF", { ctrlKey: true }), false, true],
    ["Ctrl+А on Russian is Ctrl+F", stroke("а", "KeyF", { ctrlKey: true }), false, true],
    ["Ctrl+=", stroke("=", "Equal", { ctrlKey: true }), false, true],
    ["Ctrl+B", stroke("b", "KeyB", { ctrlKey: true }), false, false],
    ["Ctrl+Alt+F is AltGr", stroke("[", "KeyF", { ctrlKey: true, altKey: true }), false, false],
    ["a plain letter", stroke("r", "KeyR"), false, false],
  ])("%s", (_name, press, dev, refused) => {
    expect(isBrowserAccelerator(press, dev)).toBe(refused);
  });
});
