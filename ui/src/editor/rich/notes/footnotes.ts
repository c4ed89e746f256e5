/**
 * Footnotes in the writing view: references drawn as numbers in the order
 * their labels are first cited, footnote lines numbered alike (or "?" when
 * nothing cites them) with a way back to the citation, a press going to the
 * definition, a card with the definition's text when the pointer rests on a
 * reference, and typing a new reference writing a new footnote (a full stop
 * typed right after it still ending the sentence). Numbers are
 * drawn, never written: labels are never touched.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { InputRule } from "@milkdown/kit/prose/inputrules";
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";
import { t } from "../../../i18n/translate";
import { changedRanges } from "../tables/commands";
import { landInWriting } from "../jump";
import { placeCard } from "../hoverCard";

/** How long the pointer rests on a reference before its card shows. */
export const HOVER_MS = 400;
/** The card shows at most this many characters of the definition. */
export const CARD_CHARACTERS = 300;

/** A label as labels are compared: lower case, runs of white space as one blank. */
export function sameLabel(label: string): string {
  return label.toLowerCase().replace(/\s+/g, " ").trim();
}

/** Where a label is defined, with the definition's text: a footnote line first, else a carried footnote block. */
export function definitionOf(doc: ProseNode, label: string): { pos: number; text: string } | null {
  const wanted = sameLabel(label);
  let found: { pos: number; text: string } | null = null;
  doc.forEach((node, pos) => {
    if (found || node.type.name !== "footnote_def" || sameLabel(String(node.attrs.label)) !== wanted) return;
    found = { pos, text: node.textContent };
  });
  if (found) return found;
  doc.forEach((node, pos) => {
    if (found || node.type.name !== "raw_block" || node.attrs.kind !== "footnote") return;
    const lines = node.textContent.split("\n");
    const at = lines.findIndex((line) => line.toLowerCase().startsWith(`[^${label.toLowerCase()}]:`));
    if (at < 0) return;
    const body: string[] = [lines[at]!.slice(label.length + 4)];
    for (let i = at + 1; i < lines.length && !lines[i]!.startsWith("[^"); i++) body.push(lines[i]!);
    found = { pos, text: body.join(" ").replace(/\s+/g, " ").trim() };
  });
  return found;
}

/** The numbers of a document: per normalized label, in the order references first appear (not inside code). */
export function footnoteNumbers(doc: ProseNode): Map<string, number> {
  const numbers = new Map<string, number>();
  doc.descendants((node) => {
    if (node.type.spec.code) return false;
    if (node.type.name === "footnote_ref") {
      const label = sameLabel(String(node.attrs.label));
      if (!numbers.has(label)) numbers.set(label, numbers.size + 1);
    }
    return true;
  });
  return numbers;
}

function backButton(label: string): HTMLElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "footnote-back";
  button.contentEditable = "false";
  button.textContent = "↩";
  button.setAttribute("aria-label", t("ui.footnoteBack"));
  button.title = t("ui.footnoteBack");
  button.dataset.label = label;
  return button;
}

function decorate(doc: ProseNode): DecorationSet {
  const numbers = footnoteNumbers(doc);
  const decorations: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (node.type.spec.code) return false;
    if (node.type.name === "footnote_ref") {
      decorations.push(Decoration.node(pos, pos + node.nodeSize, { "data-number": String(numbers.get(sameLabel(String(node.attrs.label)))) }));
    } else if (node.type.name === "footnote_def") {
      const label = String(node.attrs.label);
      const number = numbers.get(sameLabel(label));
      decorations.push(Decoration.node(pos, pos + node.nodeSize, { "data-number": number === undefined ? "?" : String(number) }));
      if (number !== undefined) {
        decorations.push(Decoration.widget(pos + node.nodeSize - 1, () => backButton(label), { side: 1, key: `back:${label}`, ignoreSelection: true }));
      }
      return false;
    }
    return true;
  });
  return DecorationSet.create(doc, decorations);
}

