import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../test/mount";
import { t } from "../i18n/translate";
import { Outline, OUTLINE_DELAY_MS } from "./Outline";
import type { OutlineEntry, OutlineSource } from "./outline";

vi.mock("../services/bridge", () => ({ request: vi.fn() }));
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const h = (level: number, text: string, from: number): OutlineEntry => ({ level, text, from, line: 1 });

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  vi.useFakeTimers();
  ({ host, root } = pageRoot());
});
afterEach(() => {
  removeRoot(host, root);
  vi.useRealTimers();
});

function fakeSource(caret: number) {
  const listeners = new Set<() => void>();
  let folds: ReadonlySet<string> = new Set();
  const source: OutlineSource & { change(): void; gen: number } = {
    gen: 0,
    key: "k",
    id: "doc",
    kind: "markdown",
    revision: () => source.gen,
    generation: () => source.gen,
    flush: async () => {},
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    caret: () => caret,
    goTo: vi.fn(),
    folds: () => folds,
    setFolds: (next) => void (folds = next),
    change() {
      source.gen++;
      for (const listener of listeners) listener();
    },
  };
  return source;
}

const rows = () => [...host.querySelectorAll(".outline-row .outline-text")].map((e) => e.textContent);
const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(OUTLINE_DELAY_MS + 10)));

describe("Outline", () => {
  it("folds one of two same-named sections and keeps it folded after text is typed above", async () => {
    let headings = [h(1, "Book", 0), h(2, "Notes", 10), h(3, "First", 20), h(2, "Notes", 30), h(3, "Second", 40)];
    const source = fakeSource(45);
    const request = vi.fn(async () => ({ headings, revision: source.gen })) as never;
    await act(async () => root.render(<Outline source={source} request={request} />));
    await settle();
    expect(rows()).toEqual(["Book", "Notes", "First", "Notes", "Second"]);
    expect(host.querySelector("[aria-current]")?.textContent).toContain("Second");

    await act(async () => host.querySelectorAll<HTMLElement>(".outline-fold")[2]!.click());
    expect(rows()).toEqual(["Book", "Notes", "First", "Notes"]);
    // The caret's heading is hidden: its folded section is marked in its place.
    expect(host.querySelector("[aria-current] .outline-text")?.textContent).toBe("Notes");

    headings = headings.map((e, i) => (i === 0 ? e : { ...e, from: e.from + 50 }));
    source.change();
    await settle();
    expect(rows()).toEqual(["Book", "Notes", "First", "Notes"]);
    expect(source.folds()).toEqual(new Set(["2:Notes#1"]));
  });

  it("shows the hint for a document without headings and goes to a clicked heading", async () => {
    const source = fakeSource(0);
    let answer: OutlineEntry[] = [];
    const request = vi.fn(async () => ({ headings: answer, revision: source.gen })) as never;
    await act(async () => root.render(<Outline source={source} request={request} />));
    await settle();
    expect(host.textContent).toBe(t("ui.outlineHint"));
    answer = [h(1, "", 0)];
    source.change();
    await settle();
    expect(rows()).toEqual([t("ui.untitledHeading")]);
    await act(async () => host.querySelector<HTMLElement>(".outline-row")!.click());
    expect(source.goTo).toHaveBeenCalledWith(answer[0], 0, answer);
  });
});
