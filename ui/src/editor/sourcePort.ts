/**
 * The source view's side of the session's editor port: what the document
 * session asks of an editor, done in the CodeMirror view.
 */
import type { EditorView } from "@codemirror/view";
import { diskTextReload, editFromElsewhere, editSource } from "../session/annotations";
import { flatText } from "../session/flatText";
import type { SourcePort } from "../session/editorPort";
import { landInSource, revealSourceAnchor, rewriteSourceLine, selectSourceLine } from "./landing";

declare module "../session/editorPort" {
  interface SourcePortExtras {
    /** The CodeMirror view behind the port, for the source view's own side (its scroll position). */
    readonly view: EditorView;
    /** Puts `text` in place of the selection as one change and scrolls it into view. */
    replaceSelection(text: string): void;
    /** Replaces line `line` (1-based) by what `edit` makes of it, selected and scrolled into view; false when nothing changed. */
    rewriteLine(line: number, edit: (text: string) => string | null): boolean;
  }
}

/** The port a mounted source view hands its session. */
export function sourcePort(view: EditorView): SourcePort {
  return {
    view,
    length: () => view.state.doc.length,
    caret: () => view.state.selection.main.head,
    lineStart(line) {
      const doc = view.state.doc;
      return doc.line(Math.min(Math.max(line, 1), doc.lines)).from;
    },
    land: (at) => landInSource(view, at),
    selectLine: (line) => selectSourceLine(view, line),
    revealAnchor: (anchor) => revealSourceAnchor(view, anchor),
    replaceText: (text) => view.dispatch(diskTextReload(view.state, text)),
    text: () => flatText(view.state.doc),
    slice: (from, to) => view.state.doc.sliceString(from, to),
    apply: (changes, source) => view.dispatch(editFromElsewhere(view.state, changes, [editSource.of(source)])),
    focus: () => {
      view.focus();
      return view.hasFocus;
    },
    replaceSelection: (text) => view.dispatch({ ...view.state.replaceSelection(text), scrollIntoView: true, userEvent: "input" }),
    rewriteLine: (line, edit) => rewriteSourceLine(view, line, edit),
  };
}
