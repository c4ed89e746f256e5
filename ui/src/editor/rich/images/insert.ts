/**
 * Putting pictures into a document from the writing view: files and `data:`
 * URLs imported into the document's asset folder by the engine, the
 * platform's open dialog, pasted pictures, and the picture a selection holds
 * replaced or given new text. The engine answers the source to write.
 */
import { Fragment, Slice, type Node as ProseNode } from "@milkdown/kit/prose/model";
import { NodeSelection, TextSelection, type EditorState } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { inDesktop, request, writeClipboardImage, writeClipboardText } from "../../../services/bridge";
import { LocalizedError } from "../../../services/errors";
import { t } from "../../../i18n/translate";
import { base64Of, IMAGE_LIMIT, pasteClipboardImage, type ImageAsset } from "../../../files/assets";

export { IMAGE_LIMIT, type ImageAsset };

/** The name a picture without one is stored under. */
export const UNNAMED_PICTURE = "截图.png";
/** The picture types the dialogs offer. */
export const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "gif", "webp"] as const;
const IMAGE_TYPES = /^image\/(?:png|jpeg|gif|webp)$/;

/** The picture selected whole, with its position, or null. */
export function selectedImage(state: EditorState): { node: ProseNode; pos: number } | null {
  const selection = state.selection;
  return selection instanceof NodeSelection && selection.node.type.name === "image" ? { node: selection.node, pos: selection.from } : null;
}

/** The selected picture takes the new source and text (keeping its title); otherwise a new picture replaces the selection. One history step. */
export function updateImage(view: EditorView, src: string, alt: string): void {
  const { state } = view;
  const selected = selectedImage(state);
  const tr = state.tr;
  if (selected) tr.setNodeMarkup(selected.pos, undefined, { ...selected.node.attrs, src, alt });
  else tr.replaceSelectionWith(state.schema.nodes.image!.create({ src, alt, title: "" }));
  view.dispatch(tr.scrollIntoView());
  view.focus();
}

/**
 * Inserts the pictures a loader brings at the selection that was current
 * before loading. When the document changed meanwhile nothing is inserted
 * and "ui.imageStale" is thrown (the imported files stay in the asset folder).
 */
export async function insertImageAssets(view: EditorView, loader: () => Promise<readonly ImageAsset[]>): Promise<void> {
  const before = view.state;
  const assets = await loader();
  if (assets.length === 0 || view.isDestroyed) return;
  if (!view.state.doc.eq(before.doc)) throw new LocalizedError("ui.imageStale");
  const image = before.schema.nodes.image!;
  const tr = view.state.tr.setSelection(before.selection.map(view.state.doc, view.state.tr.mapping));
  const nodes = assets.map((asset) => image.create({ src: asset.src, alt: asset.name, title: "" }));
  tr.replaceSelection(new Slice(Fragment.from(nodes), 0, 0));
  view.dispatch(tr.scrollIntoView());
}

/**
 * One paragraph per picture, in order: in place of the caret's block when it
 * is an empty paragraph, else after the block holding the caret; the caret
 * goes to the end of the inserted paragraphs. One history step.
 */
export function insertImageParagraphs(view: EditorView, assets: readonly ImageAsset[]): void {
  if (assets.length === 0) return;
  const { state } = view;
  const { schema } = state;
  const paragraphs = assets.map((asset) => schema.nodes.paragraph!.create(null, schema.nodes.image!.create({ src: asset.src, alt: asset.name, title: "" })));
  const $from = state.selection.$from;
  let depth = $from.depth;
  while (depth > 0 && !$from.node(depth).isTextblock) depth--;
  const block = depth > 0 ? $from.node(depth) : null;
  const tr = state.tr;
  let at: number;
  if (block && block.type.name === "paragraph" && block.content.size === 0 && depth > 0) {
    at = $from.before(depth);
    tr.replaceWith(at, $from.after(depth), paragraphs);
  } else {
    at = depth > 0 ? $from.after(depth) : state.selection.to;
    tr.insert(at, paragraphs);
  }
  const end = at + paragraphs.reduce((sum, p) => sum + p.nodeSize, 0);
  tr.setSelection(TextSelection.near(tr.doc.resolve(end - 1), -1));
  view.dispatch(tr.scrollIntoView());
  view.focus();
}

