/**
 * A live writing view over a fake engine, for tests: a document opened in a
 * session, the controller mounted in the page, keys pressed and text typed
 * the way the editor receives them, and the Markdown the session holds after
 * the view's edits are committed. Each test file mocks the bridge with the
 * fake engine it passes in.
 */
import { EditorState as SourceState } from "@codemirror/state";
import { TextSelection } from "@milkdown/kit/prose/state";
import { vi } from "vitest";
import type { FakeEngine } from "../../../test/fakeEngine";
import { DocumentSession } from "../../session/documentSession";
import { WritingController, type ViewOptions } from "./controller";

const open: WritingController[] = [];

/** Opens `text` as a file in a writing view mounted in the page, once the whole of it is read (its first screen may come first) or refused. */
export async function openWriting(fake: FakeEngine, text: string, path = `/w/${open.length}.md`, options: ViewOptions = {}): Promise<WritingController> {
  fake.file(path, text);
  const session = new DocumentSession((await fake.request({ type: "open", path })) as never, "writing");
  session.state = SourceState.create({ doc: text });
  const controller = await WritingController.create(
    session,
    (error) => {
      throw error;
    },
    options,
  );
  session.projection = controller;
  document.body.append(controller.root);
  open.push(controller);
  await vi.waitFor(() => {
    if (!controller.view.editable && controller.reason === "") throw new Error("the whole text is still to be read");
  });
  return controller;
}

/** Destroys every view opened by `openWriting`. */
export function closeWriting(): void {
  for (const controller of open.splice(0)) {
    controller.destroy();
    controller.root.remove();
  }
}

/** A key pressed in the view, with modifiers; whether something took it. */
export function press(controller: WritingController, key: string, modifiers: { shift?: boolean; mod?: boolean; alt?: boolean } = {}): boolean {
  const event = new KeyboardEvent("keydown", { key, shiftKey: modifiers.shift, ctrlKey: modifiers.mod, altKey: modifiers.alt, bubbles: true, cancelable: true });
  controller.view.dom.dispatchEvent(event);
  return event.defaultPrevented;
}

/** Text typed at the selection one character at a time, through the input rules. */
export function typeText(controller: WritingController, text: string): void {
  const view = controller.view;
  for (const char of text) {
    const { from, to } = view.state.selection;
    const handled = view.someProp("handleTextInput", (f) => f(view, from, to, char, () => view.state.tr.insertText(char, from, to)));
    if (!handled) view.dispatch(view.state.tr.insertText(char, from, to));
  }
}

/** Puts the caret (or a selection) at document positions. */
export function select(controller: WritingController, anchor: number, head = anchor): void {
  const view = controller.view;
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, anchor, head)));
}

/** The position just after the first occurrence of `text` in the document's text, or -1. */
export function after(controller: WritingController, text: string): number {
  let found = -1;
  controller.view.state.doc.descendants((node, pos) => {
    if (found >= 0 || !node.isText) return found < 0;
    const at = node.text!.indexOf(text);
    if (at >= 0) found = pos + at + text.length;
    return false;
  });
  return found;
}

/** The session's Markdown once the view's edits are committed. */
export function markdown(controller: WritingController): string {
  controller.commit();
  return controller.session.text();
}