/** Whether a transaction added, removed or moved a reference or a definition. */
function touchesNotes(tr: Transaction, before: ProseNode): boolean {
  const after = tr.doc;
  for (const range of changedRanges([tr], after)) {
    let found = false;
    after.nodesBetween(range.from, range.to, (node, pos) => {
      if (node.type.name === "footnote_ref") found = true;
      if (node.type.name === "footnote_def" && (pos >= range.from || pos + node.nodeSize <= range.to)) found = true;
      return !found;
    });
    if (found) return true;
  }
  let found = false;
  tr.mapping.maps.forEach((map, m) => {
    map.forEach((oldStart, oldEnd) => {
      if (found) return;
      // Old ranges only for the first step; later steps' ranges are in documents between.
      if (m > 0) {
        found = true;
        return;
      }
      before.nodesBetween(oldStart, Math.min(oldEnd, before.content.size), (node, pos) => {
        if (node.type.name === "footnote_ref") found = true;
        if (node.type.name === "footnote_def" && (pos >= oldStart || pos + node.nodeSize <= oldEnd)) found = true;
        return !found;
      });
    });
  });
  return found;
}

export const footnotesKey = new PluginKey<DecorationSet>("kavelu-footnotes");

/** The hover card's text: the definition trimmed, cut at 300 characters with "…". */
export function cardText(text: string): string {
  const trimmed = text.trim();
  return trimmed.length > CARD_CHARACTERS ? `${trimmed.slice(0, CARD_CHARACTERS)}…` : trimmed;
}

/** The footnotes plug-in: numbers, presses and the hover card. */
export function footnotes(): Plugin<DecorationSet> {
  let card: HTMLElement | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const hide = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    card?.remove();
    card = null;
  };
  const show = (view: EditorView, target: HTMLElement) => {
    hide();
    timer = setTimeout(() => {
      timer = undefined;
      if (view.composing || !target.isConnected) return;
      const label = target.dataset.label ?? "";
      const definition = definitionOf(view.state.doc, label);
      const text = definition ? cardText(definition.text) : "";
      if (!text) return;
      card = document.createElement("div");
      card.className = "footnote-card";
      card.setAttribute("role", "tooltip");
      card.textContent = text;
      document.body.append(card);
      placeCard(card, target.getBoundingClientRect());
    }, HOVER_MS);
  };
  return new Plugin<DecorationSet>({
    key: footnotesKey,
    state: {
      init: (_config, state) => decorate(state.doc),
      apply: (tr, previous, old) => {
        if (!tr.docChanged) return previous;
        return touchesNotes(tr, old.doc) ? decorate(tr.doc) : previous.map(tr.mapping, tr.doc);
      },
    },
    props: {
      decorations: (state) => footnotesKey.getState(state) ?? null,
      handleDOMEvents: {
        mousedown(view, event) {
          hide();
          if (event.button !== 0) return false;
          const target = event.target as HTMLElement;
          const back = target.closest?.(".footnote-back") as HTMLElement | null;
          if (back) {
            event.preventDefault();
            const wanted = sameLabel(back.dataset.label ?? "");
            let at = -1;
            view.state.doc.descendants((node, pos) => {
              if (at < 0 && node.type.name === "footnote_ref" && sameLabel(String(node.attrs.label)) === wanted) at = pos;
              return at < 0;
            });
            if (at >= 0) landInWriting(view, at + 1);
            return true;
          }
          const ref = target.closest?.("sup.footnote-ref") as HTMLElement | null;
          if (!ref || !view.dom.contains(ref)) return false;
          event.preventDefault();
          const definition = definitionOf(view.state.doc, ref.dataset.label ?? "");
          if (definition) {
            const node = view.state.doc.nodeAt(definition.pos)!;
            landInWriting(view, definition.pos + (node.type.name === "footnote_def" ? node.nodeSize - 1 : 1));
          }
          return true;
        },
        mouseover(view, event) {
          const ref = (event.target as HTMLElement).closest?.("sup.footnote-ref") as HTMLElement | null;
          if (ref) show(view, ref);
          return false;
        },
        mouseout(_view, event) {
          if ((event.target as HTMLElement).closest?.("sup.footnote-ref")) hide();
          return false;
        },
        keydown() {
          hide();
          return false;
        },
      },
    },
    view() {
      const scroll = () => hide();
      window.addEventListener("scroll", scroll, true);
      return {
        destroy() {
          window.removeEventListener("scroll", scroll, true);
          hide();
        },
      };
    },
  });
}

