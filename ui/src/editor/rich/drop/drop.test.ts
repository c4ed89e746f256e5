import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../../services/bridge", async (original) => ({
  ...(await original<object>()),
  request: (req: never) => engine.current.request(req),
}));

import { closeWriting, markdown, openWriting } from "../testWriting";
import type { WritingController } from "../controller";
import { openDroppedItems, type DropShell } from "../../../shell/dropFallback";
import { decodeDroppedText, droppedFile, TEXT_LIMIT } from "./plan";
import { deliverNativeDrop, lastSegment, registerDropFallback, type DroppedItem } from "./routing";
import { DropTarget, linksMarkdown, linkText, REFUSALS_NAMED } from "./target";

const targets: DropTarget[] = [];
afterEach(() => {
  for (const target of targets.splice(0)) target.destroy();
  closeWriting();
});

interface Dropped {
  controller: WritingController;
  target: DropTarget;
  reported: string[];
  opened: string[];
  fake: FakeEngine;
  texts: Map<string, () => Promise<string>>;
}

/** A writing view with its drop target, over an engine that stores pictures and reads texts. */
async function dropping(text: string, path = "/home/a/notes/doc.md"): Promise<Dropped> {
  const fake = new FakeEngine();
  const texts = new Map<string, () => Promise<string>>();
  fake.extra.assetImport = (req) => {
    const input = req.input as { path?: string; name?: string };
    const name = lastSegment(input.path ?? input.name ?? "p");
    return { src: `assets/${name}`, name: name.replace(/\.[^.]*$/, "") };
  };
  fake.extra.readText = (req) => (texts.get(String(req.path)) ?? (() => Promise.resolve("")))();
  engine.current = fake;
  const controller = await openWriting(fake, text, path);
  const scroller = document.createElement("div");
  scroller.append(controller.root);
  document.body.append(scroller);
  const reported: string[] = [];
  const opened: string[] = [];
  const target = new DropTarget(controller.view, scroller, {
    documentId: () => controller.session.info.id,
    path: () => controller.session.info.path ?? null,
    markdown: () => controller.markdown,
    report: (error) => reported.push((error as { key?: string }).key ?? String(error)),
    adopt: (projection) => controller.adopt(projection),
  });
  target.openDocument = (p) => opened.push(p);
  targets.push(target);
  // The end of the document: no layout here to measure blocks by.
  target.boundary = () => ({ index: controller.view.state.doc.childCount, at: controller.view.state.doc.content.size });
  return { controller, target, reported, opened, fake, texts };
}

const item = (path: string): DroppedItem => ({ name: lastSegment(path), path });
const settle = () => new Promise<void>((done) => setTimeout(done, 20));

describe("what a dropped name is", () => {
  it.each([
    ["photo.PNG", "image", ""],
    ["a.jpeg", "image", ""],
    ["notes.md", "markdown", ""],
    ["read me.txt", "text", ""],
    ["LICENSE", "text", ""],
    ["scan.heic", "other", ""],
    ["data.json", "code", "json"],
    ["main.cpp", "code", "cpp"],
    ["build.zsh", "code", "shell"],
    ["app.tsx", "code", "tsx"],
    ["style.css", "code", "css"],
  ])("%s is %s", (name, kind, language) => {
    expect(droppedFile(name)).toEqual({ name, kind, language });
  });

  it.each([
    [[0xef, 0xbb, 0xbf, 0x61, 0x0d, 0x0a, 0x62, 0x0d], "a\nb\n"],
    [[0x63, 0x61, 0x66, 0xc3, 0xa9], "café"],
  ])("reads the bytes %j as text", (bytes, text) => {
    expect(decodeDroppedText(new Uint8Array(bytes))).toBe(text);
  });

  it.each([
    [new Uint8Array([0x61, 0x00, 0x62]), "ui.dropBinary"],
    [new Uint8Array([0xff, 0xfe, 0x61]), "ui.dropBinary"],
    [new Uint8Array(TEXT_LIMIT + 1).fill(0x61), "ui.dropTooLarge"],
  ])("refuses bytes that are no text or too long", (bytes, key) => {
    expect(() => decodeDroppedText(bytes)).toThrow(expect.objectContaining({ key }));
  });

  it.each([
    ["/home/a/notes/doc.md", "/home/a/notes/data.json", "[data.json](data.json)"],
    ["/home/a/notes/doc.md", "/home/a/code/my data.json", "[my data.json](../code/my%20data.json)"],
    ["/home/a/notes/doc.md", "/home/a/[draft] x.json", "[\\[draft\\] x.json](../%5Bdraft%5D%20x.json)"],
    [null, "/tmp/a.json", "[a.json](/tmp/a.json)"],
  ])("a link from %s to %s is %s", (doc, path, link) => {
    expect(linksMarkdown(doc, [item(path)])).toBe(link);
  });

  it("escapes brackets and backslashes in a link's text", () => {
    expect(linkText("a\\b]")).toBe("a\\\\b\\]");
  });
});

