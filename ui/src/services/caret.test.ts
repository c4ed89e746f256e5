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
    document.body.innerHTML = `<textarea>abcdef</textarea><div contenteditable="true" style="caret-color: transparent">hidden</div><div contenteditable="true">moved</div><select><option>one</option></select>`;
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

    // A focused list is not editable text: the document's selection elsewhere stays.
    const list = document.querySelector("select")!;
    list.focus();
    redrawCaret();
    expect([document.activeElement, selection.rangeCount, selection.anchorOffset]).toEqual([list, 1, 3]);
  });

  it("puts the caret back before a key, a click or an input that comes within the two frames", async () => {
    document.body.innerHTML = `<input value="Import"><div contenteditable="true"><p>one two</p></div>`;
    const field = document.querySelector("input")!;
    for (const [type, make] of [
      ["keydown", () => new KeyboardEvent("keydown", { key: " ", bubbles: true })],
      ["beforeinput", () => new InputEvent("beforeinput", { data: " ", inputType: "insertText", bubbles: true })],
      ["pointerdown", () => new Event("pointerdown", { bubbles: true })],
    ] as const) {
      field.focus();
      field.setSelectionRange(6, 6);
      redrawCaret();
      let seen: number | null = null;
      field.addEventListener(type, () => (seen = field.selectionStart), { once: true });
      field.dispatchEvent(make());
      expect(seen, type).toBe(6);
    }

    const editable = document.querySelector<HTMLElement>("[contenteditable]")!;
    const text = editable.querySelector("p")!.firstChild!;
    editable.focus();
    const selection = document.getSelection()!;
    selection.collapse(text, 3);
    redrawCaret();
    expect(selection.rangeCount).toBe(0);
    editable.dispatchEvent(new KeyboardEvent("keydown", { key: "x", bubbles: true }));
    expect([selection.anchorNode, selection.anchorOffset]).toEqual([text, 3]);
    // Nothing is put back a second time once the frames have passed.
    selection.collapse(text, 7);
    await twoFrames();
    expect(selection.anchorOffset).toBe(7);
  });
});
