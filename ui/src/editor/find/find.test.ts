import { describe, expect, it } from "vitest";
import type { Query } from "../../services/bridge";
import type { Change } from "../../session/documentInfo";
import { testContext } from "../rich/testContext";
import { cycle, scrollTarget, seedPattern } from "./geometry";
import { FindModel, type FindDocument, type SearchPlan, type SearchTarget, type Shown } from "./findModel";
import { textSegments } from "./segments";

describe("stepping and scrolling", () => {
  it("cycles around either end", () => {
    const cases: [number, number, number, number][] = [
      [0, 1, 3, 1], [2, 1, 3, 0], [0, -1, 3, 2], [1, 7, 3, 2], [0, -4, 3, 2], [0, 3, 1, 0],
    ];
    for (const [index, step, total, expected] of cases) expect(cycle(index, step, total)).toBe(expected);
  });

  it("keeps a match already in the room, centres others, brings long ones to the room's start", () => {
    const viewport = { start: 0, end: 500 };
    // Room: from max(0, 100) + 12 = 112 to 500 - 12 = 488.
    expect(scrollTarget({ start: 200, end: 220 }, viewport, 100, 12, 40)).toBe(40);
    expect(scrollTarget({ start: 112, end: 488 }, viewport, 100, 12, 40)).toBe(40);
    expect(scrollTarget({ start: 900, end: 920 }, viewport, 100, 12, 40)).toBe(40 + 910 - 300);
    expect(scrollTarget({ start: 50, end: 70 }, viewport, 100, 12, 400)).toBe(400 + 60 - 300);
    expect(scrollTarget({ start: 600, end: 1200 }, viewport, 100, 12, 0)).toBe(600 - 112);
  });

  it("seeds the pattern from a short one-line selection that is not the match on show", () => {
    const sel = (text: string, from = 0) => ({ from, to: from + text.length, text });
    expect(seedPattern(sel("a".repeat(120)), null)).toBe("a".repeat(120));
    expect(seedPattern(sel("a".repeat(121)), null)).toBeNull();
    expect(seedPattern(sel("two\nlines"), null)).toBeNull();
    expect(seedPattern(sel("cr\rhere"), null)).toBeNull();
    expect(seedPattern(sel(""), null)).toBeNull();
    expect(seedPattern(sel("word", 5), { from: 5, to: 9 })).toBeNull();
    expect(seedPattern(sel("word", 5), { from: 4, to: 9 })).toBe("word");
  });
});

/** A document held as a string, searched plainly, with a way to hold answers. */
class Bench implements FindDocument {
  info = { id: "d1", revision: 0, chars: 0, paged: false, language: "en" };
  readOnly = false;
  generation = 0;
  offset = 0;
  end = 0;
  revealed: Shown[] = [];
  replaced: Change[][] = [];
  cleared = 0;
  selected = { from: 0, to: 0, text: "" };
  private listeners = new Set<() => void>();
  private gates: (() => void)[] = [];
  holding = false;

  constructor(public text: string) {
    this.end = text.length;
    this.info.chars = text.length;
  }

  flush = () => Promise.resolve();
  subscribe(listener: () => void) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** An edit of the writer's own. */
  type(change: Change) {
    this.apply([change]);
  }

  private apply(changes: readonly Change[]) {
    for (const c of [...changes].sort((a, b) => b.from - a.from)) this.text = this.text.slice(0, c.from) + c.insert + this.text.slice(c.to);
    this.end = this.info.chars = this.text.length;
    this.generation++;
    this.info.revision++;
    for (const l of [...this.listeners]) l();
  }

  release() {
    const gates = this.gates;
    this.gates = [];
    gates.forEach((go) => go());
  }

  readonly target: SearchTarget = {
    clear: () => void this.cleared++,
    find: async (query: Query, replacement: string | null): Promise<SearchPlan> => {
      if (this.holding) await new Promise<void>((go) => this.gates.push(go));
      const matches = [];
      for (let at = this.text.indexOf(query.pattern); at >= 0; at = this.text.indexOf(query.pattern, at + query.pattern.length)) {
        matches.push({ from: at, to: at + query.pattern.length });
      }
      const kept = matches.slice(0, 2000);
      return {
        revision: this.info.revision,
        matches: kept,
        changes: replacement === null ? [] : kept.map((m) => ({ ...m, insert: replacement })),
        truncated: matches.length > 2000,
      };
    },
    reveal: async (shown) => void this.revealed.push({ matches: shown.matches, current: shown.current }),
    replace: (changes) => {
      this.replaced.push([...changes]);
      this.apply(changes);
      return true;
    },
    selection: () => this.selected,
    focus: () => undefined,
  };
}

