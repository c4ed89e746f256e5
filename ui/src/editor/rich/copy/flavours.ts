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
import type { DocumentInfo } from "../../../session/documentInfo";
import type { MarkdownContext } from "../markdownContext";
import type { MarkdownProjection } from "../projection";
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

/**
 * What a copy reads of the view it copies from: the state (the document and
 * its selection), the Markdown side, the source map while it describes the
 * file, the document's record (its id and language), and where a loss is
 * reported. Any writing view answers it as it stands.
 */
export interface CopySource {
  readonly view: { readonly state: EditorState };
  readonly markdown: MarkdownContext;
  sourceMap(): MarkdownProjection | null;
  readonly session: { readonly info: DocumentInfo };
  notify(error: unknown): void;
}

/** The two flavours of a copy: HTML ("" for none) and text. */
export interface ClipboardFlavours {
  html: string;
  text: string;
}

/** The rich context of the view's document at this moment. */
export function copyContext(source: CopySource): RichContext {
  const doc = source.view.state.doc;
  const id = source.session.info.id;
  const lang = documentLanguage(source.session.info);
  return {
    alertTitles: alertTitles(),
    footnote: (label) => footnoteIn(doc, label),
    image: (src) => drawnPicture(id, src),
    diagram: (text) => diagramPicture(text),
    katex: mathEngine(),
    ...(lang ? { lang } : {}),
  };
}

function selectionSlice(state: EditorState): Slice {
  return state.selection.content();
}

/** The rich HTML of a slice; pictures the budget left out are reported once with their count. */
function rich(source: CopySource, slice: Slice): string {
  const { html, skipped } = richHtml(slice, copyContext(source));
  if (skipped > 0) source.notify(new LocalizedError("ui.copySkippedImages", { count: String(skipped) }));
  return withoutThaiBreaks(html);
}

/** The Markdown of a slice as the editor writes it. */
export function sliceMarkdownOf(source: CopySource, slice: Slice): string {
  return sliceMarkdown(source.markdown, slice);
}

/** The selection's Markdown: the file's own text where it can be, else the serializer's. */
export function selectionMarkdown(source: CopySource): string {
  const state = source.view.state;
  const map = source.sourceMap();
  const { from, to } = state.selection;
  const own = map ? sourceText(state, map) ?? splicedText(source.markdown, state.doc, from, to, map) : null;
  return own ?? sliceMarkdown(source.markdown, selectionSlice(state));
}

/** The rich HTML of the selection as source text, without the marker. */
export function selectionHtml(source: CopySource): string {
  const html = rich(source, selectionSlice(source.view.state));
  return html.startsWith(KAVELU_MARKER) ? html.slice(KAVELU_MARKER.length) : html;
}

export function selectionTelegram(source: CopySource): string {
  return telegramMarkdown(selectionSlice(source.view.state), copyContext(source));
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

export function selectionHabr(source: CopySource): string {
  const slice = selectionSlice(source.view.state);
  if (!holds(slice.content, (name) => name === "table" || NOTE_NODES.has(name))) return selectionMarkdown(source);
  return habrMarkdown(slice, copyContext(source), (content) => fragmentMarkdown(source.markdown, content));
}

export function selectionViblo(source: CopySource): string {
  const slice = selectionSlice(source.view.state);
  const breaks = (name: string, node: ProseNode) =>
    NOTE_NODES.has(name) || name === "hardbreak" || (node.isText && (node.text ?? "").includes("\n"));
  if (!holds(slice.content, breaks)) return selectionMarkdown(source);
  return vibloMarkdown(slice, copyContext(source), (content) => fragmentMarkdown(source.markdown, content));
}

/** The selection as plain text. */
export function selectionText(source: CopySource): string {
  const lang = documentLanguage(source.session.info) ?? undefined;
  return plainText(unwrap(selectionSlice(source.view.state)), lang);
}

/** Markdown as the plain text the writing view would copy of it. */
export function markdownText(source: CopySource, markdown: string): string {
  return plainOfMarkdown(source.markdown, markdown, documentLanguage(source.session.info) ?? undefined);
}

// Both ends of the selection in one code-like textblock (a code block, a raw block, a formula in a line).
function codeText(state: EditorState): string | null {
  const { $from, $to, from, to } = state.selection;
  if (!$from.sameParent($to) || !$from.parent.type.spec.code) return null;
  return state.doc.textBetween(from, to);
}

/** The two flavours of any slice: its rich HTML and its Markdown. */
export function sliceClipboard(source: CopySource, slice: Slice): ClipboardFlavours {
  return { html: rich(source, slice), text: withoutThaiBreaks(sliceMarkdown(source.markdown, slice)) };
}

/** The two flavours of the selection: a rectangle of cells as rows a spreadsheet reads, lines of a listing bare, else the Markdown. */
export function selectionClipboard(source: CopySource): ClipboardFlavours {
  const state = source.view.state;
  const html = rich(source, selectionSlice(state));
  const text = (state.selection instanceof CellSelection ? selectedTsv(state) : null) ?? codeText(state) ?? selectionMarkdown(source);
  return { html, text: withoutThaiBreaks(text) };
}

/** Writes the selection's two flavours; rejects when the clipboard refuses, so a button can show that it worked. */
export async function copySelection(source: CopySource): Promise<void> {
  if (source.view.state.selection.empty) return;
  const { html, text } = selectionClipboard(source);
  await writeClipboardHtml(html, text);
}

/** The forms of "Copy as", each written as plain text. */
export const COPY_FORMS = {
  markdown: (source: CopySource) => withoutThaiBreaks(selectionMarkdown(source)),
  html: (source: CopySource) => selectionHtml(source),
  text: (source: CopySource) => selectionText(source),
  telegram: (source: CopySource) => withoutThaiBreaks(selectionTelegram(source)),
  habr: (source: CopySource) => withoutThaiBreaks(selectionHabr(source)),
  viblo: (source: CopySource) => withoutThaiBreaks(selectionViblo(source)),
} as const;

export type CopyForm = keyof typeof COPY_FORMS;

/** Writes one "Copy as" form of the selection as text. */
export function copyAs(source: CopySource, form: CopyForm): Promise<void> {
  return writeClipboardText(COPY_FORMS[form](source));
}
