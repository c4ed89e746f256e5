import { describe, expect, it } from "vitest";
import { editorViewCtx } from "@milkdown/kit/core";
import { undo } from "@milkdown/kit/prose/history";
import { buildEditor, markdownContext } from "../rich/context";
import { searchKey, textSegments, writingSearch, type WritingHost } from "./writingSearch";

async function writingView(markdown: string): Promise<WritingHost> {
  const root = document.createElement("div");
  document.body.append(root);
  const editor = await buildEditor({ root });
  const view = editor.action((ctx) => ctx.get(editorViewCtx));
  const ctx = editor.action(markdownContext);
  const doc = ctx.toDoc(ctx.transform(ctx.parse(markdown), markdown))!;
  view.dispatch(view.state.tr.replaceWith(0, view.state.doc.content.size, doc.content).setMeta("addToHistory", false));
  return {
    view,
    get doc() {
      return view.state.doc;
    },
    isComposing: () => false,
    dispatch: (tr) => view.dispatch(tr),
  };
}

describe("the writing view's search target", () => {
  it("makes each replacement one undo step, at positions of the view", async () => {
    const host = await writingView("cat and cat\n\nthe cat\n");
    const target = writingSearch(host, { info: { id: "d", revision: 0, chars: 0, paged: false } });
    const segments = textSegments(host.doc);
    const at = (segment: number, offset: number) => segments[segment].from + offset;
    expect(await target.replace([{ from: at(0, 8), to: at(0, 11), insert: "dog" }, { from: at(1, 4), to: at(1, 7), insert: "dog" }])).toBe(true);
    expect(textSegments(host.doc).map((s) => s.text)).toEqual(["cat and dog", "the dog"]);
    expect(await target.replace([{ from: at(0, 0), to: at(0, 3), insert: "" }])).toBe(true);
    expect(textSegments(host.doc).map((s) => s.text)).toEqual([" and dog", "the dog"]);
    undo(host.view.state, host.view.dispatch);
    expect(textSegments(host.doc).map((s) => s.text)).toEqual(["cat and dog", "the dog"]);
    undo(host.view.state, host.view.dispatch);
    expect(textSegments(host.doc).map((s) => s.text)).toEqual(["cat and cat", "the cat"]);
  });

  it("marks the matches, the current one apart, and takes the marks down", async () => {
    const host = await writingView("one two one\n");
    const target = writingSearch(host, { info: { id: "d", revision: 0, chars: 0, paged: false } });
    const from = textSegments(host.doc)[0].from;
    await target.reveal({ matches: [{ from, to: from + 3 }, { from: from + 8, to: from + 11 }], current: 1 }, () => 0);
    expect(host.view.state.selection.from).toBe(from + 8);
    const marks = searchKey.getState(host.view.state)!.find();
    expect(marks.map((m) => [m.from, m.to, (m as unknown as { type: { attrs: { class: string } } }).type.attrs.class])).toEqual([
      [from, from + 3, "search-match"],
      [from + 8, from + 11, "search-match search-match-current"],
    ]);
    expect(target.selection().text).toBe("one");
    target.clear();
    await Promise.resolve();
    await Promise.resolve();
    expect(searchKey.getState(host.view.state)!.find()).toEqual([]);
  });
});