describe("files dropped on the writing view", () => {
  it("takes a picture in and names the JSON file it left alone", async () => {
    const { controller, target, reported } = await dropping("Text.\n");
    target.drop(0, [item("/p/photo.png"), item("/p/data.json")]);
    await vi.waitFor(() => expect(markdown(controller)).toBe("Text.\n\n![photo](assets/photo.png)\n"));
    expect(reported).toEqual(["ui.dropUnsupported"]);
  });

  it(`names at most ${REFUSALS_NAMED} of the files it cannot take`, async () => {
    const { controller, target, reported } = await dropping("Text.\n");
    target.drop(0, ["a.bmp", "b.tiff", "c.heic", "d.ico", "e.avif"].map((name) => item(`/p/${name}`)));
    await settle();
    expect(reported).toEqual(["backend.imageFormats", "backend.imageFormats", "backend.imageFormats"]);
    expect(markdown(controller)).toBe("Text.\n");
  });

  it("replaces a document that is only its empty paragraph", async () => {
    const { controller, target } = await dropping("");
    target.drop(0, [item("/p/a.png"), item("/p/b.gif")]);
    await vi.waitFor(() => expect(markdown(controller)).toBe("![a](assets/a.png)\n\n![b](assets/b.gif)\n"));
  });

  it("opens a dropped Markdown document in a tab", async () => {
    const { controller, target, opened } = await dropping("Text.\n");
    target.drop(0, [item("/p/other.md")]);
    expect(opened).toEqual(["/p/other.md"]);
    expect(markdown(controller)).toBe("Text.\n");
  });

  it("asks about a code file, and makes it a code block of its text without the trailing line feeds", async () => {
    const { controller, target, texts } = await dropping("Text.\n");
    texts.set("/p/data.json", () => Promise.resolve('{"a": 1}\n\n'));
    target.drop(0, [item("/p/data.json")]);
    expect(target.choice).toMatchObject({ linkable: true, tooLarge: false, files: [{ language: "json" }] });
    target.asCode();
    await vi.waitFor(() => expect(markdown(controller)).toBe('Text.\n\n```json\n{"a": 1}\n```\n'));
  });

  it("links a code file relative to the document", async () => {
    const { controller, target } = await dropping("Text.\n");
    target.drop(0, [item("/home/a/code/my main.cpp")]);
    target.asLinks();
    expect(markdown(controller)).toBe("Text.\n\n[my main.cpp](../code/my%20main.cpp)\n");
  });

  it("offers no link for a file without a path, and no code block for one over the limit", async () => {
    const { target } = await dropping("Text.\n");
    const big = new File([new Uint8Array(TEXT_LIMIT + 1)], "big.json");
    target.drop(0, [{ name: big.name, file: big }]);
    expect(target.choice).toMatchObject({ linkable: false, tooLarge: true });
  });

  it("writes nothing into a document that changed while the file was read", async () => {
    const { controller, target, texts, reported } = await dropping("Text.\n");
    let release: (text: string) => void = () => {};
    texts.set("/p/data.json", () => new Promise<string>((done) => (release = done)));
    target.drop(0, [item("/p/data.json")]);
    target.asCode();
    await settle();
    const view = controller.view;
    view.dispatch(view.state.tr.insertText("More ", 1));
    release("{}");
    await vi.waitFor(() => expect(reported).toEqual(["ui.dropStale"]));
    expect(markdown(controller)).toBe("More Text.\n");
  });
});

describe("drops no writing view takes", () => {
  it("go to the shell, which opens each file in a tab", async () => {
    const taken: DroppedItem[][] = [];
    const stop = registerDropFallback((items) => taken.push([...items]));
    await deliverNativeDrop({ kind: "drop", paths: ["/p/a.md", "C:\\p\\b.txt"], files: [], x: 5, y: 5 });
    stop();
    expect(taken).toEqual([[{ name: "a.md", path: "/p/a.md" }, { name: "b.txt", path: "C:\\p\\b.txt" }]]);
  });

  it("opens paths in tabs, text without a path as an unsaved copy, and refuses pictures without a path", async () => {
    const log: string[] = [];
    const shell: DropShell = {
      openPath: async (path) => log.push(`open ${path}`),
      openCopy: async (text, name) => void log.push(`copy ${name}: ${text}`),
      report: (error) => log.push(`refused ${(error as { key: string }).key}`),
      copied: (name) => log.push(`told ${name}`),
    };
    await openDroppedItems([
      { name: "a.md", path: "/p/a.md" },
      { name: "b.md", file: new File(["# B\r\n"], "b.md") },
      { name: "c.png", file: new File([new Uint8Array([0x89, 0x50])], "c.png") },
      { name: "d.bin", file: new File([new Uint8Array([0, 1, 2])], "d.bin") },
    ], shell);
    expect(log).toEqual(["open /p/a.md", "copy b.md: # B\n", "told b.md", "refused ui.dropUnsupported", "refused ui.dropBinary"]);
  });
});
