/**
 * The writing view's half of the tidy-up offered after pasting an
 * assistant's answer: the pasted range held for `ANSWER_NOTICE` while it
 * follows every edit, the offer published on the document session (tidy,
 * mark as the AI's, dismiss), and the tidy itself: each clean rule that
 * changes something one undo step of its own.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { closeHistory } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { DocumentSession } from "../../../session/documentSession";
import type { MarkdownContext } from "../markdownContext";
import { fragmentMarkdown } from "../copy/markdown";
import { MarkdownProjection } from "../projection";
import { isBlankParagraph } from "../schema";
import { CLEAN_RULES, type CleanRule } from "../../../document/cleanPaste";
import { withEmptyLines, type PastedAnswer } from "./controller";
import type { Follow } from "./plain";

/** How long the notice after an answer's paste offers to tidy and mark it. */
export const ANSWER_NOTICE = 8000;

/** A range of the document. */
export interface Range {
  from: number;
  to: number;
}

/** The top-level blocks overlapping `from`..`to`, empty paragraphs left out, from the first's start to the last's end; null for none. */
export function blockRange(doc: ProseNode, from: number, to: number): Range | null {
  let range: Range | null = null;
  doc.forEach((node, pos) => {
    const end = pos + node.nodeSize;
    if (pos >= to || end <= from || isBlankParagraph(node)) return;
    range = range ? { from: range.from, to: end } : { from: pos, to: end };
  });
  return range;
}

/** The level of the last heading, at any depth, that starts before `position`; 0 for none. */
export function headingAbove(doc: ProseNode, position: number): number {
  let level = 0;
  doc.nodesBetween(0, Math.min(position, doc.content.size), (node, pos) => {
    if (node.type.name === "heading" && pos < position) level = Number(node.attrs.level) || 0;
    return true;
  });
  return level;
}

/** The held range moved through transactions: text typed at either edge is not part of the answer. */
export function carryAnswer<T extends Range>(answer: T, transactions: readonly Transaction[]): T {
  let { from, to } = answer;
  for (const tr of transactions) {
    from = tr.mapping.map(from, 1);
    to = Math.max(from, tr.mapping.map(to, -1));
  }
  return { ...answer, from, to };
}

/** What tidying and marking need of the view they run in. */
export interface AnswerHost {
  readonly view: EditorView;
  readonly markdown: MarkdownContext;
  readonly session: DocumentSession;
  /** Whether the text can be changed now: not composing, not read only, not refused. */
  editable(): boolean;
  /** Writes the view's pending edits to the session now. */
  commit(): void;
  adopt(projection: MarkdownProjection): void;
  report(error: unknown): void;
  follow: Follow;
  /** Marks a range as the AI's on a transaction (with a time in Unix seconds, now when omitted), where the view keeps such marks. */
  markAi?: (tr: Transaction, from: number, to: number, at?: number) => void;
  /** The earliest time of the AI spans when every character of the range is inside one, else null. */
  aiTime?: (from: number, to: number) => number | null;
  /** Hands the view's marks to the session to be sent even without an edit. */
  sendAuthorship?: () => void;
}

/**
 * Runs the rules over the blocks a range touches, each rule's change one
 * undo step; answers the range as it now stands, or null when the range
 * holds no block. A result the writing view cannot hold stops the tidy
 * with the steps already taken kept, and raises the refusal.
 */
export function cleanBlocks(host: AnswerHost, from: number, to: number, rules: readonly CleanRule[] = CLEAN_RULES): Range | null {
  const view = host.view;
  let range = blockRange(view.state.doc, from, to);
  if (!range) return null;
  const above = headingAbove(view.state.doc, range.from);
  const time = host.aiTime?.(range.from, range.to) ?? null;
  let changed = false;
  try {
    for (const rule of rules) {
      const state: EditorState = view.state;
      const markdown = fragmentMarkdown(host.markdown, state.doc.slice(range.from, range.to).content);
      const result = rule.apply(markdown, { above });
      if (result === markdown) continue;
      const projection = new MarkdownProjection(result, host.markdown);
      const tr = closeHistory(state.tr).replaceWith(range.from, range.to, withEmptyLines(projection));
      range = { from: range.from, to: tr.mapping.map(range.to) };
      if (time !== null && range.to > range.from) host.markAi?.(tr, range.from, range.to, time);
      view.dispatch(tr.scrollIntoView());
      host.adopt(projection);
      changed = true;
    }
  } finally {
    if (changed) view.dispatch(closeHistory(view.state.tr));
  }
  return range;
}

interface Held extends PastedAnswer {
  cleaned: boolean;
  timer: ReturnType<typeof setTimeout>;
}

/** The one pasted answer a writing view holds, and the offer it publishes on the session. */
export class AnswerNotice {
  private held: Held | null = null;
  private stopFollowing: () => void = () => {};

  constructor(private readonly host: AnswerHost) {}

  /** The answer held now, for tests and the shell. */
  get answer(): Readonly<Held> | null {
    return this.held;
  }

  /** A new answer's paste: any held before is forgotten. */
  hold(answer: PastedAnswer): void {
    this.forget();
    const timer = setTimeout(() => this.forget(), ANSWER_NOTICE);
    this.held = { ...answer, cleaned: false, timer };
    this.stopFollowing = this.host.follow((tr) => {
      if (this.held && tr.docChanged) this.held = carryAnswer(this.held, [tr]);
    });
    this.offer();
  }

  private offer(): void {
    const held = this.held;
    if (!held) return;
    const markable = !held.marked && this.host.markAi !== undefined;
    if (held.cleaned && !markable) {
      this.forget();
      return;
    }
    this.host.session.aiPaste = {
      tidy: held.cleaned ? null : () => this.tidy(),
      mark: markable ? () => this.mark() : null,
      dismiss: () => this.forget(),
    };
    this.host.session.offerChanged();
  }

  /** Forgets the held answer and takes its offer off the session. */
  forget(): void {
    if (!this.held) return;
    clearTimeout(this.held.timer);
    this.held = null;
    this.stopFollowing();
    this.stopFollowing = () => {};
    if (this.host.session.aiPaste) {
      this.host.session.aiPaste = null;
      this.host.session.offerChanged();
    }
  }

  /** Tidies the held answer with the clean rules. */
  tidy(): void {
    const held = this.held;
    if (!held || !this.host.editable()) return;
    try {
      const range = cleanBlocks(this.host, held.from, held.to);
      if (range && this.held) Object.assign(this.held, range);
    } catch (error) {
      this.host.report(error);
    }
    if (this.held) this.held.cleaned = true;
    this.offer();
    this.host.view.focus();
  }

  /** Marks the held answer as the AI's, outside the undo history, and hands the marks to the session at once. */
  mark(): void {
    const held = this.held;
    const markAi = this.host.markAi;
    if (!held || !markAi || !this.host.editable()) return;
    this.host.commit();
    if (held.to > held.from) {
      const tr = this.host.view.state.tr.setMeta("addToHistory", false);
      markAi(tr, held.from, held.to);
      this.host.view.dispatch(tr);
    }
    this.host.sendAuthorship?.();
    if (this.held) this.held.marked = true;
    this.offer();
    this.host.view.focus();
  }

  /** "Tidy AI formatting" on the selection. */
  cleanSelection(): void {
    if (!this.host.editable()) return;
    const { from, to } = this.host.view.state.selection;
    try {
      cleanBlocks(this.host, from, to);
    } catch (error) {
      this.host.report(error);
    }
    this.host.view.focus();
  }

  destroy(): void {
    this.forget();
  }
}
