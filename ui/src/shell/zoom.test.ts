import { describe, expect, it } from "vitest";
import { nextZoom, pinchTravel, wheelTravel, ZoomGatherer, type ZoomContext } from "./zoom";

const free: ZoomContext = { overDocument: true, blocked: false, msSinceModifier: Infinity };

describe("nextZoom", () => {
  it.each([
    [100, 1, 110], [100, -1, 90], [200, 1, 200], [75, -1, 75], [95, 1, 100], [95, -1, 90], [250, -1, 200], [10, 1, 75],
  ] as const)("%i by %i gives %i", (current, direction, next) => {
    expect(nextZoom(current, direction)).toBe(next);
  });
});

function steps(travels: (number | null)[]): number[] {
  const gatherer = new ZoomGatherer();
  return travels.flatMap((travel) => (travel === null ? [] : [gatherer.add(travel)])).filter((s) => s !== 0);
}

describe("zoom gestures", () => {
  it("steps once per 100 px wheel event and drops the surplus", () => {
    expect(steps([-100, -100].map((dy) => wheelTravel(true, dy, false, free)))).toEqual([1, 1]);
  });

  it("steps every fourth 10 px event, and turning back starts afresh", () => {
    const ups = Array.from({ length: 8 }, () => wheelTravel(true, -10, false, free));
    expect(steps(ups)).toEqual([1, 1]);
    expect(steps([-10, -10, -10, 10, 10, 10, 10].map((dy) => wheelTravel(true, dy, false, free)))).toEqual([-1]);
  });

  it("ignores the wheel without Ctrl, during a pinch, outside the document, under a dialog or just after the quiet key", () => {
    expect(wheelTravel(false, -100, false, free)).toBeNull();
    expect(wheelTravel(true, -100, true, free)).toBeNull();
    expect(wheelTravel(true, -100, false, { ...free, overDocument: false })).toBeNull();
    expect(wheelTravel(true, -100, false, { ...free, blocked: true })).toBeNull();
    expect(wheelTravel(true, -100, false, { ...free, msSinceModifier: 399 })).toBeNull();
    expect(wheelTravel(true, -100, false, { ...free, msSinceModifier: 400 })).toBe(100);
  });

  it("never zooms for a pinch wandering inside the dead zone", () => {
    const scales = [1, 0.95, 1.05, 0.97, 1.08, 1];
    const travels = scales.slice(1).map((s, i) => pinchTravel(scales[i]!, s, free));
    expect(steps(travels)).toEqual([]);
  });

  it("counts a pinch from the dead zone's edge", () => {
    expect(pinchTravel(1, 1.48, free)).toBeCloseTo(40);
    expect(steps([pinchTravel(1, 1.3, free), pinchTravel(1.3, 1.5, free)])).toEqual([1]);
    expect(steps([pinchTravel(1, 0.5, free)])).toEqual([-1]);
  });
});