/** Backspace just after a reference or Delete just before one removes it whole (plain keys, nothing selected). */
export function footnoteKey(view: EditorView, event: KeyboardEvent): boolean {
  if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return false;
  const { selection } = view.state;
  if (!(selection instanceof TextSelection) || !selection.empty) return false;
  const $head = selection.$head;
  if (event.key === "Backspace" && $head.nodeBefore?.type.name === "footnote_ref") {
    view.dispatch(view.state.tr.delete($head.pos - $head.nodeBefore.nodeSize, $head.pos).scrollIntoView());
    return true;
  }
  if (event.key === "Delete" && $head.nodeAfter?.type.name === "footnote_ref") {
    view.dispatch(view.state.tr.delete($head.pos, $head.pos + $head.nodeAfter.nodeSize).scrollIntoView());
    return true;
  }
  return false;
}

/** Where the footnote line the writer has just made stands, and the place right after the reference that made it. */
interface JustAdded {
  after: number;
  line: number;
}

const justAddedKey = new PluginKey<JustAdded | null>("kavelu-footnote-added");

/** Punctuation that closes what it follows: typed first in a new footnote line, it ends the sentence the reference stands in. */
const CLOSING = /^[.,;:!?)\]}»”’…。，、；：！？）」』】〕〉》]+$/u;

/**
 * The writer who types `here[^1].` ends the sentence: the reference's new
 * footnote line takes the caret, and punctuation that closes a sentence or a
 * clause typed first there goes after the reference instead, the caret
 * staying in the empty footnote line. Anything else typed, a move of the
 * caret or any other change ends it.
 */
export function footnoteFollowUp(): Plugin<JustAdded | null> {
  return new Plugin<JustAdded | null>({
    key: justAddedKey,
    state: {
      init: () => null,
      apply: (tr, added) => {
        const meta = tr.getMeta(justAddedKey) as JustAdded | undefined;
        if (meta !== undefined) return meta;
        return added && !tr.docChanged && !tr.selectionSet ? added : null;
      },
    },
    props: {
      handleTextInput(view, from, to, text) {
        const added = justAddedKey.getState(view.state);
        if (!added || from !== to || from !== added.line || !CLOSING.test(text)) return false;
        const $line = view.state.doc.resolve(added.line);
        if ($line.parent.type.name !== "footnote_def" || $line.parent.content.size > 0) return false;
        const tr = view.state.tr.insertText(text, added.after);
        view.dispatch(tr.setMeta(justAddedKey, { after: added.after + text.length, line: tr.mapping.map(added.line) }).scrollIntoView());
        return true;
      },
    },
  });
}

/** `[^label]` just typed: a label of characters that are not white space, brackets, backslashes or carets, not after a backslash. */
export const TYPED_REFERENCE = /(?<!\\)\[\^([^\s[\]\\^]+)\]$/;

/**
 * Typing `[^label]` makes a reference; when nothing defines the label yet, an
 * empty footnote line with that label is added at the end of the document
 * with the caret in it: that is how a new footnote is written.
 */
export function footnoteInputRule(): InputRule {
  return new InputRule(TYPED_REFERENCE, (state: EditorState, match, start, end) => {
    const ref = state.schema.nodes.footnote_ref;
    const def = state.schema.nodes.footnote_def;
    if (!ref || !def) return null;
    const code = state.schema.marks.inlineCode;
    if (code && state.doc.rangeHasMark(start, end, code)) return null;
    const label = match[1]!;
    const tr = state.tr.replaceWith(start, end, ref.create({ label }));
    if (definitionOf(state.doc, label)) return tr.setSelection(TextSelection.create(tr.doc, start + 1));
    const at = tr.doc.content.size;
    tr.insert(at, def.create({ label }));
    const added: JustAdded = { after: start + 1, line: at + 1 };
    return tr.setSelection(TextSelection.create(tr.doc, at + 1)).setMeta(justAddedKey, added).scrollIntoView();
  });
}
