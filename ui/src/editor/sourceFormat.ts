/**
 * The format commands that work on the Markdown text itself, for the source
 * view: marks wrap or unwrap the selection, block styles rewrite the prefixes
 * of the selected lines. Each action is one undoable change.
 */
import { EditorSelection, type ChangeSpec, type EditorState, type Line, type TransactionSpec } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { redo, redoDepth, undo, undoDepth } from "@codemirror/commands";
import type { Command } from "../commands/command";
import { buildFormatCatalog, entryCommand } from "../commands/formatCatalog";
import { withShortcuts } from "../commands/shortcuts";

/** The marker each inline format writes on both sides of the text. */
export const INLINE_MARKS: Readonly<Record<string, string>> = {
  "format.strong": "**",
  "format.emphasis": "*",
  "format.strike_through": "~~",
  "format.highlight": "==",
  "format.inlineCode": "`",
};

const HEADING = /^(#{1,6})[ \t]+/;
const QUOTE = /^>[ \t]?/;
const BULLET = /^[-*+][ \t]+(?!\[[ xX]\])/;
const ORDERED = /^\d{1,9}[.)][ \t]+/;
const TASK = /^[-*+][ \t]+\[[ xX]\][ \t]+/;
const FENCE = /^(`{3,}|~{3,})/;

// The lines the main selection touches.
function selectedLines(state: EditorState): Line[] {
  const { from, to } = state.selection.main;
  const lines: Line[] = [];
  const last = state.doc.lineAt(to).number;
  for (let n = state.doc.lineAt(from).number; n <= last; n++) lines.push(state.doc.line(n));
  return lines;
}

/** Whether the main selection is enclosed by `mark` (outside it, or as its own first and last characters). */
export function markActive(state: EditorState, mark: string): boolean {
  const { from, to } = state.selection.main;
  const n = mark.length;
  const around = state.sliceDoc(Math.max(0, from - n), from) === mark && state.sliceDoc(to, to + n) === mark;
  if (around) return !(mark === "*" && state.sliceDoc(from - 2, from) === "**" && state.sliceDoc(to, to + 2) === "**" && state.sliceDoc(from - 3, from) !== "***");
  const inner = state.sliceDoc(from, to);
  return inner.length >= 2 * n && inner.startsWith(mark) && inner.endsWith(mark) && !(mark === "*" && inner.startsWith("**") && !inner.startsWith("***"));
}

/** Wraps the main selection in `mark`, or removes it when the selection is already enclosed. */
export function toggleMark(state: EditorState, mark: string): TransactionSpec {
  const { from, to } = state.selection.main;
  const n = mark.length;
  if (markActive(state, mark)) {
    const around = state.sliceDoc(Math.max(0, from - n), from) === mark && state.sliceDoc(to, to + n) === mark;
    if (around) {
      return {
        changes: [{ from: from - n, to: from }, { from: to, to: to + n }],
        selection: EditorSelection.range(from - n, to - n),
        userEvent: "input.format",
      };
    }
    return {
      changes: [{ from, to: from + n }, { from: to - n, to }],
      selection: EditorSelection.range(from, to - 2 * n),
      userEvent: "input.format",
    };
  }
  return {
    changes: [{ from, insert: mark }, { from: to, insert: mark }],
    selection: EditorSelection.range(from + n, to + n),
    userEvent: "input.format",
  };
}

// The line without its heading or list prefix.
function stripBlock(text: string): string {
  return text.replace(HEADING, "").replace(TASK, "").replace(BULLET, "").replace(ORDERED, "");
}

/** The heading level of every selected line when they share one, 0 when none is a heading, -1 when mixed. */
export function headingLevel(state: EditorState): number {
  const levels = new Set(selectedLines(state).map((line) => HEADING.exec(line.text)?.[1].length ?? 0));
  return levels.size === 1 ? [...levels][0] : -1;
}

// Rewrites the opening of every selected line: `rewrite` gives how many code
// units of the line's start to replace and with what. Only the prefixes
// change, so the caret keeps its place in the text.
function rewriteLines(state: EditorState, rewrite: (text: string, index: number) => [number, string]): TransactionSpec {
  const changes: ChangeSpec[] = [];
  selectedLines(state).forEach((line, index) => {
    const [length, prefix] = rewrite(line.text, index);
    if (length > 0 || prefix) changes.push({ from: line.from, to: line.from + length, insert: prefix });
  });
  const set = state.changes(changes);
  const selection = EditorSelection.create(
    state.selection.ranges.map((r) =>
      r.empty ? EditorSelection.cursor(set.mapPos(r.head, 1)) : EditorSelection.range(set.mapPos(r.anchor, r.anchor <= r.head ? -1 : 1), set.mapPos(r.head, r.anchor <= r.head ? 1 : -1)),
    ),
    state.selection.mainIndex,
  );
  return { changes: set, selection, userEvent: "input.format" };
}

const prefixOf = (pattern: RegExp, text: string) => pattern.exec(text)?.[0].length ?? 0;

/** Sets every selected line to a heading of `level`, or to a paragraph for 0. */
export function setHeading(state: EditorState, level: number): TransactionSpec {
  return rewriteLines(state, (text) => [prefixOf(HEADING, text), level === 0 ? "" : `${"#".repeat(level)} `]);
}

function linePrefixActive(state: EditorState, pattern: RegExp): boolean {
  return selectedLines(state).every((line) => pattern.test(line.text));
}

/** Toggles the quote mark at the start of every selected line. */
export function toggleQuote(state: EditorState): TransactionSpec {
  const on = linePrefixActive(state, QUOTE);
  return rewriteLines(state, (text) => (on ? [prefixOf(QUOTE, text), ""] : [0, "> "]));
}

/** Toggles a list of the kind on the selected lines; items of another list kind are converted. */
export function toggleList(state: EditorState, kind: "bullet" | "ordered" | "task"): TransactionSpec {
  const pattern = kind === "bullet" ? BULLET : kind === "ordered" ? ORDERED : TASK;
  const on = linePrefixActive(state, pattern);
  return rewriteLines(state, (text, index) => {
    const old = text.length - stripBlock(text).length;
    if (on) return [old, ""];
    return [old, kind === "bullet" ? "- " : kind === "ordered" ? `${index + 1}. ` : "- [ ] "];
  });
}

/** Whether the selected lines are enclosed by a fence on the line above and below, or are fences themselves. */
export function inCodeBlock(state: EditorState): boolean {
  const lines = selectedLines(state);
  const first = lines[0];
  const last = lines[lines.length - 1];
  if (lines.length >= 2 && FENCE.test(first.text) && FENCE.test(last.text)) return true;
  if (first.number === 1 || last.number === state.doc.lines) return false;
  return FENCE.test(state.doc.line(first.number - 1).text) && FENCE.test(state.doc.line(last.number + 1).text);
}

/** Turns the selected lines into a fenced code block, or back into paragraphs when they are one. */
export function toggleCodeBlock(state: EditorState): TransactionSpec {
  const lines = selectedLines(state);
  const first = lines[0];
  const last = lines[lines.length - 1];
  const doc = state.doc;
  if (inCodeBlock(state)) {
    if (lines.length >= 2 && FENCE.test(first.text) && FENCE.test(last.text)) {
      const inner = doc.sliceString(Math.min(first.to + 1, last.from), Math.max(first.to + 1, last.from - 1));
      return { changes: { from: first.from, to: last.to, insert: inner }, userEvent: "input.format" };
    }
    const above = doc.line(first.number - 1);
    const below = doc.line(last.number + 1);
    return {
      changes: [{ from: above.from, to: first.from }, { from: last.to, to: below.to }],
      userEvent: "input.format",
    };
  }
  const body = doc.sliceString(first.from, last.to);
  const insert = "```\n" + body + "\n```";
  return {
    changes: { from: first.from, to: last.to, insert },
    selection: EditorSelection.cursor(first.from + 4 + body.length),
    userEvent: "input.format",
  };
}

/** Replaces the selection with a horizontal rule on a line of its own. */
export function insertRule(state: EditorState): TransactionSpec {
  const { from, to } = state.selection.main;
  const before = from === 0 || state.sliceDoc(from - 1, from) === "\n" ? "" : "\n";
  const after = to === state.doc.length || state.sliceDoc(to, to + 1) === "\n" ? "" : "\n";
  const insert = `${before}\n---\n${after}`;
  return { changes: { from, to, insert }, selection: EditorSelection.cursor(from + insert.length), userEvent: "input.format" };
}

/** The selected text: the non-empty ranges joined by the state's line break. */
export function selectedText(state: EditorState): string {
  return state.selection.ranges.filter((r) => !r.empty).map((r) => state.sliceDoc(r.from, r.to)).join(state.lineBreak);
}

/** What the source view's format commands need from their surroundings. */
export interface SourceFormatContext {
  language: string;
  mac: boolean;
  readOnly: boolean;
  /** Writes text to the clipboard. */
  writeText(text: string): Promise<void>;
  /** Turns Markdown into its words, the way the writing view reads it; as is when absent. */
  plainText?(markdown: string): string;
  report(error: unknown): void;
}

/**
 * The format commands with their state and action over the source view's
 * text: inline marks, block styles, quote, lists, code block, rule, history
 * and copy as plain text. The list follows the writer's shortcuts; a
 * read-only document keeps only the commands that read.
 */
export function buildSourceFormatCommands(view: EditorView, context: SourceFormatContext): Command[] {
  const state = view.state;
  const apply = (spec: (s: EditorState) => TransactionSpec) => () => {
    view.dispatch({ ...spec(view.state), scrollIntoView: true });
    view.focus();
  };
  const level = headingLevel(state);
  const nothingSelected = state.selection.ranges.every((r) => r.empty);
  const commands: Command[] = [];
  for (const entry of buildFormatCatalog(context.language, context.mac)) {
    const id = entry.id;
    let command: Command | null = null;
    const make = (run: () => void, extra: Partial<Command> = {}) => ({ ...entryCommand(entry, run), ...extra });
    if (id in INLINE_MARKS) {
      command = make(apply((s) => toggleMark(s, INLINE_MARKS[id])), { active: markActive(state, INLINE_MARKS[id]) });
    } else if (id === "format.undo") {
      command = make(() => undo(view), { disabled: undoDepth(state) === 0 });
    } else if (id === "format.redo") {
      command = make(() => redo(view), { disabled: redoDepth(state) === 0 });
    } else if (id === "format.paragraph") {
      command = make(apply((s) => setHeading(s, 0)), { active: level === 0 });
    } else if (id.startsWith("format.heading.")) {
      const n = Number(id.slice("format.heading.".length));
      command = make(apply((s) => setHeading(s, n)), { active: level === n });
    } else if (id === "format.blockquote") {
      command = make(apply(toggleQuote), { active: linePrefixActive(state, QUOTE) });
    } else if (id === "format.bullet_list") {
      command = make(apply((s) => toggleList(s, "bullet")), { active: linePrefixActive(state, BULLET) });
    } else if (id === "format.ordered_list") {
      command = make(apply((s) => toggleList(s, "ordered")), { active: linePrefixActive(state, ORDERED) });
    } else if (id === "format.task") {
      command = make(apply((s) => toggleList(s, "task")), { active: linePrefixActive(state, TASK) });
    } else if (id === "format.code_block") {
      command = make(apply(toggleCodeBlock), { active: inCodeBlock(state) });
    } else if (id === "format.hr") {
      command = make(apply(insertRule));
    } else if (id === "format.copyAs.text") {
      command = make(() => {
        const text = selectedText(view.state);
        if (!text) return;
        const words = context.plainText ? context.plainText(text) : text;
        context.writeText(words).catch(context.report);
      }, { disabled: nothingSelected });
    }
    if (!command) continue;
    if (context.readOnly && !id.startsWith("format.copyAs.")) command.disabled = true;
    commands.push(command);
  }
  return withShortcuts(commands);
}
