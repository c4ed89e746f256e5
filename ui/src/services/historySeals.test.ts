import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HistorySeals, type SealableDocument } from "./historySeals";

function document(overrides: Partial<SealableDocument> = {}): SealableDocument & { seals: number } {
  const doc = {
    closed: false,
    lazy: false,
    info: { path: "/notes/a.md" },
    savedAt: 1_700_000_000,
    seals: 0,
    sealHistory: async () => {
      doc.seals++;
    },
    ...overrides,
  };
  return doc;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("HistorySeals", () => {
  it.each([
    ["a focus loss of 900 ms seals nothing", [900], 0],
    ["a focus loss of 1,100 ms seals once", [1100], 1],
    ["a second long absence after the focus came back seals again", [1100, 1100], 2],
  ])("%s", (_name, absences, seals) => {
    const tracker = new HistorySeals();
    const doc = document();
    tracker.show(doc);
    for (const ms of absences) {
      tracker.blurred();
      vi.advanceTimersByTime(ms);
      tracker.focused();
    }
    expect(doc.seals).toBe(seals);
  });

  it("seals once per absence, however long", () => {
    const seals = new HistorySeals();
    const doc = document();
    seals.show(doc);
    seals.blurred();
    vi.advanceTimersByTime(5000);
    seals.blurred();
    vi.advanceTimersByTime(5000);
    expect(doc.seals).toBe(1);
  });

  it.each([
    ["saved in this window", {}, 1],
    ["never saved in this window", { savedAt: null }, 0],
    ["without a file", { info: { path: null } }, 0],
    ["not loaded yet", { lazy: true }, 0],
    ["closed", { closed: true }, 0],
  ])("seals the document left when another comes in front: %s", (_name, overrides, seals) => {
    const tracker = new HistorySeals();
    const left = document(overrides as Partial<SealableDocument>);
    tracker.show(left);
    tracker.show(document());
    expect(left.seals).toBe(seals);
  });

  it("ignores a failed seal", async () => {
    const tracker = new HistorySeals();
    const doc = document({ sealHistory: () => Promise.reject(new Error("gone")) });
    tracker.show(doc);
    tracker.show(null);
    await vi.runAllTimersAsync();
  });
});
