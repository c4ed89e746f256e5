/**
 * The source view: a document's Markdown (or a plain-text document's text) in
 * the code editor, with colouring, line numbers, wrapping with hanging
 * indents, right-to-left lines, column and word selection, Markdown keys,
 * Ctrl-click link following and a context menu. Four slots (`wrapping`,
 * `language`, `accessibility`, `editing`) change in place, so the caret, the
 * scroll position and the undo history survive every reconfiguration.
 *
 * The document session plugs in through `onChanges` (every local change, in
 * UTF-16 offsets of the text before it) and `applyRemote` (edits made
 * elsewhere: the writing view, a reload from disk).
 */
import {
  Compartment, EditorSelection, EditorState, Prec, StateEffect, type Annotation, type ChangeSet, type Extension, type Transaction,
} from "@codemirror/state";
import {
  EditorView, drawSelection, highlightActiveLine, highlightActiveLineGutter, keymap, lineNumbers,
} from "@codemirror/view";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { acceleratorMatches } from "../commands/accelerator";
import { releaseToCommands } from "../commands/release";
import { chosenWindowKeys } from "../commands/shortcuts";
import { composing } from "../services/keyboard";
import { t } from "../i18n/translate";
import type { MenuItem } from "../components/ContextMenu";
import { diskReload, editFromElsewhere, editSource, type EditSource } from "../session/annotations";
import { colourAllowed, colouringFor } from "./colouring";
import { lineDirection } from "./direction";
import { followLink, sourceLinkAt, watchLinkModifier, type LinkFailure } from "./links";
import { longLineCount } from "./longLines";
import { passedThrough } from "./markdownKeys";
import { restoringFirst, sourceMenu, systemMenus } from "./menus";
import { readOnlyGuard } from "./readOnly";
import { refusedLine } from "./refusedLine";
import { sourceMatches } from "./find/sourceSearch";
import { columnSelection, gutterMouseDown, wordMouseSelection } from "./selectionGestures";
import { selectedText } from "./sourceFormat";
import { sourceTheme, typewriterPadding } from "./theme";
import { caretBlinkTimeout } from "./caretBlink";
import { caretLine } from "./caretLine";
import { OverlayScrollbar } from "../components/scrollbar";
import { installTypewriter } from "./typewriter";
import { wrappingOff, wrappingOn } from "./wrapping";

/** One change of a simultaneous edit, in UTF-16 offsets of the text before the edit. */
export interface SourceChange {
  from: number;
  to: number;
  insert: string;
}

/** Wait before a line crossing the long-line limit changes the view, so an undo right after a long paste costs nothing. */
export const LONG_LINE_SETTLE = 300;

/** What the source view is built from and whom it tells. */
export interface SourceViewOptions {
  parent: HTMLElement;
  /** The text to load; ignored when `state` is given. */
  text?: string;
  /** A state kept from an earlier mount, with its undo history and parse. */
  state?: EditorState;
  anchor?: number;
  head?: number;
  kind: "markdown" | "text";
  /** The file name, which names a plain-text document's language. */
  name: string;
  /** The document's path, or null when never saved (relative links need it). */
  path: string | null;
  bytes: number;
  readOnly: boolean;
  wrap: boolean;
  lang: string;
  typewriter?: boolean;
  /** The scroll position to restore (the session's `location.sourceScroll`). */
  scrollTop?: number;
  /** Where a paged segment begins in the whole document, from 1. */
  startLine?: number;
  mac: boolean;
  /** Every local change, and which editor it came from; `set` is the same change as one change set. */
  onChanges(changes: SourceChange[], source: EditSource, set: ChangeSet): void;
  /** Runs a format command bound to the press; true when one ran (the view then does nothing more with it). */
  formatKey?(event: KeyboardEvent, view: EditorView): boolean;
  /** Whether the text has lines over the limit, told after the text rests. */
  onLongLines?(long: boolean): void;
  /** The selection's total length, with its words' text computed only on demand. */
  onSelection?(length: number, text: () => string): void;
  onFocus?(): void;
  onScroll?(ratio: number, topLine: number): void;
  onOpenDocument?(path: string, anchor?: string): void;
  onError?(failure: LinkFailure | unknown): void;
  onFind?(): void;
  /** Draws the page's own menu at the pointer. */
  showMenu?(groups: MenuItem[][], at: { x: number; y: number }): void;
  /** Goes to a heading of this document; false when there is none. */
  revealAnchor?(anchor: string): boolean;
  openExternal?(url: string): Promise<unknown>;
  writeText?(text: string): Promise<void>;
  paste?(content: HTMLElement): Promise<void>;
  plainText?(markdown: string): string;
}

