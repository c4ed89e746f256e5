import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../test/mount";

const engine = vi.hoisted(() => ({
  sent: [] as { type: string; [key: string]: unknown }[],
  answer: (_req: { type: string; [key: string]: unknown }): unknown => undefined,
  clipboard: [] as { kind: string; [key: string]: unknown }[],
}));
vi.mock("../services/bridge", () => ({
  request: (req: { type: string }) => {
    engine.sent.push(req);
    try {
      return Promise.resolve(engine.answer(req));
    } catch (error) {
      return Promise.reject(error);
    }
  },
  choosePath: async () => "/sites/blog",
  onMac: () => false,
  onWindows: () => false,
  revealLabel: () => "ui.revealFolder",
  writeClipboardHtml: async (html: string, text: string) => void engine.clipboard.push({ kind: "html", html, text }),
  writeClipboardText: async (text: string) => void engine.clipboard.push({ kind: "text", text }),
  writeClipboardImage: async (png: Uint8Array) => void engine.clipboard.push({ kind: "png", size: png.length }),
}));

import { changeLanguage } from "../i18n/catalog";
import { EXIT_MS } from "../components/Dialog";
import { PublishDialog } from "./PublishDialog";
import { PublishStrip } from "./PublishStrip";
import { closeStrip, currentStrip } from "./strip";
import type { PublishPreset, Published } from "./publish";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const preset = (id: string, part: Partial<PublishPreset> = {}): PublishPreset => ({
  id, nameKey: `ui.publish${id[0]!.toUpperCase()}${id.slice(1)}`, ready: true, imageDefault: "embed", imageAllowed: ["embed", "steps", "keep-url"],
  output: "html", themes: [], width: 677, ...part,
});
const LONG = preset("long-image", { nameKey: "ui.publishLongImage", output: "image", imageAllowed: ["embed"] });
const PRESETS = [
  preset("wechat", { imageDefault: "steps", themes: ["simple", "ink"] }),
  preset("notion", { output: "markdown", imageAllowed: ["keep-url"], imageDefault: "keep-url" }),
  preset("static-site", { nameKey: "ui.publishStaticSite", output: "files", imageAllowed: ["keep-url"], imageDefault: "keep-url" }),
  preset("later", { nameKey: "ui.publishLongImage", ready: false }),
];

const published = (part: Partial<Published> = {}): Published => ({
  preset: "wechat", strategy: "steps", title: "Hello, World!", html: "<!doctype html><p>page</p>", text: "# Hello, World!\n", images: [],
  losses: [{ kind: "codeMono", count: 1 }], preflight: [{ kind: "digest", level: "info", value: 12, text: "A short summary." }], ...part,
});

let host: HTMLDivElement;
let root: Root;
let closed = 0;
let last: unknown = null;

beforeAll(() => changeLanguage("en"));
beforeEach(() => {
  engine.sent = [];
  engine.clipboard = [];
  closed = 0;
  last = null;
  engine.answer = (req) => {
    if (req.type === "publishPresets") return { presets: PRESETS, last, folders: {} };
    if (req.type === "publishPreview") return published({ preset: req.preset as string });
    if (req.type === "publishCopy") {
      if (req.preset === "notion") return published({ preset: "notion", html: "", text: "# Hello\n" });
      return published({
        html: '<meta charset="utf-8"><p>fragment</p>',
        images: [
          { index: 1, step: 1, src: "a.png", alt: "first", placement: "step", bytes: 10 },
          { index: 2, step: null, src: "b.png", alt: "", placement: "embedded", bytes: 10 },
          { index: 3, step: 2, src: "c.png", alt: "", placement: "step", bytes: 10 },
        ],
      });
    }
    return null;
  };
  ({ host, root } = pageRoot());
});
afterEach(() => {
  removeRoot(host, root);
  closeStrip();
});

const session = {
  info: { id: "d1", path: "/d/hello.md", name: "hello.md", kind: "markdown" as const, revision: 4, language: "en" },
  text: () => "# Hello, World!\n",
  flush: vi.fn(async () => undefined),
};

