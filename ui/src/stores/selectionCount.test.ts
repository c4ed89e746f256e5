import { afterEach, describe, expect, it, vi } from "vitest";
import { countWords, textFigures } from "../session/wordCount";
import { LAZY_SPAN, forgetSelection, reportSelection, reportSelectionSpan, selectionCountOf, selectionEditorActive } from "./selectionCount";

describe("the word rule for a selection", () => {
  it.each([
    ["Latin words and punctuation", "Hello, world — again!", { cjk: 0, other: 3 }],
    ["each CJK character", "中文字とかな한국", { cjk: 8, other: 0 }],
    ["CJK ends a Latin run", "abc中def", { cjk: 1, other: 2 }],
    ["runs without letters or numbers", "** -- 42 ##", { cjk: 0, other: 1 }],
    ["Markdown syntax as it stands", "**bold** [link](http://x)", { cjk: 0, other: 2 }],
    ["Thai words by their breaks", "สวัสดีครับ", { cjk: 0, other: 2 }],
  ])("%s", (_name, text, tally) => {
    expect(countWords(text)).toEqual(tally);
  });

  it("gives words, minutes, UTF-16 characters and lines", () => {
    expect(textFigures("one two\nthree 𝄞")).toEqual({ words: 3, minutes: 1, chars: 16, lines: 2 });
    expect(textFigures("")).toEqual({ words: 0, minutes: 0, chars: 0, lines: 1 });
  });
});

describe("selection counts", () => {
  afterEach(() => {
    forgetSelection("a", "source");
    forgetSelection("a", "writing");
    vi.useRealTimers();
  });

  it("shows the active editor's count for its own session only", () => {
    reportSelectionSpan("a", "source", 9, () => textFigures("two words"));
    reportSelection("a", "writing", { rows: 2, columns: 3 });
    expect(selectionCountOf("a")).toBe(0);
    selectionEditorActive("a", "source");
    expect(selectionCountOf("a")).toMatchObject({ words: 2 });
    expect(selectionCountOf("b")).toBe(0);
    selectionEditorActive("a", "writing");
    expect(selectionCountOf("a")).toEqual({ rows: 2, columns: 3 });
    reportSelectionSpan("a", "writing", 0, () => textFigures(""));
    expect(selectionCountOf("a")).toBe(0);
  });

  it("counts a long selection when the page is idle, reading measuring until then, and only the newest", () => {
    vi.useFakeTimers();
    selectionEditorActive("a", "source");
    const measure = vi.fn(() => textFigures("many words here"));
    reportSelectionSpan("a", "source", LAZY_SPAN + 1, measure);
    reportSelectionSpan("a", "source", LAZY_SPAN + 2, measure);
    expect(selectionCountOf("a")).toBe("measuring");
    expect(measure).not.toHaveBeenCalled();
    vi.advanceTimersByTime(600);
    expect(measure).toHaveBeenCalledTimes(1);
    expect(selectionCountOf("a")).toMatchObject({ words: 3 });
  });
});
