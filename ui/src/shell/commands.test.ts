import { describe, expect, it } from "vitest";
import { buildCommands, PALETTE_ONLY, type CommandActions, type CommandContext } from "./commands";
import type { Command } from "../commands/command";
import { filterCommands } from "../commands/filter";
import { readShortcuts, setShortcuts } from "../commands/shortcuts";
import { t } from "../i18n/translate";

const noop = () => undefined;
const actions = new Proxy({} as CommandActions, { get: () => noop });
const context = (part: Partial<CommandContext> = {}): CommandContext => ({
  ready: true,
  session: { key: "k", kind: "markdown", readOnly: false, path: "/d/a.md" },
  modeShown: "writing", sidebarShown: false, immersive: false, showAuthorship: true, displayZoom: 100, settingsOpen: false,
  ...part,
});

describe("the publish commands", () => {
  it("places Copy for… right after the conversion command with its accelerator, and the test kit in the palette only", () => {
    const list = buildCommands(context(), actions);
    const ids = list.map((c) => c.id);
    expect(ids[ids.indexOf("document.convert") + 1]).toBe("document.publish");
    const publish = list.find((c) => c.id === "document.publish")!;
    expect(publish).toMatchObject({ group: "file", accelerator: "mod+shift+e", disabled: false });
    expect(publish.aliases?.[0]).toContain("wechat zhihu google docs notion");
    expect(list.find((c) => c.id === "publish.testKit")).toMatchObject({ group: "file", disabled: false });
    expect(PALETTE_ONLY.has("publish.testKit")).toBe(true);
  });

  it.each([
    ["no document", context({ session: null }), true, false],
    ["a plain-text document", context({ session: { key: "k", kind: "text", readOnly: false } }), true, false],
    ["before the window is ready", context({ ready: false }), true, true],
    ["a Markdown document", context(), false, false],
  ])("with %s", (_, given, publishOff, kitOff) => {
    const list = buildCommands(given, actions);
    expect(list.find((c) => c.id === "document.publish")!.disabled).toBe(publishOff);
    expect(list.find((c) => c.id === "publish.testKit")!.disabled).toBe(kitOff);
  });
});

describe("the commands of focus, typewriter, the recent list, JSON and settings", () => {
  // The palette offers the matches that are not disabled, best first.
  const offered = (list: Command[], query: string) => filterCommands(list, query, "en").filter((c) => !c.disabled).map((c) => c.id);
  const ran: string[] = [];
  const acting = new Proxy({} as CommandActions, { get: (_, name) => () => void ran.push(String(name)) });

  it.each([
    ["focus mode", "view.focus", "toggleFocusParagraph"],
    ["typewriter", "view.typewriter", "toggleTypewriter"],
    ["clear recent", "recent.clear", "clearRecent"],
    ["format json", "document.formatJson", "formatJson"],
    ["preferences", "view.settings", "openSettings"],
  ])("the palette finds %j first and runs %s", (query, id, action) => {
    const list = buildCommands(context({ hasRecent: true, session: { key: "k", kind: "text", readOnly: false, path: "/d/data.JSON" } }), acting);
    expect(offered(list, query)[0]).toBe(id);
    ran.length = 0;
    list.find((c) => c.id === id)!.run();
    expect(ran).toEqual([action]);
  });

  it("shows focus and typewriter as toggles, unavailable until the window is ready", () => {
    const on = buildCommands(context({ focusParagraph: true, typewriter: false }), actions);
    expect(on.find((c) => c.id === "view.focus")).toMatchObject({ active: true, disabled: false, group: "view" });
    expect(on.find((c) => c.id === "view.typewriter")).toMatchObject({ active: false, disabled: false });
    const early = buildCommands(context({ ready: false }), actions);
    expect(early.filter((c) => ["view.focus", "view.typewriter", "view.settings"].includes(c.id)).map((c) => c.disabled)).toEqual([true, true, true]);
  });

  it.each([
    ["no recent files", { hasRecent: false }, true],
    ["recent files", { hasRecent: true }, false],
  ])("clears the recent list only with %s", (_, part, disabled) => {
    expect(buildCommands(context(part), actions).find((c) => c.id === "recent.clear")!.disabled).toBe(disabled);
  });

  it.each<[string, CommandContext["session"], boolean | undefined]>([
    ["a Markdown document", { key: "k", kind: "markdown", readOnly: false, path: "/d/a.md" }, undefined],
    ["a JSON document", { key: "k", kind: "text", readOnly: false, path: "/d/a.json" }, false],
    ["a read-only JSON document", { key: "k", kind: "text", readOnly: true, path: "/d/a.json" }, true],
    ["a paged JSON document", { key: "k", kind: "text", readOnly: false, path: "/d/a.json", paged: true }, true],
  ])("offers Format JSON before the workspace search for %s", (_, session, disabled) => {
    const ids = buildCommands(context({ session }), actions).map((c) => c.id);
    const at = ids.indexOf("document.formatJson");
    if (disabled === undefined) return expect(at).toBe(-1);
    expect(ids[at + 1]).toBe("edit.searchWorkspace");
    expect(buildCommands(context({ session }), actions)[at]!.disabled).toBe(disabled);
  });

  it("leaves only the settings command available while the settings are open", () => {
    const list = buildCommands(context({ settingsOpen: true }), actions);
    expect(list.filter((c) => !c.disabled).map((c) => c.id)).toEqual(["view.settings"]);
    expect(list.some((c) => c.id === "settings.open")).toBe(false);
  });

  it("keeps printing listed where this platform cannot print, saying why", () => {
    const print = buildCommands(context({ printing: false }), actions).find((c) => c.id === "document.print")!;
    expect(print).toMatchObject({ disabled: true, title: t("ui.printUnavailable"), group: "document" });
    const available = buildCommands(context(), actions).find((c) => c.id === "document.print")!;
    expect([available.disabled, available.title]).toEqual([false, undefined]);
  });

  it("takes the writer's keys, a stored key of the settings command's former id included", () => {
    try {
      setShortcuts({ "settings.open": "mod+shift+,", "view.typewriter": "mod+alt+t", "view.zoomIn": null });
      const list = buildCommands(context(), actions);
      expect(list.find((c) => c.id === "view.settings")).toMatchObject({ accelerator: "mod+shift+,", defaultAccelerator: "mod+," });
      expect(list.find((c) => c.id === "view.typewriter")!.accelerator).toBe("mod+alt+t");
      const zoom = list.find((c) => c.id === "view.zoomIn")!;
      expect([zoom.accelerator, zoom.alternates]).toEqual([undefined, undefined]);
      // An entry under the id of today wins over one under the former id.
      expect(readShortcuts({ "settings.open": "mod+shift+,", "view.settings": null })).toEqual({ "view.settings": null });
    } finally {
      setShortcuts(null);
    }
  });
});
