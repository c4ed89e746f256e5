import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../../test/mount";

const engine = vi.hoisted(() => ({ sent: [] as { type: string; [key: string]: unknown }[], answer: (_req: { type: string }) => undefined as unknown }));
vi.mock("../../services/bridge", () => ({
  request: (req: { type: string }) => {
    engine.sent.push(req);
    return Promise.resolve(engine.answer(req));
  },
  choosePath: async () => null,
  onMac: () => false,
  onWindows: () => false,
}));

import { changeLanguage } from "../../i18n/catalog";
import { focusables } from "../dismiss";
import { EXIT_MS } from "../Dialog";
import { ConversionDialog, orderTemplates, type ConversionDialogProps } from "./ConversionDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeAll(() => changeLanguage("en"));
beforeEach(() => {
  engine.sent = [];
  engine.answer = (req) => {
    if (req.type === "outline") return { headings: [{ text: "Field: notes" }] };
    if (req.type === "exportTemplates") return [];
    if (req.type === "convert") return "j1";
    if (req.type === "conversion") return { state: "done", stage: "backend.complete", markdown: null, warnings: [], path: "/d/Field notes.pdf", error: null };
    return null;
  };
  ({ host, root } = pageRoot());
});
afterEach(() => {
  removeRoot(host, root);
  vi.useRealTimers();
});

const session = {
  info: { id: "d1", path: "/d/essay.md", name: "essay.md", kind: "markdown" as const, revision: 3, language: "en" },
  text: () => "# Field: notes\n",
  flush: async () => undefined,
};

async function show(part: Partial<ConversionDialogProps> = {}) {
  const props: ConversionDialogProps = {
    session, spacing: 2, headingRules: false, templates: {}, onTemplates: () => {}, vertical: {}, onVertical: () => {}, close: () => {}, add: () => {},
    ...part,
  };
  await act(async () => root.render(<ConversionDialog {...props} />));
  await act(async () => {
    await vi.waitFor(() => expect(engine.sent.some((r) => r.type === "outline") || !props.session).toBe(true));
  });
}

const field = () => host.querySelector<HTMLInputElement>("input[dir=ltr]")!;

function change(element: HTMLInputElement | HTMLSelectElement, value: string) {
  const prototype = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(element, value);
  element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
}

describe("ConversionDialog", () => {
  it("offers only import for a plain-text document", async () => {
    await show({ session: null });
    const action = host.querySelector("select")!;
    expect(action.value).toBe("import");
    expect(action.querySelector<HTMLOptionElement>("option[value=export]")!.disabled).toBe(true);
    expect(host.querySelectorAll("select")).toHaveLength(1);
    expect(field().value).toBe("");
  });

  it("suggests the heading's name beside the file, follows the format, and keeps a typed path", async () => {
    await show();
    await act(async () => vi.waitFor(() => expect(field().value).toBe("/d/Field notes.pdf")));
    const format = host.querySelectorAll("select")[1]!;
    await act(async () => change(format, "docx"));
    expect(field().value).toBe("/d/Field notes.docx");
    await act(async () => change(field(), "/elsewhere/mine.docx"));
    await act(async () => change(format, "html"));
    expect(field().value).toBe("/elsewhere/mine.docx");
  });

  it("reaches every control with Tab, and Escape closes and releases the job", async () => {
    const close = vi.fn();
    await show({ close });
    const dialog = host.querySelector<HTMLElement>(".conversion-dialog")!;
    const controls = [...dialog.querySelectorAll<HTMLElement>("button, input, select, textarea")];
    expect(controls.length).toBeGreaterThan(8);
    expect(focusables(dialog)).toEqual(controls);
    await act(async () => vi.waitFor(() => expect(field().value).not.toBe("")));
    const exportButton = [...dialog.querySelectorAll("button")].find((b) => b.classList.contains("primary"))!;
    await act(async () => exportButton.click());
    await act(async () => vi.waitFor(() => expect(host.querySelector("[role=status]")?.textContent).toBe("Conversion complete: /d/Field notes.pdf")));
    expect(engine.sent.find((r) => r.type === "convert")).toMatchObject({ input: { kind: "export", format: "pdf", path: "/d/Field notes.pdf", bookmarks: true } });
    vi.useFakeTimers();
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    act(() => vi.advanceTimersByTime(EXIT_MS));
    expect(close).toHaveBeenCalledTimes(1);
    act(() => root.render(<></>));
    expect(engine.sent.at(-1)).toEqual({ type: "releaseConversion", id: "j1" });
  });

  it("follows the stage with each interface language's own colon, as its other messages with a path do", () => {
    const catalogs = import.meta.glob<Record<string, string>>("../../i18n/locales/*.json", { eager: true, import: "default" });
    expect(Object.keys(catalogs).length).toBeGreaterThan(10);
    for (const [file, catalog] of Object.entries(catalogs)) {
      const colon = /([\s:：]*)\{\{path\}\}$/u.exec(catalog["backend.unavailableFile"] ?? "")?.[1];
      expect(colon, file).toMatch(/[:：]/u);
      expect(catalog["ui.conversionWritten"], file).toBe(`{{stage}}${colon}{{path}}`);
    }
  });

  it("lists the document's language family's templates first, each part in the engine's order", () => {
    const list = [
      { id: "a", lang: "en", name: "A", standard: "" },
      { id: "b", lang: "zh-TW", name: "B", standard: "" },
      { id: "c", lang: "zh-Hant", name: "C", standard: "" },
      { id: "d", lang: "zh-CN", name: "D", standard: "" },
    ];
    expect(orderTemplates(list, "zh-HK").map((t) => t.id)).toEqual(["b", "c", "a", "d"]);
  });
});
