import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../test/mount";
import { changeLanguage } from "../i18n/catalog";
import { Overlay, overlayMonitor, screenshotName } from "./OverlayPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Request = { type: string } & Record<string, unknown>;

const windows = [{ x: 100, y: 100, width: 300, height: 200, title: "Notes", app: "editor" }];
const described = (generation: number) => ({
  generation, permission: "granted", insert: true, frame: `${generation}-0`, width: 1600, height: 1000, scale: 1, pixelWidth: 1600, pixelHeight: 1000, windows,
});

let sent: Request[];
let answer: (request: Request) => unknown;
let shotListeners: (() => void)[];
let fetched: string[];

beforeAll(async () => {
  await changeLanguage("en");
});

beforeEach(() => {
  sent = [];
  fetched = [];
  shotListeners = [];
  answer = (request) => (request.type === "screenshotFrame" ? described(1) : null);
  (globalThis as { __KAVELU__?: unknown }).__KAVELU__ = {
    label: "shot-0",
    invoke: async (_: string, args: { request: Request }) => {
      sent.push(args.request);
      return answer(args.request);
    },
    shell: async () => null,
    listen: (event: string, handler: () => void) => {
      if (event === "kavelu:shot") shotListeners.push(handler);
      return () => undefined;
    },
  };
  vi.stubGlobal("fetch", async (address: string) => {
    fetched.push(address);
    return new Response(new Blob([new Uint8Array(8)]), { status: 200 });
  });
  vi.stubGlobal("createImageBitmap", async () => ({ width: 1600, height: 1000, close() {} }));
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete (globalThis as { __KAVELU__?: unknown }).__KAVELU__;
});

describe("the overlay page", () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(async () => {
    ({ host, root } = pageRoot());
    act(() => root.render(<Overlay monitor={0} />));
    await settle();
  });
  afterEach(() => {
    removeRoot(host, root);
  });

  const settle = () => act(async () => {
    for (let i = 0; i < 20; i++) await new Promise((done) => setTimeout(done, 0));
  });
  const overlay = () => host.querySelector<HTMLElement>(".shot-overlay")!;
  const selection = () => {
    const element = host.querySelector<HTMLElement>(".shot-selection");
    return element ? [element.style.left, element.style.top, element.style.width, element.style.height].map((v) => parseFloat(v)) : null;
  };
  const pointer = (type: string, x: number, y: number) =>
    act(() => void overlay().dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true, pointerId: 1 })));
  const drag = (...points: [number, number][]) => {
    pointer("pointerdown", ...points[0]!);
    for (const p of points.slice(1)) pointer("pointermove", ...p);
    pointer("pointerup", ...points[points.length - 1]!);
  };
  const key = (key: string, init: KeyboardEventInit = {}) =>
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init })));
  const kinds = (type: string) => sent.filter((r) => r.type === type);

  it("shows the frame it fetched, and a repeated event for the same capture changes nothing", async () => {
    expect(fetched).toEqual(["kavelu-shot://localhost/1-0"]);
    expect(kinds("screenshotShown")).toEqual([{ type: "screenshotShown", monitor: 0 }]);
    expect(overlay().dataset.state).toBe("choosing");
    shotListeners.forEach((heard) => heard());
    await settle();
    expect(fetched).toHaveLength(1);
    answer = (request) => (request.type === "screenshotFrame" ? described(2) : null);
    shotListeners.forEach((heard) => heard());
    await settle();
    expect(fetched).toEqual(["kavelu-shot://localhost/1-0", "kavelu-shot://localhost/2-0"]);
  });

  it.each([
    ["a click on a window selects it", [[150, 150]], [100, 100, 300, 200]],
    ["a click on no window selects the monitor", [[900, 900]], [0, 0, 1600, 1000]],
    ["a drag under 3 pixels is a click", [[900, 900], [902, 901]], [0, 0, 1600, 1000]],
    ["a drag selects its rectangle", [[500, 500], [600, 550], [700, 620]], [500, 500, 200, 120]],
    ["a drag ending under 4 × 4 leaves no region", [[500, 500], [503, 503]], null],
  ] as const)("%s", (_, points, expected) => {
    drag(...(points as unknown as [number, number][]));
    expect(selection()).toEqual(expected);
  });

  it("a resize past the opposite edge turns over; one ending under 4 × 4 snaps back", () => {
    drag([500, 500], [600, 600]);
    drag([600, 600], [450, 450]);
    expect(selection()).toEqual([450, 450, 50, 50]);
    drag([500, 500], [480, 480], [452, 452]);
    expect(selection()).toEqual([450, 450, 50, 50]);
  });

  it("the toolbar sits inside a region as large as the monitor; the size label of a region at the top sits inside it", () => {
    drag([900, 900]);
    expect(host.querySelector<HTMLElement>(".shot-toolbar")!.dataset.side).toBe("inside");
    const label = host.querySelector<HTMLElement>(".shot-size")!;
    expect([label.textContent, label.style.top]).toEqual(["1600 \u00d7 1000", "4px"]);
  });

  it("nudges with the pointer tool only; Escape first puts the tool down, then cancels", () => {
    drag([500, 500], [600, 600]);
    key("ArrowRight", { shiftKey: true });
    expect(selection()).toEqual([510, 500, 100, 100]);
    key("r", { code: "KeyR" });
    expect(overlay().dataset.tool).toBe("rect");
    key("ArrowRight");
    expect(selection()).toEqual([510, 500, 100, 100]);
    key("Escape");
    expect([overlay().dataset.tool, kinds("screenshotCancel").length]).toEqual(["select", 0]);
    key("Escape");
    expect(kinds("screenshotCancel")).toHaveLength(1);
    expect(host.querySelector(".shot-overlay")).toBeNull();
  });

  it("the toolbar names each key; with a document to insert into, Enter inserts and copy names only its own key", () => {
    drag([500, 500], [600, 600]);
    const titles = [...host.querySelectorAll<HTMLButtonElement>(".shot-bar .shot-button")].map((b) => b.title);
    expect(titles).toEqual([
      "Select (V)", "Rectangle (R)", "Ellipse (O)", "Arrow (A)", "Pen (P)", "Text (T)", "Mosaic (M)", "Undo (Ctrl+Z)", "Redo (Ctrl+Shift+Z)",
      "Copy (Ctrl+C)", "Save (Ctrl+S)", "Insert (Enter)", "Cancel (Esc)",
    ]);
    key("t", { code: "KeyT" });
    expect(host.querySelectorAll(".shot-row .shot-swatch")).toHaveLength(7);
  });

  it("a failed send shows its error above the toolbar and keeps the region for another try", async () => {
    drag([500, 500], [600, 600]);
    key("Enter");
    await settle();
    expect(host.querySelector(".shot-error[role=alert]")?.textContent).toBe("PNG");
    expect(selection()).toEqual([500, 500, 100, 100]);
    expect(sent.some((r) => r.type === "screenshotLog" && String(r.message).startsWith("insert failed: Error: PNG"))).toBe(true);
  });
});

describe("the overlay's names", () => {
  it.each([
    ["shot-0", 0], ["shot-12", 12], ["shot-", null], ["main", null], ["window-1", null], ["shot-1a", null],
  ])("overlayMonitor(%s)", (label, monitor) => {
    expect(overlayMonitor(label)).toBe(monitor);
  });

  it("a save offers the local date and time, two digits for every field but the year", async () => {
    await changeLanguage("en");
    expect(screenshotName(new Date(2024, 0, 5, 7, 8, 9))).toBe("Screenshot 2024-01-05 07.08.09.png");
  });
});
