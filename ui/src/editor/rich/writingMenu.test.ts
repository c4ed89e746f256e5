import { afterEach, describe, expect, it, vi } from "vitest";
import { NodeSelection, TextSelection } from "@milkdown/kit/prose/state";
import { FakeEngine } from "../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> }, copied: [] as string[] }));
vi.mock("../../services/bridge", async (original) => ({
  ...(await original<object>()),
  request: (req: never) => engine.current.request(req),
  writeClipboardText: async (text: string) => void engine.copied.push(text),
}));

import type { Command } from "../../commands/command";
import type { MenuItem } from "../../services/menu";
import { closeWriting, openWriting, select, typeText } from "./testWriting";
import type { WritingController } from "./controller";
import { buildFormatCommands } from "./formatCommands";
import { menuAt, pictureRows, revealable, writingMenu, type MenuContext } from "./writingMenu";
import type { MenuTarget } from "./selection/menu";

afterEach(() => {
  closeWriting();
  engine.copied.length = 0;
});

const ids = (groups: MenuItem[][] | null) => (groups ?? []).map((group) => group.map((row) => row.id));
const find = (groups: MenuItem[][] | null, id: string) => (groups ?? []).flat().find((row) => row.id === id);

function context(controller: WritingController, dialogs: string[] = []): MenuContext {
  return {
    commands: () => buildFormatCommands(controller, { path: null, openDialog: () => {}, openDocument: () => {}, settle: false }),
    system: false,
    ai: () => ({ id: "ai.menu", label: "AI", children: [], run: () => {} }),
    openImageDialog: () => dialogs.push("image"),
    report: (error) => {
      throw error;
    },
  };
}

/** A right click on the document's first picture. */
function rightClickPicture(controller: WritingController, ctx: MenuContext): MenuItem[][] | null {
  const img = controller.view.dom.querySelector(".inline-image img")!;
  const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 0, clientY: 0 });
  Object.defineProperty(event, "target", { value: img });
  return menuAt(controller, event, ctx);
}

async function pictureView(src: string) {
  const fake = new FakeEngine();
  const revealed: unknown[] = [];
  fake.extra.image = () => "data:image/png;base64,iVBORw0KGgo=";
  fake.extra.revealAsset = (req) => void revealed.push({ id: req.id, src: req.src });
  engine.current = fake;
  const controller = await openWriting(fake, `Before ![dot](${src}) after.\n\nSecond paragraph.\n`);
  return { controller, revealed };
}

