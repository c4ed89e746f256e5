import { afterEach, describe, expect, it } from "vitest";
import { redrawCaret } from "./caret";

afterEach(() => {
  document.body.innerHTML = "";
});

const twoFrames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0))));

describe("placing the caret anew", () => {
  it("takes the caret away and puts it back where it was, in editable text and in text fields", async () => {
    document.body.innerHTML = `<div contenteditable="true"><p>one two</p></div><textarea>abc</textarea>`;
    const text = document.querySelector("p")!.firstChild!;
    (document.querySelector("[contenteditable]") as HTMLElement).focus();
    const selection = document.getSelection()!;
    selection.collapse(text, 4);
    redrawCaret();
    expect(selection.rangeCount).toBe(0);
    await twoFrames();
    expect([selection.anchorNode, selection.anchorOffset, selection.isCollapsed]).toEqual([text, 4, true]);

    const area = document.querySelector("textarea")!;
    area.focus();
    area.setSelectionRange(2, 2);
    redrawCaret();
    await twoFrames();
    expect([area.selectionStart, area.selectionEnd]).toEqual([2, 2]);
  });

  it("leaves a range, a caret moved meanwhile and a caret that is not drawn alone", async () => {
    document.body.innerHTML = `<textarea>abcdef</textarea><div contenteditable="true" style="caret-color: transparent">hidden</div><div contenteditable="true">moved</div>`;
    const area = document.querySelector("textarea")!;
    area.focus();
    area.setSelectionRange(1, 4);
    redrawCaret();
    await twoFrames();
    expect([area.selectionStart, area.selectionEnd]).toEqual([1, 4]);

    const [hidden, moved] = [...document.querySelectorAll<HTMLElement>("[contenteditable]")];
    hidden.focus();
    document.getSelection()!.collapse(hidden.firstChild!, 2);
    redrawCaret();
    expect(document.getSelection()!.rangeCount).toBe(1);

    moved.focus();
    const selection = document.getSelection()!;
    selection.collapse(moved.firstChild!, 1);
    redrawCaret();
    selection.collapse(moved.firstChild!, 3);
    await twoFrames();
    expect(selection.anchorOffset).toBe(3);
  });
});
