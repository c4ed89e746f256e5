import { describe, expect, it } from "vitest";
import { buildCommands, PALETTE_ONLY, type CommandActions, type CommandContext } from "./commands";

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
