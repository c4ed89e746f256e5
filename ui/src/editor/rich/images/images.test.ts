import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../../services/bridge", async (original) => ({
  ...(await original<object>()),
  request: (req: never) => engine.current.request(req),
}));

import { after, closeWriting, markdown, openWriting, select, typeText } from "../testWriting";
import { sourceKind } from "./sources";
import { DrawnPictures, drawnPicture } from "./drawn";
import { chooseImage, decodedSize, importImageData, importImageFile, insertImageAssets, insertImageParagraphs } from "./insert";
import { SOLO_IMAGE } from "./view";
import { errorMessage } from "../../../services/errors";

afterEach(closeWriting);

const PICTURE = "data:image/png;base64,iVBORw0KGgo=";

/** A fake engine that answers `image` with a picture and `assetImport` with a stored name, counting both. */
function engineWithPictures() {
  const fake = new FakeEngine();
  const asked: string[] = [];
  fake.extra.image = (req) => {
    asked.push(String(req.src));
    return PICTURE;
  };
  fake.extra.assetImport = (req) => {
    asked.push(`import:${(req.input as { name?: string }).name ?? ""}`);
    return { src: "assets/p.png", name: "p" };
  };
  engine.current = fake;
  return { fake, asked };
}

describe("which pictures are loaded", () => {
  it.each([
    ["javascript:alert(1)", "unsafe"],
    ["  JaVaScRiPt:alert(1)", "unsafe"],
    ["data:image/png;base64,AAAA", "unsafe"],
    ["pic\u0001.png", "unsafe"],
    ["http://example.com/a.png", "other-scheme"],
    ["file:///etc/passwd", "other-scheme"],
    ["https://example.com/a.png", "remote"],
    ["C:\\pictures\\a.png", "local"],
    ["../pictures/a.png", "local"],
    ["/etc/passwd", "local"],
  ])("%j is %s", (src, kind) => {
    expect(sourceKind(src)).toBe(kind);
  });

  it("loads https directly, a document's own picture through the engine, and nothing else", async () => {
    const { fake, asked } = engineWithPictures();
    const view = await openWriting(fake, "![js](javascript:alert(1)) ![plain](http://example.com/a.png) ![web](https://example.com/a.png) ![own](pics/a.png)\n");
    await vi.waitFor(() => expect(asked).toEqual(["pics/a.png"]));
    const images = [...view.view.dom.querySelectorAll<HTMLImageElement>(".inline-image img")];
    await vi.waitFor(() => expect(images[3]!.getAttribute("src")).toBe(PICTURE));
    expect(images.map((img) => [img.alt, img.getAttribute("src"), img.parentElement!.dataset.failed !== undefined])).toEqual([
      ["js", null, true],
      ["plain", null, true],
      ["web", "https://example.com/a.png", false],
      ["own", PICTURE, false],
    ]);
    // A failed picture shows its alternative text in its place.
    expect(images[0]!.parentElement!.querySelector(".image-label")!.textContent).toBe("js");
  });

  it("refuses an engine answer that is no picture", async () => {
    const fake = new FakeEngine();
    fake.extra.image = () => "data:text/plain;base64,cm9vdDp4OjA6MA==";
    engine.current = fake;
    const view = await openWriting(fake, "![secret](/etc/passwd)\n");
    const img = view.view.dom.querySelector(".inline-image img")!;
    await vi.waitFor(() => expect(img.parentElement!.dataset.failed).toBe(""));
    expect(img.getAttribute("src")).toBeNull();
  });

  it("shows a picture the engine refuses as refused, saying why", async () => {
    const fake = new FakeEngine();
    const refusal = { code: "Localized", message: { key: "backend.limit", labels: { subject: "backend.imagePixels" }, values: { limit: "40,000,000" } } };
    fake.extra.image = () => {
      throw refusal;
    };
    engine.current = fake;
    const view = await openWriting(fake, "![huge](bomb.webp)\n");
    const img = view.view.dom.querySelector(".inline-image img")!;
    await vi.waitFor(() => expect(img.parentElement!.dataset.failed).toBe(""));
    expect(img.getAttribute("src")).toBeNull();
    expect(img.parentElement!.querySelector(".image-label")!.getAttribute("title")).toBe(errorMessage(refusal));
  });

  it("keeps one picture for two views of it until the last goes", async () => {
    const { fake, asked } = engineWithPictures();
    const view = await openWriting(fake, "![a](p.png)\n\n![b](p.png)\n");
    await vi.waitFor(() => expect(drawnPicture(view.session.info.id, "p.png")).toBe(PICTURE));
    // Both views show what one read brought.
    await vi.waitFor(() => expect(view.view.dom.querySelectorAll(`.inline-image img[src="${PICTURE}"]`)).toHaveLength(2));
    expect(asked.length).toBeLessThanOrEqual(2);
    view.view.dispatch(view.view.state.tr.delete(0, view.doc.child(0).nodeSize));
    expect(drawnPicture(view.session.info.id, "p.png")).toBe(PICTURE);
    view.view.dispatch(view.view.state.tr.delete(0, view.doc.child(0).nodeSize));
    expect(drawnPicture(view.session.info.id, "p.png")).toBeUndefined();
  });

  it("keeps the kept URLs within the bound, the oldest going first", () => {
    const kept = new DrawnPictures(10);
    const a = kept.hold("a", "12345");
    kept.hold("b", "1234");
    kept.hold("c", "123");
    expect([kept.url("a"), kept.url("b"), kept.url("c"), kept.size]).toEqual([undefined, "1234", "123", 7]);
    kept.release(a);
    expect(kept.size).toBe(7);
  });

  it("centres a paragraph holding one picture, not a picture in a table cell or beside text", async () => {
    const { fake } = engineWithPictures();
    const view = await openWriting(fake, "![a](p.png)\n\nText ![b](p.png)\n\n| c |\n| - |\n| ![c](p.png) |\n");
    const solo = [...view.view.dom.querySelectorAll(`.${SOLO_IMAGE}`)];
    expect(solo.map((el) => el.textContent)).toHaveLength(1);
    expect(solo[0]!.querySelector<HTMLImageElement>(".inline-image img")!.alt).toBe("a");
  });
});

