import { describe, expect, it } from "vitest";
import { altGraph, inputMethodKey, keyNames } from "./keyboard";
import { pressAccelerators, pressMatches, sameKeys } from "../commands/accelerator";

describe("keyNames", () => {
  it.each([
    ["US letter", "s", "KeyS", false, ["s"]],
    ["AZERTY z on the US w key", "z", "KeyW", false, ["z"]],
    ["AZERTY digit row types & unshifted", "&", "Digit1", false, ["&", "1"]],
    ["Russian ф answers to the US a at its place", "ф", "KeyA", false, ["a"]],
    ["Greek letter answers to its place", "σ", "KeyS", false, ["s"]],
    ["Turkish ç on a US letter key answers nothing", "ç", "KeyC", false, []],
    ["Turkish ı on the US i key answers nothing", "ı", "KeyI", false, []],
    ["macOS Option+F types ƒ and is still f", "ƒ", "KeyF", true, ["f"]],
    ["Shift+1 types ! and answers to both", "!", "Digit1", false, ["!", "1"]],
    ["a named key", "Enter", "Enter", false, ["enter"]],
    ["space", " ", "Space", false, ["space"]],
    ["dead key at a mark place", "Dead", "BracketLeft", false, ["["]],
    ["function key names nothing", "F5", "F5", false, []],
    ["plus on its own key", "+", "NumpadAdd", false, ["+"]],
  ])("%s", (_name, key, code, alt, names) => {
    expect(keyNames(key, code, alt)).toEqual(names);
  });
});

describe("altGraph and input methods", () => {
  it("treats Ctrl+Alt or a reported AltGraph as AltGr, never on macOS", () => {
    expect(altGraph(true, true, undefined, false)).toBe(true);
    expect(altGraph(false, false, (m) => m === "AltGraph", false)).toBe(true);
    expect(altGraph(true, false, () => false, false)).toBe(false);
    expect(altGraph(true, true, () => true, true)).toBe(false);
  });
  it("recognises composing presses and key code 229", () => {
    expect(inputMethodKey(true, 13)).toBe(true);
    expect(inputMethodKey(false, 229)).toBe(true);
    expect(inputMethodKey(false, 13)).toBe(false);
  });
});

const press = (key: string, code: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {}) => ({
  key,
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("matching presses to accelerators", () => {
  it.each([
    ["Ctrl+Z on AZERTY is undo", press("z", "KeyW", { ctrlKey: true }), "mod+z", true],
    ["Ctrl+Z on AZERTY is not the US key at its place", press("z", "KeyW", { ctrlKey: true }), "mod+w", false],
    ["Ctrl+ф on Russian is Ctrl+A", press("ф", "KeyA", { ctrlKey: true }), "mod+a", true],
    ["Ctrl+ç on Turkish F matches nothing", press("ç", "KeyC", { ctrlKey: true }), "mod+c", false],
    ["Ctrl+Shift+! answers to mod+shift+1", press("!", "Digit1", { ctrlKey: true, shiftKey: true }), "mod+shift+1", true],
    ["Ctrl+Shift++ answers to mod+shift+plus", press("+", "Equal", { ctrlKey: true, shiftKey: true }), "mod+shift+plus", true],
    ["AltGr+Q on German types @ and is no shortcut", press("@", "KeyQ", { ctrlKey: true, altKey: true }), "mod+alt+q", false],
    ["Ctrl+K opens the palette", press("k", "KeyK", { ctrlKey: true }), "mod+k", true],
  ])("%s", (_name, event, accelerator, expected) => {
    expect(pressMatches(event, [accelerator], false)).toBe(expected);
  });

  it("uses the command key as mod on macOS and keeps Control apart", () => {
    expect(pressAccelerators(press("k", "KeyK", { metaKey: true }), true)).toEqual(["mod+k"]);
    expect(pressAccelerators(press("k", "KeyK", { ctrlKey: true }), true)).toEqual(["ctrl+k"]);
  });

  it("compares spellings of one press", () => {
    expect(sameKeys("ctrl+shift+s", "shift+mod+s", false)).toBe(true);
    expect(sameKeys("ctrl+s", "mod+s", true)).toBe(false);
    expect(sameKeys("mod++", "mod+plus", false)).toBe(true);
  });
});
