/**
 * The copy of a selection or a slice, as the bars and handles ask for it: the
 * Markdown the writing view would save for what is copied, and for a slice a
 * plain HTML rendering beside it. The richer flavours come with the copy
 * commands, behind these same two functions. Neither flavour carries the
 * zero-width spaces Thai text from the web holds between its words: they break
 * search and spell checking wherever the copy goes.
 */
import { DOMSerializer, Fragment, type Slice } from "@milkdown/kit/prose/model";
import { withoutThaiBreaks } from "../../document/thaiSegments";
import { writeClipboardText } from "../../services/bridge";
import type { WritingController } from "./controller";

/** Begins every HTML flavour a copy writes, so a paste of it takes the Markdown flavour instead. */
export const KAVELU_MARKER = "<!-- kavelu -->";

/** The two flavours of a copy: HTML ("" for none) and text. */
export interface ClipboardFlavours {
  html: string;
  text: string;
}

/** A slice opened inside one block gives that block's content, so a phrase copied from a cell is a phrase. */
function unwrapped(slice: Slice): Fragment {
  let content = slice.content;
  let start = slice.openStart;
  let end = slice.openEnd;
  while (start > 1 && end > 1 && content.childCount === 1 && content.firstChild!.childCount === 1) {
    content = content.firstChild!.content;
    start--;
    end--;
  }
  return content;
}

/** The Markdown a fragment is written as, blocks as the writer would save them. */
export function fragmentMarkdown(controller: WritingController, fragment: Fragment): string {
  const ctx = controller.markdown;
  const schema = ctx.schema;
  let content = fragment;
  if (content.firstChild?.isInline) content = Fragment.from(schema.nodes.paragraph!.create(null, content));
  try {
    const doc = schema.topNodeType.createChecked(null, content);
    return ctx.stringify(ctx.toTree(doc)).replace(/\n+$/, "");
  } catch {
    return schema.topNodeType.create(null, content).textBetween(0, content.size, "\n\n", "\n");
  }
}

/** The two flavours of any slice: an HTML rendering and its Markdown. */
export function sliceClipboard(controller: WritingController, slice: Slice): ClipboardFlavours {
  const content = unwrapped(slice);
  const text = withoutThaiBreaks(fragmentMarkdown(controller, content));
  const holder = document.createElement("div");
  holder.append(DOMSerializer.fromSchema(controller.markdown.schema).serializeFragment(content));
  return { html: `${KAVELU_MARKER}${withoutThaiBreaks(holder.innerHTML)}`, text };
}

/** Writes the selection's Markdown as text; rejects when the clipboard refuses, so a button can show that it worked. */
export async function copySelection(controller: WritingController): Promise<void> {
  const { from, to, empty } = controller.view.state.selection;
  if (empty) return;
  await writeClipboardText(withoutThaiBreaks(fragmentMarkdown(controller, unwrapped(controller.view.state.doc.slice(from, to)))));
}
