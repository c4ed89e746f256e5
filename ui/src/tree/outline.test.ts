import { describe, expect, it } from "vitest";
import { foldKeys, headingAt, loadOutline, outlineMove, shownAs, type OutlineEntry, type OutlineSource } from "./outline";

const h = (level: number, text: string, from: number): OutlineEntry => ({ level, text, from, line: 1 });

const doc = [h(1, "Book", 0), h(2, "Notes", 10), h(3, "First", 20), h(2, "Notes", 30), h(3, "Second", 40), h(2, "End", 50)];

describe("outline folds", () => {
  it("names repeated headings apart", () => {
    expect(foldKeys(doc)).toEqual(["1:Book#0", "2:Notes#0", "3:First#0", "2:Notes#1", "3:Second#0", "2:End#0"]);
  });

  it("two sections of one name fold independently, and keep their folds after an edit above them", () => {
    const folds = new Set(["2:Notes#1"]);
    expect(shownAs(doc, folds)).toEqual([0, 1, 2, 3, 3, 5]);
    // A paragraph typed above both moves every heading down; the folds stay where they were.
    const edited = doc.map((e, i) => (i === 0 ? e : { ...e, from: e.from + 25 }));
    expect(shownAs(edited, folds)).toEqual([0, 1, 2, 3, 3, 5]);
    // A new heading above them with another name changes no key either.
    const added = [h(1, "Book", 0), h(2, "Preface", 5), ...edited.slice(1)];
    expect(shownAs(added, folds)).toEqual([0, 1, 2, 3, 4, 4, 6]);
  });

  it("the outermost folded section stands for everything inside it", () => {
    expect(shownAs(doc, new Set(["1:Book#0", "2:Notes#0"]))).toEqual([0, 0, 0, 0, 0, 0]);
    // A fold on a heading without deeper headings hides nothing.
    expect(shownAs(doc, new Set(["2:End#0"]))).toEqual([0, 1, 2, 3, 4, 5]);
  });

  it.each([
    ["Right unfolds a folded parent", 1, true, ["2:Notes#0"], { type: "unfold", key: "2:Notes#0" }],
    ["Right on an open parent goes to its first child", 1, true, [], { type: "focus", index: 2 }],
    ["Left folds an open parent", 3, false, [], { type: "fold", key: "2:Notes#1" }],
    ["Left on a leaf goes to the nearest shallower heading", 4, false, [], { type: "focus", index: 3 }],
    ["Left on a folded parent goes up", 3, false, ["2:Notes#1"], { type: "focus", index: 0 }],
    ["Right on a leaf does nothing", 5, true, [], { type: "none" }],
  ] as const)("%s", (_, index, inward, folds, move) => {
    expect(outlineMove(doc, index, inward, new Set(folds))).toEqual(move);
  });

  it("finds the heading the caret is in", () => {
    expect(headingAt(doc, 0)).toBe(0);
    expect(headingAt(doc, 29)).toBe(2);
    expect(headingAt(doc, 30)).toBe(3);
    expect(headingAt([h(1, "A", 5)], 2)).toBe(-1);
  });
});

describe("loading the outline", () => {
  function source(): OutlineSource & { gen: number; rev: number } {
    const s = {
      gen: 0,
      rev: 4,
      key: "k",
      id: "doc",
      kind: "markdown" as const,
      revision: () => s.rev,
      generation: () => s.gen,
      flush: async () => {},
      subscribe: () => () => {},
      caret: () => null,
      goTo: () => {},
      folds: () => new Set<string>(),
      setFolds: () => {},
    };
    return s;
  }

  it("drops an answer for a document that changed while it was on the way", async () => {
    const s = source();
    const answer = { headings: [h(1, "A", 0)], revision: 4 };
    expect(await loadOutline(s, async <T,>() => answer as T)).toEqual(answer.headings);
    const typedMeanwhile = async <T,>() => {
      s.gen++;
      return answer as T;
    };
    expect(await loadOutline(s, typedMeanwhile)).toBeNull();
    const engineMovedOn = async <T,>() => {
      s.rev++;
      return answer as T;
    };
    expect(await loadOutline(s, engineMovedOn)).toBeNull();
  });
});
