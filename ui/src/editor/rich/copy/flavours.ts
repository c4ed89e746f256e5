/**
 * What each way of copying from the writing view puts on the clipboard,
 * worked out in one place so the copy and cut keys, the menus, the palette
 * and the copy buttons never drift apart. A copy leaves two flavours: the
 * rich HTML and, as text, the selection's Markdown (the file's own bytes
 * wherever the selection is whole blocks). The "Copy as" forms write one
 * chosen form as text.
 */
import type { Fragment, Node as ProseNode, Slice } from "@milkdown/kit/prose/model";
import type { EditorState } from "@milkdown/kit/prose/state";
import { CellSelection } from "@milkdown/kit/prose/tables";
import { writeClipboardHtml, writeClipboardText } from "../../../services/bridge";
import { LocalizedError } from "../../../services/errors";
import { documentLanguage } from "../../../i18n/document";
import type { WritingController } from "../controller";
import { diagramPicture } from "../diagrams/pictures";
import { drawnPicture } from "../images/drawn";
import { mathEngine } from "../math/engine";
import { alertTitles } from "../notes/alerts";
import { selectedTsv } from "../tables/grid";
import { footnoteIn, unwrap, type RichContext } from "./context";
import { KAVELU_MARKER, richHtml } from "./html";
import { fragmentMarkdown, sliceMarkdown, sourceText, splicedText } from "./markdown";
import { markdownText as plainOfMarkdown, plainText } from "./plain";
import { withoutThaiBreaks } from "./scripts";
import { habrMarkdown, vibloMarkdown } from "./targets";
import { telegramMarkdown } from "./telegram";

export { KAVELU_MARKER };

/** The two flavours of a copy: HTML ("" for none) and text. */
export interface ClipboardFlavours {
  html: string;
  text: string;
}

/** The rich context of the view's document at this moment. */
export function copyContext(controller: WritingController): RichContext {
  const doc = controller.view.state.doc;
  const id = controller.session.info.id;
  const lang = documentLanguage(controller.session.info);
  return {
    alertTitles: alertTitles(),
    footnote: (label) => footnoteIn(doc, label),
    image: (src) => drawnPicture(id, src),
    diagram: (source) => diagramPicture(source),
    katex: mathEngine(),
    ...(lang ? { lang } : {}),
  };
}

function selectionSlice(state: EditorState): Slice {
  return state.selection.content();
}

/** The rich HTML of a slice; pictures the budget left out are reported once with their count. */
function rich(controller: WritingController, slice: Slice): string {
  const { html, skipped } = richHtml(slice, copyContext(controller));
  if (skipped > 0) controller.notify(new LocalizedError("ui.copySkippedImages", { count: String(skipped) }));
  return withoutThaiBreaks(html);
}

/** The Markdown of a slice as the editor writes it. */
export function sliceMarkdownOf(controller: WritingController, slice: Slice): string {
  return sliceMarkdown(controller.markdown, slice);
}

/** The selection's Markdown: the file's own text where it can be, else the serializer's. */
export function selectionMarkdown(controller: WritingController): string {
  const state = controller.view.state;
  const map = controller.sourceMap();
  const { from, to } = state.selection;
  const own = map ? sourceText(state, map) ?? splicedText(controller.markdown, state.doc, from, to, map) : null;
  return own ?? sliceMarkdown(controller.markdown, selectionSlice(state));
}

/** The rich HTML of the selection as source text, without the marker. */
export function selectionHtml(controller: WritingController): string {
  const html = rich(controller, selectionSlice(controller.view.state));
  return html.startsWith(KAVELU_MARKER) ? html.slice(KAVELU_MARKER.length) : html;
}

export function selectionTelegram(controller: WritingController): string {
  return telegramMarkdown(selectionSlice(controller.view.state), copyContext(controller));
}