async function open() {
  await act(async () =>
    root.render(
      <>
        <PublishDialog session={session} spacing={2} headingRules={false} invertedMarks onClose={() => closed++} />
        <PublishStrip report={() => undefined} />
      </>,
    ),
  );
  await act(async () => {
    await vi.waitFor(() => expect(engine.sent.some((r) => r.type === "publishPreview") || !host.querySelector("[role=radio]:not(:disabled)")).toBe(true));
  });
}

const destination = (id: string) => host.querySelector<HTMLButtonElement>(`[data-preset="${id}"]`)!;
const mainButton = () => host.querySelector<HTMLButtonElement>(".publish-main")!;
const click = async (element: HTMLElement) => act(async () => element.click());
const settle = (ms = 0) => act(async () => new Promise((done) => setTimeout(done, ms)));

describe("PublishDialog", () => {
  it("flushes the document, asks for the remembered destination and shows the page in a frame with no permissions", async () => {
    last = { preset: "wechat", theme: "ink", imageStrategy: "keep-url" };
    await open();
    await settle();
    expect(session.flush).toHaveBeenCalled();
    const preview = engine.sent.find((r) => r.type === "publishPreview")!;
    expect(preview).toMatchObject({ id: "d1", revision: 4, preset: "wechat", imageStrategy: "keep-url", theme: "ink", lang: "en" });
    expect(destination("wechat").getAttribute("aria-checked")).toBe("true");
    expect(destination("later").disabled).toBe(true);
    const frame = host.querySelector("iframe")!;
    expect(frame.getAttribute("sandbox")).toBe("");
    expect(frame.getAttribute("srcdoc")).toContain("<p>page</p>");
    expect(host.textContent).toContain("Code blocks set in plain monospace: 1");
    expect(host.textContent).toContain("A short summary.");
    expect(host.querySelector<HTMLSelectElement>(".publish-rail select")!.value).toBe("ink");
  });

  it("copies for WeChat as HTML with the Markdown as its text and leaves a strip with one button per stepped picture", async () => {
    await open();
    await settle();
    await click(mainButton());
    await settle(EXIT_MS + 20);
    expect(engine.clipboard).toEqual([{ kind: "html", html: '<meta charset="utf-8"><p>fragment</p>', text: "# Hello, World!\n" }]);
    expect(closed).toBe(1);
    const strip = currentStrip()!;
    expect(strip.images.map((i) => i.step)).toEqual([1, 2]);
    const buttons = [...host.querySelectorAll<HTMLButtonElement>(".publish-strip-image")];
    expect(buttons.map((b) => b.getAttribute("aria-label"))).toEqual(["Copy image 1", "Copy image 2"]);
    engine.answer = () => "iVBORw0KGgo=";
    await click(buttons[0]!);
    await settle();
    expect(engine.sent.at(-1)).toEqual({ type: "clipboardImage", id: "d1", src: "a.png" });
    expect(currentStrip()!.done).toEqual([1]);
  });

  it("copies for Notion as text alone", async () => {
    last = { preset: "notion", theme: null, imageStrategy: "keep-url" };
    await open();
    await settle();
    expect(host.textContent).toContain("The document is copied as Markdown, ready to paste.");
    await click(mainButton());
    await settle(EXIT_MS + 20);
    expect(engine.clipboard).toEqual([{ kind: "text", text: "# Hello\n" }]);
  });

  it("moves between ready destinations with the arrow keys, passing over those not ready", async () => {
    await open();
    await settle();
    const group = host.querySelector<HTMLElement>("[role=radiogroup]")!;
    const press = (key: string) => act(async () => void group.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true })));
    await press("ArrowUp");
    expect(destination("static-site").getAttribute("aria-checked")).toBe("true");
    expect(document.activeElement).toBe(destination("static-site"));
    await press("ArrowDown");
    expect(destination("wechat").getAttribute("aria-checked")).toBe("true");
  });

  it("shows the paths a site write found and writes only after Replace", async () => {
    last = { preset: "static-site", theme: "jekyll", imageStrategy: "keep-url" };
    engine.answer = ((base) => (req: { type: string; [key: string]: unknown }) => {
      if (req.type === "publishPresets") return { presets: PRESETS, last, folders: { jekyll: "/sites/blog" } };
      if (req.type === "publishSiteWrite") {
        const site = req.site as { replace: boolean };
        return site.replace ? { path: "/sites/blog/_posts/x.md", shown: "_posts/x.md", images: 0, missing: [] } : { exists: ["/sites/blog/_posts/x.md", "/sites/blog/assets/a.png"] };
      }
      return base(req);
    })(engine.answer);
    await open();
    await settle();
    expect(host.querySelector(".publish-target")!.textContent).toMatch(/^_posts\/\d{4}-\d{2}-\d{2}-hello-world\.md$/);
    await click(mainButton());
    await settle();
    const first = engine.sent.filter((r) => r.type === "publishSiteWrite");
    expect(first).toHaveLength(1);
    expect(first[0]!.site).toMatchObject({ generator: "jekyll", folder: "/sites/blog", slug: "hello-world", draft: false, replace: false });
    expect(host.textContent).toContain("These files already exist: /sites/blog/_posts/x.md、/sites/blog/assets/a.png");
    expect(document.activeElement?.textContent).toBe("Cancel");
    expect(closed).toBe(0);
    const replace = [...host.querySelectorAll<HTMLButtonElement>(".publish-exists button")].find((b) => b.textContent === "Replace")!;
    await click(replace);
    await settle(EXIT_MS + 20);
    const writes = engine.sent.filter((r) => r.type === "publishSiteWrite");
    expect(writes).toHaveLength(2);
    expect((writes[1]!.site as { replace: boolean }).replace).toBe(true);
    expect(currentStrip()).toMatchObject({ saved: { count: 1, path: "/sites/blog/_posts/x.md" }, message: "Written for Jekyll: _posts/x.md" });
  });

  it("shows an engine refusal as one line and stays open", async () => {
    last = { preset: "static-site", theme: "hugo", imageStrategy: "keep-url" };
    engine.answer = ((base) => (req: { type: string; [key: string]: unknown }) => {
      if (req.type === "publishPresets") return { presets: PRESETS, last, folders: { hugo: "/sites/blog" } };
      if (req.type === "publishSiteWrite") throw { code: "Invalid", message: "the request kind `publishSiteWrite` is not handled yet" };
      return base(req);
    })(engine.answer);
    await open();
    await settle();
    await click(mainButton());
    await settle();
    expect(host.querySelector("[role=alert]")!.textContent).toBe("the request kind `publishSiteWrite` is not handled yet");
    expect(closed).toBe(0);
    expect(mainButton().disabled).toBe(false);
  });

  it("draws the long image once for three width changes made within the settle time, then copies its one page", async () => {
    last = { preset: "long-image", theme: null, imageStrategy: "embed" };
    engine.answer = ((base) => (req: { type: string; [key: string]: unknown }) => {
      if (req.type === "publishPresets") return { presets: [...PRESETS, LONG], last, folders: {} };
      if (req.type === "publishLongImage") return { pages: [{ png: "iVBORw0KGgo=", width: (req.long as { width: number }).width, height: 1440 }], losses: [] };
      return base(req);
    })(engine.answer);
    await act(async () =>
      root.render(<PublishDialog session={session} spacing={2} headingRules={false} invertedMarks onClose={() => closed++} />),
    );
    await act(async () => vi.waitFor(() => expect(host.querySelector(".publish-segments")).not.toBeNull()));
    const width = (text: string) => [...host.querySelectorAll<HTMLButtonElement>(".publish-segments button")].find((b) => b.textContent === text)!;
    await click(width("750"));
    await click(width("1242"));
    await click(width("1080"));
    expect(engine.sent.filter((r) => r.type === "publishLongImage")).toHaveLength(0);
    await settle(450);
    const drawn = engine.sent.filter((r) => r.type === "publishLongImage");
    expect(drawn).toHaveLength(1);
    expect(drawn[0]!.long).toMatchObject({ width: 1080, ratio: "3:4", scale: 3 });
    expect(host.querySelector(".publish-page-list img")!.getAttribute("alt")).toBe("1 / 1");
    // Ctrl+Enter anywhere in the dialog presses the main button: one page goes to the clipboard.
    await act(async () => void host.querySelector(".publish-frame")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true })));
    await settle(EXIT_MS + 20);
    expect(engine.clipboard).toEqual([{ kind: "png", size: 8 }]);
    expect(currentStrip()).toMatchObject({ name: "Long image", images: [] });
  });

  it("asks nothing and keeps the main button off when no destination is ready", async () => {
    engine.answer = (req) => (req.type === "publishPresets" ? { presets: [preset("later", { ready: false })], last: null } : null);
    await open();
    await settle();
    expect(engine.sent.map((r) => r.type)).toEqual(["publishPresets"]);
    expect(mainButton().disabled).toBe(true);
  });
});