/** A mounted source view. */
export interface SourceView {
  readonly view: EditorView;
  /** Whether the view treats the text as having long lines (no wrapping, no colours). */
  readonly longLines: boolean;
  /** Applies edits made elsewhere: a reload from disk is not handed back through `onChanges`; other edits are, with their source. */
  applyRemote(changes: SourceChange[], options?: { source?: EditSource; reload?: boolean }): void;
  setReadOnly(on: boolean): void;
  setWrap(on: boolean): void;
  setTypewriter(on: boolean): void;
  /** Translates the label and sets the language attribute again. */
  setLang(lang: string): void;
  destroy(): void;
}

/** The changes of a change set as a list of `SourceChange`s. */
export function changeList(changes: ChangeSet): SourceChange[] {
  const list: SourceChange[] = [];
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    list.push({ from: fromA, to: toA, insert: inserted.toString() });
  });
  return list;
}

/**
 * The changes of an update's transactions that the session has not seen:
 * everything but its own reloads from disk. The session takes a reload's text
 * as its own, so what came before a reload in the same update is what the
 * reload replaced, and what came after is composed on top of the reloaded
 * text (CodeMirror builds each transaction on the state the one before left).
 * The source is that of the first transaction kept.
 */
export function localChanges(transactions: readonly Transaction[]): { changes: ChangeSet; source: EditSource } | null {
  let changes: ChangeSet | null = null;
  let source: EditSource = "source";
  for (const tr of transactions) {
    if (tr.annotation(diskReload)) {
      changes = null;
      continue;
    }
    if (!tr.docChanged) continue;
    if (!changes) source = tr.annotation(editSource) ?? "source";
    changes = changes ? changes.compose(tr.changes) : tr.changes;
  }
  return changes ? { changes, source } : null;
}

const clamp = (n: number | undefined, max: number) => Math.min(Math.max(n ?? 0, 0), max);

