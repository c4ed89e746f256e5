import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { freezeGap, noteCommand, noted, watchFreezes, type Freeze } from "./freeze";

describe("freezeGap", () => {
  it("counts only beats late by more than 3 s and less than 10 min", () => {
    expect(freezeGap(0, 1000 + 3500)).toBe(3500);
    expect(freezeGap(0, 1000 + 3000)).toBeNull();
    expect(freezeGap(0, 1000 + 600000)).toBeNull();
    expect(freezeGap(0, 1000 + 700000)).toBeNull();
    expect(freezeGap(0, 1000)).toBeNull();
  });
});

describe("watchFreezes", () => {
  let visibility: DocumentVisibilityState;
  beforeEach(() => {
    vi.useFakeTimers();
    visibility = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  // Holds the thread: the clock moves on without the timer firing.
  const hold = (ms: number) => vi.setSystemTime(Date.now() + ms);

  it("reports a held thread with the last command, and never a hidden window", () => {
    const reports: Freeze[] = [];
    const stop = watchFreezes((freeze) => reports.push(freeze));
    const [save] = noted([{ id: "document.save", run: () => {} }]);
    save.run();
    hold(3500);
    vi.advanceTimersByTime(1000);
    expect(reports).toEqual([{ gapMs: 3500, lastCommand: "document.save" }]);

    visibility = "hidden";
    hold(5000);
    vi.advanceTimersByTime(1000);
    expect(reports).toHaveLength(1);

    // Time spent hidden never counts: showing the window restarts the measure.
    hold(20000);
    visibility = "visible";
    document.dispatchEvent(new Event("visibilitychange"));
    vi.advanceTimersByTime(1000);
    expect(reports).toHaveLength(1);

    stop();
    noteCommand("x");
    hold(5000);
    vi.advanceTimersByTime(5000);
    expect(reports).toHaveLength(1);
  });
});