const modelOver = (text: string) => {
  const bench = new Bench(text);
  const model = new FindModel(bench, bench.target, () => "en");
  return { bench, model };
};

describe("the find model", () => {
  it("counts Enter presses made during a search and wraps around", async () => {
    const { bench, model } = modelOver("x x x");
    model.setPattern("x");
    bench.holding = true;
    const first = model.next(1);
    await Promise.resolve();
    await model.next(1);
    await model.next(1);
    await model.next(1);
    bench.holding = false;
    bench.release();
    await first;
    // The search shows match 0; three counted steps move on to 3, which wraps to 0.
    expect(model.selected).toBe(0);
    expect(bench.revealed.at(-1)?.current).toBe(0);
    await model.next(1);
    expect(model.selected).toBe(1);
    await model.next(-1);
    await model.next(-1);
    expect(model.selected).toBe(2);
  });

  it("shows an answer that no longer fits the text as stale", async () => {
    const { bench, model } = modelOver("alpha beta alpha");
    model.setPattern("alpha");
    bench.holding = true;
    const search = model.search();
    await Promise.resolve();
    bench.type({ from: 0, to: 0, insert: "!" });
    bench.holding = false;
    bench.release();
    await search;
    expect(model.status).toEqual([{ key: "ui.findStale" }]);
    expect(model.shown).toBe(false);
  });

  it("replaces one match and moves past the inserted text, even when it holds the pattern", async () => {
    const { bench, model } = modelOver("a a a");
    model.setPattern("a");
    model.setReplacement("aa");
    await model.replaceOne();
    expect(bench.text).toBe("a a a");
    expect(model.current).toEqual({ from: 0, to: 1 });
    await model.replaceOne();
    expect(bench.text).toBe("aa a a");
    expect(model.current).toEqual({ from: 3, to: 4 });
    await model.replaceOne();
    expect(bench.text).toBe("aa aa a");
    expect(model.current).toEqual({ from: 6, to: 7 });
    expect(bench.replaced.map((r) => r.length)).toEqual([1, 1]);
  });

  it("refuses to replace more than 2,000 matches and counts them when finding", async () => {
    const { bench, model } = modelOver("x ".repeat(2001));
    model.setPattern("x");
    model.setReplacement("y");
    await model.replaceAll();
    expect(model.status).toEqual([{ key: "ui.replaceLimit" }]);
    expect(bench.replaced).toEqual([]);
    await model.search();
    expect(model.matches).toHaveLength(2000);
    expect(model.status).toEqual([{ key: "ui.matchCount", values: { count: 2000 } }, { key: "ui.matchLimit" }]);
  });

  it("keeps its own replacement's count while the writer's typing clears it", async () => {
    const { bench, model } = modelOver("one two one");
    model.setPattern("one");
    model.setReplacement("1");
    await model.replaceAll();
    expect(bench.text).toBe("1 two 1");
    expect(model.status).toEqual([{ key: "ui.replacedCount", values: { count: 2 } }]);
    bench.type({ from: 0, to: 0, insert: "x" });
    expect(model.status).toEqual([]);
  });

  it("searches again as an option is turned on, so the count shows without a key", async () => {
    const { bench, model } = modelOver("w1 w2 w3");
    model.setPattern("w");
    await model.toggle("regex");
    expect(model.options.regex).toBe(true);
    expect(model.shown).toBe(true);
    expect(model.matches).toHaveLength(3);
    expect(bench.revealed.at(-1)?.current).toBe(0);
    model.setPattern("");
    await model.toggle("caseSensitive");
    expect(model.shown).toBe(false);
  });

  it("says how many matches when there are none", async () => {
    const { model } = modelOver("nothing here");
    model.setPattern("absent");
    await model.search();
    expect(model.status).toEqual([{ key: "ui.matchCount", values: { count: 0 } }]);
  });
});

describe("the writing view's text", () => {
  it("stands an image between two words as one object character at view positions", async () => {
    const ctx = await testContext();
    const markdown = "# Title\n\nfoo![pic](a.png)bar  \nnext\n\n> quoted *word*\n";
    const doc = ctx.toDoc(ctx.transform(ctx.parse(markdown), markdown))!;
    const segments = textSegments(doc);
    expect(segments.map((s) => s.text)).toEqual(["Title", "foo\uFFFCbar\nnext", "quoted word"]);
    for (const segment of segments) {
      // Every segment's offsets are positions of the view.
      expect(doc.textBetween(segment.from, segment.from + 3)).toBe(segment.text.slice(0, 3));
    }
    const image = segments[1].from + 3;
    expect(doc.nodeAt(image)?.type.name).toBe("image");
    expect(doc.textBetween(segments[1].from + 4, segments[1].from + 7)).toBe("bar");
  });
});