describe("inserting pictures", () => {
  it.each([
    ["base64 of 8 MiB", 8 * 1024 * 1024, false],
    ["base64 of 9 MiB", 9 * 1024 * 1024, true],
  ])("refuses %s only over the limit, before anything is sent", async (_name, size, refused) => {
    const { asked } = engineWithPictures();
    const base64 = "A".repeat(Math.ceil(size / 3) * 4);
    expect(decodedSize(base64)).toBeGreaterThanOrEqual(size);
    const data = importImageData("doc", `data:image/png;base64,${base64.slice(0, (size / 3) * 4)}`, "big.png");
    const file = importImageFile("doc", new File([new Uint8Array(size)], "big.png"));
    if (refused) {
      await expect(data).rejects.toMatchObject({ key: "ui.imageLimit" });
      await expect(file).rejects.toMatchObject({ key: "ui.imageLimit" });
      expect(asked).toEqual([]);
    } else {
      await Promise.all([data, file]);
      expect(asked).toEqual(["import:big.png", "import:big.png"]);
    }
  });

  it("puts three chosen pictures in three paragraphs after the current block", async () => {
    const { fake } = engineWithPictures();
    const view = await openWriting(fake, "First\n\nLast\n");
    select(view, after(view, "Fi"));
    insertImageParagraphs(view.view, ["a", "b", "c"].map((name) => ({ src: `assets/${name}.png`, name })));
    expect(markdown(view)).toBe("First\n\n![a](assets/a.png)\n\n![b](assets/b.png)\n\n![c](assets/c.png)\n\nLast\n");
  });

  it.each([
    ["several when inserting", true, ["/p/a.png", "/p/b.png", "/p/c.png"], ["a", "b", "c"]],
    ["one when replacing", false, "/p/a.png", ["a"]],
    ["nothing when cancelled", true, [], []],
  ])("asks the desktop's open dialog for %s and imports each path in order", async (_name, several, answer, imported) => {
    const fake = new FakeEngine();
    const asked: unknown[] = [];
    fake.extra.assetImport = (req) => {
      const path = String((req.input as { path: string }).path);
      return { src: `assets/${path.slice(3, 4)}.png`, name: path.slice(3, 4) };
    };
    engine.current = fake;
    vi.stubGlobal("__KAVELU__", {
      shell: async (name: string, args: { multiple: boolean }) => {
        asked.push({ name, multiple: args.multiple });
        return answer;
      },
    });
    try {
      const assets = await chooseImage("doc", several);
      expect(assets.map((asset) => asset.name)).toEqual(imported);
      expect(asked).toEqual([{ name: "dialog.open", multiple: several }]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("inserts nothing when the writer typed while the picture was imported", async () => {
    const { fake } = engineWithPictures();
    const view = await openWriting(fake, "Text\n");
    select(view, after(view, "Text"));
    const inserted = insertImageAssets(view.view, async () => {
      typeText(view, "!");
      return [{ src: "assets/p.png", name: "p" }];
    });
    await expect(inserted).rejects.toMatchObject({ key: "ui.imageStale" });
    expect(markdown(view)).toBe("Text!\n");
  });
});