/** Imports a picture file as bytes; over `IMAGE_LIMIT` it fails with "ui.imageLimit" before anything is sent. */
export async function importImageFile(documentId: string, file: Blob & { name?: string }): Promise<ImageAsset> {
  if (file.size > IMAGE_LIMIT) throw new LocalizedError("ui.imageLimit");
  const bytes = new Uint8Array(await file.arrayBuffer());
  return request<ImageAsset>({ type: "assetImport", id: documentId, input: { kind: "bytes", name: file.name || UNNAMED_PICTURE, base64: base64Of(bytes) } });
}

/** The decoded size of Base64 text: length × 3 ÷ 4, less its padding. */
export function decodedSize(base64: string): number {
  return Math.floor((base64.length * 3) / 4) - (base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0);
}

/** Imports the picture of a `data:` URL under the given name; over `IMAGE_LIMIT` it fails with "ui.imageLimit". */
export function importImageData(documentId: string, url: string, name: string): Promise<ImageAsset> {
  const base64 = url.slice(url.indexOf(",") + 1);
  if (decodedSize(base64) > IMAGE_LIMIT) return Promise.reject(new LocalizedError("ui.imageLimit"));
  return request<ImageAsset>({ type: "assetImport", id: documentId, input: { kind: "bytes", name, base64 } });
}

/** The filter of the open dialog for pictures. */
export function imageFilter(): { name: string; extensions: string[] } {
  return { name: t("ui.image"), extensions: [...IMAGE_EXTENSIONS] };
}

/**
 * The platform's open dialog for pictures, letting the writer choose several
 * at once when `several`; each chosen path is imported as a file, in the
 * dialog's order. Nothing chosen gives an empty list.
 */
export async function chooseImage(documentId: string, several: boolean): Promise<ImageAsset[]> {
  const bridge = (globalThis as { __KAVELU__?: { shell(fn: string, args?: unknown): Promise<unknown> } }).__KAVELU__;
  if (!bridge) throw new LocalizedError("ui.desktopRequired");
  const chosen = await bridge.shell("dialog.open", { directory: false, suggested: "", filters: [imageFilter()], multiple: several, title: t("ui.insertImage") });
  const paths = Array.isArray(chosen) ? chosen.filter((p): p is string => typeof p === "string") : typeof chosen === "string" ? [chosen] : [];
  const assets: ImageAsset[] = [];
  for (const path of paths) assets.push(await request<ImageAsset>({ type: "assetImport", id: documentId, input: { kind: "file", path } }));
  return assets;
}

/**
 * A paste of pictures: clipboard files of a picture type are imported and
 * inserted; in the desktop shell, a paste with neither text nor HTML asks
 * the engine for the clipboard's bitmap. False when the paste was no picture.
 */
export function pasteImages(view: EditorView, event: ClipboardEvent, documentId: string, report: (error: unknown) => void): boolean {
  const data = event.clipboardData;
  const files = data ? [...data.files].filter((file) => IMAGE_TYPES.test(file.type)) : [];
  if (files.length > 0) {
    event.preventDefault();
    insertImageAssets(view, async () => {
      const assets: ImageAsset[] = [];
      for (const file of files) assets.push(await importImageFile(documentId, file));
      return assets;
    }).catch(report);
    return true;
  }
  const text = data?.getData("text/plain") ?? "";
  const html = data?.getData("text/html") ?? "";
  if (inDesktop() && text === "" && html === "") {
    event.preventDefault();
    insertImageAssets(view, async () => {
      const asset = await pasteClipboardImage(documentId);
      return asset ? [asset] : [];
    }).catch(report);
    return true;
  }
  return false;
}

/** "Copy image": the drawn picture as PNG, or its source as text when it cannot be read back. */
export async function copyPicture(img: HTMLImageElement, src: string): Promise<void> {
  if (img.complete && img.naturalWidth > 0 && img.naturalHeight > 0) {
    try {
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      canvas.getContext("2d")!.drawImage(img, 0, 0);
      const url = canvas.toDataURL("image/png");
      const bytes = Uint8Array.from(atob(url.slice(url.indexOf(",") + 1)), (c) => c.charCodeAt(0));
      await writeClipboardImage(bytes, src);
      return;
    } catch {
      // A picture from another site taints the canvas: its source is copied instead.
    }
  }
  await writeClipboardText(src);
}
