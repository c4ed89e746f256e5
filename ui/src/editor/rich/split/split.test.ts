import { afterEach, describe, expect, it, vi } from "vitest";
import { Driver, HOLD } from "./driver";
import { resting } from "./glide";
import { followingTop, listTops, readingAt } from "./tops";

// Blocks of different heights: 0–100, 100–120, 120–420, end 500.
const tops = listTops([0, 100, 120, 420], 500);

describe("the reading line", () => {
  it.each([
    ["above the first block", -30, { index: 0, fraction: 0 }],
    ["on the first top", 0, { index: 0, fraction: 0 }],
    ["inside a tall block", 50, { index: 0, fraction: 0.5 }],
    ["inside a short block", 110, { index: 1, fraction: 0.5 }],
    ["on a block's top", 120, { index: 2, fraction: 0 }],
    ["in the last block", 460, { index: 3, fraction: 0.5 }],
    ["past the end", 900, { index: 3, fraction: 1 }],
  ])("%s", (_name, y, reading) => {
    expect(readingAt(tops, y)).toEqual(reading);
  });

  it("has no reading without blocks and no fraction in a block of no height", () => {
    expect(readingAt(listTops([], 0), 10)).toBeNull();
    expect(readingAt(listTops([0, 40, 40, 80], 100), 40)).toEqual({ index: 2, fraction: 0 });
  });

  it("halves the tops rather than reading them all", () => {
    const read: number[] = [];
    const many = { count: 2000, end: 2000 * 24, top: (i: number) => (read.push(i), i * 24) };
    expect(readingAt(many, 1000 * 24 + 12)).toEqual({ index: 1000, fraction: 0.5 });
    expect(read.length).toBeLessThan(20);
  });
});

describe("the follower's scroll", () => {
  const follower = { top: 300, limit: 4000 };
  it.each([
    ["a leader at its very top takes the follower to its top", { top: 0, limit: 900 }, { index: 2, fraction: 0.5 }, 0],
    ["a leader at its bottom takes the follower to its limit", { top: 899.5, limit: 900 }, { index: 0, fraction: 0 }, 4000],
    ["between: the same block at the same depth on the reading line", { top: 200, limit: 900 }, { index: 2, fraction: 0.5 }, 300 + 270 - 100],
    ["a reading past the follower's blocks is held at its last block", { top: 200, limit: 900 }, { index: 9, fraction: 0 }, 300 + 420 - 100],
    ["the first block's top on the reading line", { top: 200, limit: 900 }, { index: 0, fraction: 0 }, 200],
  ])("%s", (_name, leader, reading, expected) => {
    expect(followingTop(leader, follower, 100, tops, reading)).toBe(expected);
  });

  it("clamps to what the follower can scroll", () => {
    expect(followingTop({ top: 10, limit: 900 }, { top: 0, limit: 50 }, 0, tops, { index: 3, fraction: 1 })).toBe(50);
  });
});

describe("resting", () => {
  const pane = (top: number, height: number, scrollTop: number) =>
    ({ scrollTop, getBoundingClientRect: () => ({ top, bottom: top + height, height }) }) as unknown as HTMLElement;
  it.each([
    ["a target in the middle of the pane needs nothing", 300, 330, null],
    ["a target near the top edge rests a third down", 110, 130, 500 + (110 - 100) - 200],
    ["a target below the pane rests a third down", 900, 920, 500 + (900 - 100) - 200],
  ])("%s", (_name, top, bottom, expected) => {
    expect(resting(pane(100, 600, 500), top, bottom)).toBe(expected);
  });
});

describe("the pane that drives", () => {
  afterEach(() => vi.useRealTimers());

  it("drives for a short while after a gesture, each counted scroll extending it, and never the other pane", () => {
    vi.useFakeTimers();
    const driver = new Driver();
    driver.hand("source");
    expect(driver.side).toBe("source");
    vi.advanceTimersByTime(HOLD - 50);
    expect(driver.scrolled("writing")).toBe(false);
    expect(driver.scrolled("source")).toBe(true);
    vi.advanceTimersByTime(HOLD - 10);
    expect(driver.side).toBe("source");
    vi.advanceTimersByTime(20);
    expect(driver.side).toBeNull();
    expect(driver.scrolled("source")).toBe(false);
  });

  it("holds a pane pressed on its scroll bar until the pointer comes up, and a while after", () => {
    vi.useFakeTimers();
    const driver = new Driver();
    driver.hand("writing", true);
    vi.advanceTimersByTime(5000);
    expect(driver.scrolled("writing")).toBe(true);
    driver.release();
    vi.advanceTimersByTime(HOLD - 1);
    expect(driver.side).toBe("writing");
    vi.advanceTimersByTime(2);
    expect(driver.side).toBeNull();
  });
});
