import { afterEach, describe, expect, it } from "vitest";
import { acceleratorMatches, formatAccelerator, isTypingPress, recordAccelerator, sameKeys, type Press } from "./accelerator";
import { KEYMAPS, keymap, keymapOf } from "./keymaps";
import { chosenWindowKeys, reservedKey, setShortcuts, withShortcuts } from "./shortcuts";
import { changeLanguage, currentLanguage } from "../i18n/catalog";
import { t } from "../i18n/translate";
import { buildFormatCatalog, EITHER_VIEW, formatCommandIds, formatShortcutCatalog, formatSignature, isBlockStyle, reads } from "./formatCatalog";
import type { Command } from "./command";

const press = (key: string, code: string, mods: Partial<Press> = {}): Press => ({
  key, code, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods,
});

describe("formatAccelerator", () => {
  it.each([
    ["mod+shift+p", false, "Ctrl+Shift+P"],
    ["mod+shift+p", true, "⌘⇧P"],
    ["ctrl+tab", false, "Ctrl+⇥"],
    ["mod+alt+arrowup", true, "⌘⌥↑"],
    ["mod+shift+plus", false, "Ctrl+Shift++"],
    ["alt+space", false, "Alt+Space"],
    ["mod+\\", false, "Ctrl+\\"],
  ])("%s on mac=%s", (accelerator, mac, shown) => {
    expect(formatAccelerator(accelerator, mac)).toBe(shown);
  });

  it("compares spellings of one press", () => {
    expect(sameKeys("shift+mod+s", "mod+shift+s", false)).toBe(true);
    expect(sameKeys("ctrl+s", "mod+s", false)).toBe(true);
    expect(sameKeys("ctrl+s", "mod+s", true)).toBe(false);
    expect(sameKeys("mod++", "mod+plus", false)).toBe(true);
  });
});

describe("matching on layouts", () => {
  it.each([
    ["French: Ctrl on the key labelled W closes the tab", press("w", "KeyZ", { ctrlKey: true }), "mod+w", true],
    ["French: the key labelled Z is not W", press("z", "KeyW", { ctrlKey: true }), "mod+w", false],
    ["French: Ctrl+Shift on the 1 key typing & is mod+shift+1", press("1", "Digit1", { ctrlKey: true, shiftKey: true }), "mod+shift+1", true],
    ["Russian: Ctrl+Ц is mod+w", press("ц", "KeyW", { ctrlKey: true }), "mod+w", true],
    ["Russian: Ctrl+И is mod+b", press("и", "KeyB", { ctrlKey: true }), "mod+b", true],
    ["Russian: Ctrl+. on the Ю key is the US period", press("ю", "Period", { ctrlKey: true }), "mod+.", true],
    ["Turkish F: ğ on the US E place is not mod+e", press("ğ", "KeyE", { ctrlKey: true }), "mod+e", false],
    ["Turkish F: the Latin g on the US W place is mod+g", press("g", "KeyW", { ctrlKey: true }), "mod+g", true],
    ["Turkish Q: ş on the US semicolon place is mod+;", press("ş", "Semicolon", { ctrlKey: true }), "mod+;", true],
    ["Turkish: Ctrl+ı on the US I place is no mod+i", press("ı", "KeyI", { ctrlKey: true }), "mod+i", false],
    ["Turkish: the Latin letter S is S", press("s", "KeyS", { ctrlKey: true }), "mod+s", true],
    ["Ctrl+Alt+Q off macOS is AltGr", press("@", "KeyQ", { ctrlKey: true, altKey: true }), "mod+alt+q", false],
    ["extra Shift does not match", press("S", "KeyS", { ctrlKey: true, shiftKey: true }), "mod+s", false],
    ["Command is not ctrl on macOS", press("tab", "Tab", { metaKey: true }), "ctrl+tab", false],
  ])("%s", (_name, event, accelerator, expected) => {
    const mac = accelerator === "ctrl+tab";
    expect(acceleratorMatches(accelerator, event, mac)).toBe(expected);
  });

  it("skips typing presses before any lookup", () => {
    expect(isTypingPress(press("a", "KeyA"), false)).toBe(true);
    expect(isTypingPress(press("@", "KeyQ", { ctrlKey: true, altKey: true }), false)).toBe(true);
    expect(isTypingPress(press("å", "KeyA", { altKey: true }), true)).toBe(true);
    expect(isTypingPress(press("ArrowUp", "ArrowUp", { altKey: true }), false)).toBe(false);
    expect(isTypingPress(press("s", "KeyS", { ctrlKey: true }), false)).toBe(false);
  });
});

describe("recordAccelerator", () => {
  it.each([
    ["Ctrl+Ф on Russian", press("ф", "KeyA", { ctrlKey: true }), false, { accelerator: "mod+a" }],
    ["Ctrl+Shift+1 typing !", press("!", "Digit1", { ctrlKey: true, shiftKey: true }), false, { accelerator: "mod+shift+1" }],
    ["Ctrl+Alt+Q is AltGr", press("@", "KeyQ", { ctrlKey: true, altKey: true }), false, { altGr: true }],
    ["a modifier alone", press("Control", "ControlLeft", { ctrlKey: true }), false, null],
    ["a plain letter types", press("a", "KeyA"), false, null],
    ["Alt and a letter types on a Mac", press("å", "KeyA", { altKey: true }), true, null],
    ["Alt and an arrow", press("ArrowUp", "ArrowUp", { altKey: true }), false, { accelerator: "alt+arrowup" }],
    ["Escape", press("Escape", "Escape", { ctrlKey: true }), false, null],
    ["Command+Control on a Mac", press("k", "KeyK", { metaKey: true, ctrlKey: true }), true, { accelerator: "mod+ctrl+k" }],
    ["Ctrl+Shift+= records plus as =", press("+", "Equal", { ctrlKey: true, shiftKey: true }), false, { accelerator: "mod+shift+=" }],
  ])("%s", (_name, event, mac, expected) => {
    expect(recordAccelerator(event, mac)).toEqual(expected);
  });

  it("refuses reserved keys", () => {
    expect(reservedKey("mod+c", false)?.label).toBe("menu.copy");
    expect(reservedKey("ctrl+5", false)?.values).toEqual({ number: 5 });
    expect(reservedKey("mod+y", false)?.label).toBe("ui.redo");
    expect(reservedKey("mod+y", true)).toBeUndefined();
  });
});