describe("PublishStrip", () => {
  const showAlone = async () => act(async () => root.render(<PublishStrip report={() => undefined} />));

  it("closes after the notices' lifetime unless the pointer rests on it, and stays while pictures wait", async () => {
    vi.useFakeTimers();
    try {
      await showAlone();
      const { showStrip } = await import("./strip");
      await act(async () => showStrip({ name: "Notion", id: "d1", images: [] }));
      expect(host.querySelector(".publish-strip")!.textContent).toContain("Copied for Notion.");
      const strip = host.querySelector(".publish-strip")!;
      await act(async () => vi.advanceTimersByTime(7000));
      await act(async () => void strip.dispatchEvent(new Event("pointerenter")));
      await act(async () => vi.advanceTimersByTime(30000));
      expect(host.querySelector(".publish-strip")).not.toBeNull();
      await act(async () => void strip.dispatchEvent(new Event("pointerleave")));
      await act(async () => vi.advanceTimersByTime(999));
      expect(host.querySelector(".publish-strip")).not.toBeNull();
      await act(async () => vi.advanceTimersByTime(1));
      expect(host.querySelector(".publish-strip")).toBeNull();

      await act(async () =>
        showStrip({ name: "WeChat", id: "d1", images: [{ index: 1, step: 1, src: "a.png", alt: "", placement: "step", bytes: 1 }] }),
      );
      await act(async () => vi.advanceTimersByTime(60000));
      expect(host.querySelectorAll(".publish-strip-image")).toHaveLength(1);
      await act(async () => host.querySelector<HTMLButtonElement>(".publish-strip-close")!.click());
      expect(host.querySelector(".publish-strip")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("writeTestKit", () => {
  it("sends the fixture's source with empty id and preset, and nothing without a folder", async () => {
    const { writeTestKit } = await import("./testKit");
    engine.answer = () => ({ folder: "/k/kavelu-paste-test-20260101", files: ["matrix.md"] });
    expect(await writeTestKit({ spacing: 1, headingRules: true, invertedMarks: false }, async () => null)).toBeNull();
    expect(engine.sent).toEqual([]);
    const kit = await writeTestKit({ spacing: 1, headingRules: true, invertedMarks: false }, async () => "/k");
    expect(kit).toEqual({ folder: "/k/kavelu-paste-test-20260101", files: ["matrix.md"] });
    expect(engine.sent[0]).toMatchObject({ type: "publishTestKit", id: "", revision: 0, preset: "", folder: "/k", lang: "zh-TW", spacing: 1, headingRules: true, invertedMarks: false });
    expect(engine.sent[0]!.labels).toEqual({ image: "[Image {n}]", links: "Links" });
  });
});
