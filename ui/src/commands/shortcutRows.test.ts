import { describe, expect, it } from "vitest";
import type { Command } from "./command";
import type { Press } from "./accelerator";
import { withShortcuts, type Shortcuts } from "./shortcuts";
import { assign, filterRows, recordFor, shortcutRows } from "./shortcutRows";

const base: Command[] = [
  { id: "document.save", label: "Save", group: "document", accelerator: "mod+s", run: () => {} },
  { id: "view.palette", label: "Command palette", group: "view", accelerator: "mod+k", run: () => {} },
  { id: "workspace.open", label: "Open folder", group: "file", run: () => {} },
  { id: "format.strong", label: "Bold", group: "format", accelerator: "mod+b", fixedKey: true, run: () => {} },
  { id: "document.save", label: "Duplicate", group: "document", run: () => {} },
];

const rowsFor = (shortcuts: Shortcuts) => shortcutRows(withShortcuts(base, shortcuts), shortcuts);
const press = (key: string, code: string, mods: Partial<Press> = {}): Press => ({
  key, code, ctrlKey: true, metaKey: false, altKey: false, shiftKey: false, ...mods,
});

describe("rows and filter", () => {
  it("keeps the first command of an id and marks custom and fixed rows", () => {
    const rows = rowsFor({ "view.palette": "mod+shift+p", "format.strong": "mod+j" });
    expect(rows.map((r) => r.id)).toEqual(["document.save", "view.palette", "workspace.open", "format.strong"]);
    expect(rows[1]).toMatchObject({ accelerator: "mod+shift+p", shipped: "mod+k", custom: true });
    expect(rows[3]).toMatchObject({ accelerator: "mod+b", custom: false, fixed: true });
  });

  it("matches labels and displayed keys", () => {
    const rows = rowsFor({});
    expect(filterRows(rows, "ctrl+s", "en", false).map((r) => r.id)).toEqual(["document.save"]);
    expect(filterRows(rows, " PAL ", "en", false).map((r) => r.id)).toEqual(["view.palette"]);
    expect(filterRows(rows, "", "en", false)).toHaveLength(4);
  });
});

describe("assign", () => {
  const rows = rowsFor({});
  it("never stores a shipped key", () => {
    expect(assign({ "document.save": "mod+j" }, rows[0], "mod+s", false)).toEqual({});
    expect(assign({}, rows[2], null, false)).toEqual({});
    expect(assign({}, rows[0], null, false)).toEqual({ "document.save": null });
    expect(assign({}, rows[2], "mod+shift+o", false)).toEqual({ "workspace.open": "mod+shift+o" });
  });
});

describe("recording", () => {
  const rows = rowsFor({});
  it.each([
    ["AltGr keeps listening with a notice", press("@", "KeyQ", { altKey: true }), "notice"],
    ["a reserved key is refused", press("c", "KeyC"), "notice"],
    ["a fixed key is refused", press("b", "KeyB"), "notice"],
    ["the row's own key changes nothing", press("s", "KeyS"), "unchanged"],
    ["Escape stops", press("Escape", "Escape", { ctrlKey: false }), "stop"],
    ["a modifier alone keeps listening", press("Control", "ControlLeft"), "ignore"],
    ["a free key is stored", press("j", "KeyJ"), "store"],
    ["another row's key offers the replacement", press("k", "KeyK"), "conflict"],
  ])("%s", (_name, event, kind) => {
    expect(recordFor(event, rows[0], rows, {}, false).kind).toBe(kind);
  });

  it("stores nothing until the replacement is taken, which frees the other row", () => {
    const outcome = recordFor(press("k", "KeyK"), rows[0], rows, {}, false);
    expect(outcome).toMatchObject({ kind: "conflict", replacement: { "document.save": "mod+k", "view.palette": null } });
  });

  it("recording the shipped key again after a custom one deletes the entry", () => {
    const custom = rowsFor({ "document.save": "mod+j" });
    const outcome = recordFor(press("s", "KeyS"), custom[0], custom, { "document.save": "mod+j" }, false);
    expect(outcome).toEqual({ kind: "store", shortcuts: {} });
  });
});