describe("keymaps", () => {
  it.each([false, true])("each keymap round-trips through keymapOf (mac=%s)", (mac) => {
    for (const { id } of KEYMAPS) expect(keymapOf(keymap(id, mac), mac)).toBe(id);
  });

  it("recognises spellings, refuses additions and differences", () => {
    const vscode = keymap("vscode", false);
    expect(keymapOf({ ...vscode, "view.palette": "shift+mod+p" }, false)).toBe("vscode");
    expect(keymapOf({ ...vscode, "document.save": "mod+shift+k" }, false)).toBeNull();
    expect(keymapOf({ ...vscode, "file.openPath": "mod+shift+p" }, false)).toBeNull();
    expect(keymapOf({}, false)).toBe("kavelu");
    expect(keymapOf(keymap("typora", false), true)).toBeNull();
  });

  it("gives a copy the caller may change", () => {
    const map = keymap("typora", false);
    map["view.sidebar"] = null;
    expect(keymap("typora", false)["view.sidebar"]).toBe("mod+shift+l");
  });
});

describe("the writer's shortcuts", () => {
  afterEach(() => setShortcuts(null));
  const list: Command[] = [
    { id: "view.zoomIn", label: "Zoom in", group: "view", accelerator: "mod+=", alternates: ["mod+plus"], run: () => {} },
    { id: "file.openPath", label: "Open path", group: "file", accelerator: "mod+shift+p", run: () => {} },
    { id: "format.strong", label: "Bold", group: "format", accelerator: "mod+b", fixedKey: true, run: () => {} },
    { id: "view.palette", label: "Palette", group: "view", accelerator: "mod+k", run: () => {} },
  ];

  it("replaces keys, drops alternates, keeps fixed keys and remembers the shipped key", () => {
    const applied = withShortcuts(list, { "view.zoomIn": "mod+shift+=", "file.openPath": null, "format.strong": "mod+j" });
    expect(applied[0]).toMatchObject({ accelerator: "mod+shift+=", alternates: undefined, defaultAccelerator: "mod+=" });
    expect(applied[1].accelerator).toBeUndefined();
    expect(applied[1].defaultAccelerator).toBe("mod+shift+p");
    expect(applied[2].accelerator).toBe("mod+b");
    expect(applied[3]).toBe(list[3]);
  });

  it("leaves only window commands' chosen keys to the window", () => {
    setShortcuts({ "view.mode.source": "mod+/", "format.inlineCode": "mod+shift+`", "file.openPath": null });
    expect(chosenWindowKeys()).toEqual(["mod+/"]);
  });
});

describe("format catalogue", () => {
  afterEach(() => setShortcuts(null));
  it("lists every command once, block styles and reading commands marked", () => {
    expect(new Set(formatCommandIds).size).toBe(formatCommandIds.length);
    const catalog = formatShortcutCatalog("en", false);
    expect(catalog.map((c) => c.id)).toEqual([...formatCommandIds]);
    expect(catalog.filter(isBlockStyle).map((c) => c.id)).toEqual([
      "format.paragraph", ...[1, 2, 3, 4, 5, 6].map((n) => `format.heading.${n}`),
    ]);
    expect(reads("format.copyAs.habr") && reads("format.openLink") && !reads("format.strong")).toBe(true);
    expect([...EITHER_VIEW]).toEqual(["format.copyAs.text"]);
  });

  it("uses platform keys and the writer's shortcuts, never changing fixed keys", () => {
    setShortcuts({ "format.highlight": "mod+shift+m", "format.paste": "mod+j" });
    const mac = formatShortcutCatalog("en", true);
    const byId = (id: string) => mac.find((c) => c.id === id)!;
    expect(byId("format.code_block").accelerator).toBe("mod+alt+c");
    expect(byId("format.highlight").accelerator).toBe("mod+shift+m");
    expect(byId("format.paste").accelerator).toBe("mod+v");
    expect(formatShortcutCatalog("en", false).find((c) => c.id === "format.heading.3")?.accelerator).toBe("ctrl+shift+3");
  });

  it("names each alert row by the alert's title in the interface language", async () => {
    const before = currentLanguage();
    try {
      await changeLanguage("ja");
      const rows = buildFormatCatalog("ja", false).filter((entry) => entry.id.startsWith("format.alert.") && entry.id !== "format.alert.none");
      expect(rows.map((entry) => entry.label)).toEqual(
        ["ui.alertNote", "ui.alertTip", "ui.alertImportant", "ui.alertWarning", "ui.alertCaution"].map((title) => t("ui.alertAs", { name: t(title) })),
      );
      expect(rows.some((entry) => /Note|Tip|Important|Warning|Caution/.test(entry.label))).toBe(false);
    } finally {
      await changeLanguage(before);
    }
  });

  it("signs availability and state two digits per command", () => {
    const c = (disabled: boolean, active: boolean): Command => ({ id: "x", label: "x", group: "format", disabled, active, run: () => {} });
    expect(formatSignature([c(false, true), c(true, false)])).toBe("1100");
  });
});
