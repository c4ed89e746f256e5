import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RevealTimers, wantedPanels, type Revealed } from "./edgeReveal";

const hidden: Revealed = { sidebar: false, top: false };

describe("wantedPanels", () => {
  it.each([
    ["the rail's hot zone", 5, 300, hidden, { sidebar: true, top: false }],
    ["just beyond it", 9, 300, hidden, hidden],
    ["a shown rail stays within 300 px", 300, 300, { sidebar: true, top: false }, { sidebar: true, top: false }],
    ["and goes beyond", 301, 300, { sidebar: true, top: false }, hidden],
    ["the bar's hot zone", 600, 8, hidden, { sidebar: false, top: true }],
    ["a shown bar stays within its height and the slack", 600, 88, { sidebar: false, top: true }, { sidebar: false, top: true }],
    ["and goes below", 600, 89, { sidebar: false, top: true }, hidden],
  ])("%s", (_name, x, y, shown, wanted) => {
    expect(wantedPanels(x, y, 1200, false, 40, shown, hidden)).toEqual(wanted);
  });

  it("measures from the right edge in a right-to-left window and keeps a held rail", () => {
    expect(wantedPanels(1195, 300, 1200, true, 40, hidden, hidden).sidebar).toBe(true);
    expect(wantedPanels(900, 300, 1200, false, 40, { sidebar: true, top: false }, { sidebar: true, top: false }).sidebar).toBe(true);
  });
});

describe("RevealTimers", () => {
  let states: Revealed[];
  let timers: RevealTimers;
  beforeEach(() => {
    vi.useFakeTimers();
    states = [];
    timers = new RevealTimers({ ...hidden }, (s) => states.push(s));
  });
  afterEach(() => vi.useRealTimers());

  it("does not reveal for a pointer resting 100 ms, does for 150 ms", () => {
    timers.want("sidebar", true);
    vi.advanceTimersByTime(100);
    timers.want("sidebar", false);
    vi.advanceTimersByTime(1000);
    expect(states).toEqual([]);
    timers.want("sidebar", true);
    vi.advanceTimersByTime(100);
    timers.want("sidebar", true);
    vi.advanceTimersByTime(50);
    expect(states).toEqual([{ sidebar: true, top: false }]);
  });

  it("lets a revealed panel go 800 ms after it is no longer wanted", () => {
    timers.set("top", true);
    timers.want("top", false);
    vi.advanceTimersByTime(799);
    expect(timers.current().top).toBe(true);
    vi.advanceTimersByTime(1);
    expect(timers.current().top).toBe(false);
  });
});