describe("the picture's own rows", () => {
  it.each([
    ["pictures/dot.png", true],
    ["/home/me/dot.png", true],
    ["C:dot.png", true],
    ["C:\\pictures\\dot.png", true],
    ["https://example.com/dot.png", false],
    ["HTTP://example.com/dot.png", false],
    ["file:///tmp/dot.png", false],
    ["data:image/png;base64,AAAA", false],
    ["javascript:alert(1)", false],
  ])("%j offers the reveal row: %s", (src, reveal) => {
    expect(revealable(src)).toBe(reveal);
    const rows = pictureRows(src, { copy() {}, edit() {}, reveal() {} }, false);
    expect(rows.map((row) => row.id)).toEqual(reveal ? ["image.copy", "image.edit", "image.reveal"] : ["image.copy", "image.edit"]);
  });

  it("come first on a picture, with the clipboard rows and no inline group; reveal asks the engine with the document and source", async () => {
    const { controller, revealed } = await pictureView("pictures/dot.png");
    const groups = rightClickPicture(controller, context(controller));
    expect(controller.view.state.selection).toBeInstanceOf(NodeSelection);
    expect(ids(groups)).toEqual([
      ["image.copy", "image.edit", "image.reveal"],
      ["format.cut", "format.copy", "format.copyAs.text", "format.paste", "format.pastePlain"],
    ]);
    find(groups, "image.reveal")!.run();
    await vi.waitFor(() => expect(revealed).toEqual([{ id: controller.session.info.id, src: "pictures/dot.png" }]));
    // The picture is not drawn yet in the page, so "Copy image" copies its address.
    find(groups, "image.copy")!.run();
    await vi.waitFor(() => expect(engine.copied).toEqual(["pictures/dot.png"]));
  });

  it("a web picture has no reveal row; read-only keeps copying rows only and disables editing", async () => {
    const { controller } = await pictureView("https://example.com/dot.png");
    expect(ids(rightClickPicture(controller, context(controller)))[0]).toEqual(["image.copy", "image.edit"]);
    controller.setReadOnly(true);
    const groups = rightClickPicture(controller, context(controller));
    expect(ids(groups)).toEqual([["image.copy", "image.edit"], ["format.copy", "format.copyAs.text"]]);
    expect(find(groups, "image.edit")!.disabled).toBe(true);
  });

  it("a row puts back the picture it was opened on and refocuses, unless the document changed meanwhile", async () => {
    const { controller } = await pictureView("pictures/dot.png");
    const dialogs: string[] = [];
    const groups = rightClickPicture(controller, context(controller, dialogs));
    const picture = controller.view.state.selection.from;
    select(controller, 1);
    (controller.view.dom as HTMLElement).blur();
    find(groups, "image.edit")!.run();
    expect(dialogs).toEqual(["image"]);
    expect(controller.view.state.selection).toBeInstanceOf(NodeSelection);
    expect(controller.view.state.selection.from).toBe(picture);
    expect(controller.view.hasFocus()).toBe(true);

    select(controller, 1);
    typeText(controller, "X");
    find(groups, "image.edit")!.run();
    expect(controller.view.state.selection).toBeInstanceOf(TextSelection);
  });

  it("offers nothing while an input method composes", async () => {
    const { controller } = await pictureView("pictures/dot.png");
    (controller as unknown as { composing: boolean }).composing = true;
    (controller.view as unknown as { input: { composing: boolean } }).input.composing = true;
    expect(controller.isComposing()).toBe(true);
    expect(rightClickPicture(controller, context(controller))).toBeNull();
  });
});

describe("the groups of the writing menu", () => {
  const command = (id: string): Command => ({ id, label: id, group: "format", aliases: [], run: () => {} });
  const all = [
    "format.cut", "format.copy", "format.copyAs.text", "format.paste", "format.pastePlain", "format.strong", "format.emphasis",
    "format.highlight", "format.inlineCode", "format.link", "format.openLink", "format.copyLink", "format.removeLink",
    "format.copyCode", "format.codeLanguage", "format.rowBefore", "format.deleteTable", "format.alert.note", "format.alert.none", "image.screenshot",
  ].map(command);
  const target = (kind: MenuTarget["kind"], flags: Partial<MenuTarget> = {}): MenuTarget => ({ kind, link: false, table: false, quote: false, image: false, ...flags });
  const paragraph: MenuItem = { id: "format.newParagraph", label: "", run: () => {} };
  const ai: MenuItem = { id: "ai.menu", label: "", run: () => {} };
  const clipboard = ["format.cut", "format.copy", "format.copyAs.text", "format.paste", "format.pastePlain"];

  it.each<[string, MenuTarget, boolean, string[][]]>([
    ["blank space", target("blank"), false, [["format.paste", "format.newParagraph", "image.screenshot"]]],
    ["code", target("code"), false, [["format.copyCode", "format.codeLanguage"], ["format.cut", "format.copy", "format.paste"]]],
    ["a link in a table", target("text", { link: true, table: true }), false, [
      ["format.openLink", "format.copyLink", "format.link", "format.removeLink"], ["format.rowBefore"], ["format.deleteTable"], clipboard,
      ["format.strong", "format.emphasis", "format.highlight", "format.inlineCode"], ["ai.menu"],
    ]],
    ["a quote, system menu", target("text", { quote: true }), true, [
      ["format.alert", "format.alert.none"], clipboard, ["format.strong", "format.emphasis", "format.highlight", "format.inlineCode", "format.link"], ["ai.menu"], ["format.services"],
    ]],
  ])("%s", (_, where, system, expected) => {
    const groups = writingMenu(where, all, system, paragraph, ai);
    expect(ids(groups)).toEqual(expected);
    if (system) expect(find(groups, "format.copy")!.system).toBe("Copy");
    if (where.quote) expect(find(groups, "format.alert")!.children!.map((row) => row.id)).toEqual(["format.alert.note"]);
  });
});