/** Builds a source view into `options.parent`. */
export function createSourceView(options: SourceViewOptions): SourceView {
  const wrapping = new Compartment();
  const language = new Compartment();
  const accessibility = new Compartment();
  const editing = new Compartment();
  const typewriterSlot = new Compartment();
  const startLine = options.startLine ?? 1;
  let readOnly = options.readOnly;
  let wrap = options.wrap;
  let lang = options.lang;
  let settle: ReturnType<typeof setTimeout> | undefined;
  let destroyed = false;
  let view!: EditorView;

  const keyHandler = Prec.highest(
    EditorView.domEventHandlers({
      keydown(event, v) {
        if (chosenWindowKeys().some((key) => acceleratorMatches(key, event, options.mac))) {
          releaseToCommands(event);
          return true;
        }
        if (!v.composing && !composing(event) && options.formatKey?.(event, v)) return true;
        const main = v.state.selection.main;
        if (!main.empty || v.composing || composing(event)) return false;
        const line = v.state.doc.lineAt(main.head);
        const mark = passedThrough(event, line.text.slice(0, main.head - line.from));
        if (mark === null) return false;
        event.preventDefault();
        v.dispatch(v.state.replaceSelection(mark), { userEvent: "input.type", scrollIntoView: true });
        return true;
      },
    }),
  );

  const pointer = EditorView.domEventHandlers({
    mousedown(event, v) {
      const follow = options.mac ? event.metaKey : event.ctrlKey;
      if (event.button !== 0 || !follow) return false;
      const pos = v.posAtCoords({ x: event.clientX, y: event.clientY });
      if (pos === null) return false;
      const line = v.state.doc.lineAt(pos);
      const href = sourceLinkAt(line.text, pos - line.from);
      if (href === null) return false;
      event.preventDefault();
      followLink(href, options.path, {
        openDocument: (path, anchor) => options.onOpenDocument?.(path, anchor),
        report: (failure) => options.onError?.(failure),
        reveal: (anchor) => options.revealAnchor?.(anchor) ?? false,
        openExternal: (url) => options.openExternal?.(url) ?? Promise.resolve(),
      });
      return true;
    },
    focus() {
      options.onFocus?.();
    },
    scroll(_event, v) {
      const scroller = v.scrollDOM;
      const top = scroller.scrollTop;
      const ratio = top / Math.max(1, scroller.scrollHeight - scroller.clientHeight);
      const line = v.state.doc.lineAt(v.lineBlockAtHeight(top).from).number;
      options.onScroll?.(ratio, line + startLine - 1);
    },
    contextmenu(event, v) {
      event.preventDefault();
      if (v.composing) return true;
      openMenu(v, event);
      return true;
    },
  });

  const listener = EditorView.updateListener.of((update) => {
    if (update.selectionSet || update.docChanged) {
      const state = update.state;
      const length = state.selection.ranges.reduce((sum, r) => sum + (r.to - r.from), 0);
      options.onSelection?.(length, () => state.selection.ranges.map((r) => state.sliceDoc(r.from, r.to)).join("\n"));
    }
    if (!update.docChanged) return;
    if (settle !== undefined) clearTimeout(settle);
    settle = undefined;
    if (update.state.field(longLineCount) > 0 !== handle.longLines) {
      settle = setTimeout(() => {
        settle = undefined;
        if (destroyed) return;
        const long = view.state.field(longLineCount) > 0;
        if (long !== handle.longLines) setLongLines(long);
      }, LONG_LINE_SETTLE);
    }
    const local = localChanges(update.transactions);
    if (local) options.onChanges(changeList(local.changes), local.source, local.changes);
  });

  const extensions: Extension[] = [
    lineNumbers({
      formatNumber: (n) => String(n + startLine - 1),
      domEventHandlers: { mousedown: (v, block, event) => gutterMouseDown(v, block, event as MouseEvent) },
    }),
    history(),
    drawSelection(),
    caretLine,
    caretBlinkTimeout,
    columnSelection,
    EditorView.mouseSelectionStyle.of(wordMouseSelection),
    highlightActiveLine(),
    highlightActiveLineGutter(),
    keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
    keyHandler,
    longLineCount,
    refusedLine,
    sourceMatches,
    lineDirection,
    language.of([]),
    wrapping.of([]),
    accessibility.of([]),
    editing.of([]),
    typewriterSlot.of(options.typewriter ? typewriterPadding : []),
    listener,
    pointer,
    sourceTheme,
  ];

  const accessibilityValue = () => [
    // The text is its scroller's stop for the keyboard, editable or read-only alike.
    EditorView.contentAttributes.of({ "aria-label": t("ui.sourceEditor"), spellcheck: "false", dir: "ltr", tabindex: "0" }),
    EditorView.editorAttributes.of({ lang }),
  ];
  const colourInput = () => ({ bytes: options.bytes, kind: options.kind, name: options.name, longLines: handle.longLines });
  const wrappingValue = () => (wrap && !handle.longLines ? wrappingOn : wrappingOff);
  const handle = { longLines: false };

  // A kept state is given this view's configuration; fields both share (the
  // undo history, the parse of a shared colouring value) carry over.
  const text = options.text ?? "";
  const bare = options.state
    ? options.state.update({ effects: StateEffect.reconfigure.of(extensions) }).state
    : EditorState.create({
        doc: text,
        selection: EditorSelection.single(clamp(options.anchor, text.length), clamp(options.head ?? options.anchor, text.length)),
        extensions,
      });
  handle.longLines = bare.field(longLineCount) > 0;
  const colouring = colouringFor(colourInput());
  const state = bare.update({
    effects: [
      accessibility.reconfigure(accessibilityValue()),
      editing.reconfigure(readOnly ? readOnlyGuard : []),
      wrapping.reconfigure(wrappingValue()),
      language.reconfigure(colouring.now),
    ],
  }).state;
  view = new EditorView({ state, parent: options.parent });
  // The text scrolls under the program's own bar: the web view's native bar, once the
  // pointer has been over it, keeps the view drawing frames for as long as it stays.
  const bars = new OverlayScrollbar(view.scrollDOM, () => view.dom);
  colouring.later?.then((value) => {
    if (value && !destroyed && colourAllowed(colourInput())) view.dispatch({ effects: language.reconfigure(value) });
  });

  const stopLinkWatch = watchLinkModifier(view.dom, options.mac);
  let typewriter = options.typewriter === true;
  let stopTypewriter = typewriter ? installTypewriter(view.scrollDOM) : () => {};
  if (options.scrollTop) view.scrollDOM.scrollTop = options.scrollTop;
  options.onScroll?.(0, startLine);
  // The text as opened may already hold very long lines: the status bar is told from the start.
  options.onLongLines?.(handle.longLines);

  function setLongLines(long: boolean) {
    handle.longLines = long;
    view.dispatch({
      effects: [wrapping.reconfigure(wrappingValue()), language.reconfigure(colouringFor(colourInput()).now)],
    });
    options.onLongLines?.(long);
  }

  function openMenu(v: EditorView, event: MouseEvent) {
    const before = v.state.selection;
    const doc = v.state.doc;
    const pos = v.posAtCoords({ x: event.clientX, y: event.clientY }) ?? doc.length;
    const inside = before.ranges.some((r) => !r.empty && pos >= r.from && pos <= r.to);
    v.dispatch({ selection: inside ? before : EditorSelection.cursor(pos), userEvent: "select.pointer" });
    v.focus();
    const opened = v.state.selection;
    const restore = () => {
      if (v.state.doc === doc && !v.state.selection.eq(opened)) v.dispatch({ selection: opened });
      v.focus();
    };
    const report = (error: unknown) => options.onError?.(error);
    const write = (text: string) => (options.writeText ?? ((s: string) => navigator.clipboard.writeText(s)))(text);
    const groups = sourceMenu(
      {
        cut() {
          const text = selectedText(v.state);
          const at = v.state.doc;
          write(text).then(() => {
            if (v.state.doc === at) v.dispatch(v.state.replaceSelection(""), { userEvent: "delete.cut" });
          }, report);
        },
        copy() {
          write(selectedText(v.state)).catch(report);
        },
        copyAsText() {
          const text = selectedText(v.state);
          write(options.plainText ? options.plainText(text) : text).catch(report);
        },
        paste() {
          (options.paste ?? (() => Promise.resolve()))(v.contentDOM).catch(report);
        },
        selectAll() {
          v.dispatch({ selection: EditorSelection.single(0, v.state.doc.length) });
        },
        find() {
          options.onFind?.();
        },
      },
      opened.ranges.every((r) => r.empty),
      systemMenus(),
    );
    options.showMenu?.(restoringFirst(groups, restore), { x: event.clientX, y: event.clientY });
  }

  return {
    view,
    get longLines() {
      return handle.longLines;
    },
    applyRemote(changes, remote = {}) {
      const annotations: Annotation<unknown>[] = [editSource.of(remote.source ?? "writing")];
      if (remote.reload) annotations.push(diskReload.of(true));
      view.dispatch(editFromElsewhere(view.state, changes, annotations));
    },
    setReadOnly(on) {
      if (on === readOnly) return;
      readOnly = on;
      view.dispatch({ effects: editing.reconfigure(on ? readOnlyGuard : []) });
    },
    setWrap(on) {
      if (on === wrap) return;
      wrap = on;
      view.dispatch({ effects: wrapping.reconfigure(wrappingValue()) });
    },
    setTypewriter(on) {
      if (on === typewriter) return;
      typewriter = on;
      stopTypewriter();
      stopTypewriter = on ? installTypewriter(view.scrollDOM) : () => {};
      view.dispatch({ effects: typewriterSlot.reconfigure(on ? typewriterPadding : []) });
    },
    setLang(next) {
      lang = next;
      view.dispatch({ effects: accessibility.reconfigure(accessibilityValue()) });
    },
    destroy() {
      destroyed = true;
      if (settle !== undefined) clearTimeout(settle);
      stopLinkWatch();
      stopTypewriter();
      bars.destroy();
      view.destroy();
    },
  };
}