// Whether the content holds a node of the kinds that make a target's form differ from the ordinary copy.
function holds(content: Fragment, test: (name: string, node: ProseNode) => boolean): boolean {
  let found = false;
  content.descendants((node) => {
    if (!found && test(node.type.name, node)) found = true;
    return !found;
  });
  return found;
}

const NOTE_NODES = new Set(["footnote_ref", "footnote_reference", "footnote_def", "footnote_definition"]);

export function selectionHabr(controller: WritingController): string {
  const slice = selectionSlice(controller.view.state);
  if (!holds(slice.content, (name) => name === "table" || NOTE_NODES.has(name))) return selectionMarkdown(controller);
  return habrMarkdown(slice, copyContext(controller), (content) => fragmentMarkdown(controller.markdown, content));
}

export function selectionViblo(controller: WritingController): string {
  const slice = selectionSlice(controller.view.state);
  const breaks = (name: string, node: ProseNode) =>
    NOTE_NODES.has(name) || name === "hardbreak" || (node.isText && (node.text ?? "").includes("\n"));
  if (!holds(slice.content, breaks)) return selectionMarkdown(controller);
  return vibloMarkdown(slice, copyContext(controller), (content) => fragmentMarkdown(controller.markdown, content));
}

/** The selection as plain text. */
export function selectionText(controller: WritingController): string {
  const lang = documentLanguage(controller.session.info) ?? undefined;
  return plainText(unwrap(selectionSlice(controller.view.state)), lang);
}

/** Markdown as the plain text the writing view would copy of it. */
export function markdownText(controller: WritingController, markdown: string): string {
  return plainOfMarkdown(controller.markdown, markdown, documentLanguage(controller.session.info) ?? undefined);
}

// Both ends of the selection in one code-like textblock (a code block, a raw block, a formula in a line).
function codeText(state: EditorState): string | null {
  const { $from, $to, from, to } = state.selection;
  if (!$from.sameParent($to) || !$from.parent.type.spec.code) return null;
  return state.doc.textBetween(from, to);
}

/** The two flavours of any slice: its rich HTML and its Markdown. */
export function sliceClipboard(controller: WritingController, slice: Slice): ClipboardFlavours {
  return { html: rich(controller, slice), text: withoutThaiBreaks(sliceMarkdown(controller.markdown, slice)) };
}

/** The two flavours of the selection: a rectangle of cells as rows a spreadsheet reads, lines of a listing bare, else the Markdown. */
export function selectionClipboard(controller: WritingController): ClipboardFlavours {
  const state = controller.view.state;
  const html = rich(controller, selectionSlice(state));
  const text = (state.selection instanceof CellSelection ? selectedTsv(state) : null) ?? codeText(state) ?? selectionMarkdown(controller);
  return { html, text: withoutThaiBreaks(text) };
}

/** Writes the selection's two flavours; rejects when the clipboard refuses, so a button can show that it worked. */
export async function copySelection(controller: WritingController): Promise<void> {
  if (controller.view.state.selection.empty) return;
  const { html, text } = selectionClipboard(controller);
  await writeClipboardHtml(html, text);
}

/** The forms of "Copy as", each written as plain text. */
export const COPY_FORMS = {
  markdown: (controller: WritingController) => withoutThaiBreaks(selectionMarkdown(controller)),
  html: (controller: WritingController) => selectionHtml(controller),
  text: (controller: WritingController) => selectionText(controller),
  telegram: (controller: WritingController) => withoutThaiBreaks(selectionTelegram(controller)),
  habr: (controller: WritingController) => withoutThaiBreaks(selectionHabr(controller)),
  viblo: (controller: WritingController) => withoutThaiBreaks(selectionViblo(controller)),
} as const;

export type CopyForm = keyof typeof COPY_FORMS;

/** Writes one "Copy as" form of the selection as text. */
export function copyAs(controller: WritingController, form: CopyForm): Promise<void> {
  return writeClipboardText(COPY_FORMS[form](controller));
}
