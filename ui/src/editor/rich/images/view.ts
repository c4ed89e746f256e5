/**
 * Pictures in the writing view: the `image` node's view, which asks the
 * engine for a document's own pictures and loads only https pictures
 * directly, and the centring of a paragraph that holds one picture alone.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type NodeView } from "@milkdown/kit/prose/view";
import { request } from "../../../services/bridge";
import { errorMessage } from "../../../services/errors";
import { drawnPictures, drawnSize, keepSize, pictureKey, type Hold } from "./drawn";
import { isRemote, sourceKind } from "./sources";
import { editedTextblocks } from "../textEdits";

/** The class of a paragraph whose only content is one picture. */
export const SOLO_IMAGE = "pm-solo-image";

function sameAttrs(a: ProseNode, b: ProseNode): boolean {
  return a.attrs.src === b.attrs.src && a.attrs.alt === b.attrs.alt && a.attrs.title === b.attrs.title;
}

/** The `image` node view of a document's writing view. */
export class ImageView implements NodeView {
  readonly dom: HTMLElement;
  private readonly img: HTMLImageElement;
  private readonly label: HTMLElement;
  private node: ProseNode;
  private version = 0;
  private hold: Hold | null = null;

  constructor(node: ProseNode, private readonly documentId: () => string) {
    this.node = node;
    this.dom = document.createElement("span");
    this.dom.className = "inline-image";
    this.img = document.createElement("img");
    this.img.draggable = false;
    this.label = document.createElement("span");
    this.label.className = "image-label";
    this.dom.append(this.img, this.label);
    this.img.addEventListener("load", () => this.loaded());
    this.img.addEventListener("error", () => this.failed());
    this.load();
  }

  private sizeKey(src: string): string {
    return isRemote(src) ? src : pictureKey(this.documentId(), src);
  }

  private load(): void {
    const mine = ++this.version;
    this.releaseHold();
    const { src, alt, title } = this.node.attrs as { src: string; alt: string; title: string };
    this.img.alt = alt;
    if (title) this.img.title = title;
    else this.img.removeAttribute("title");
    this.label.textContent = alt || src;
    this.label.removeAttribute("title");
    delete this.dom.dataset.failed;
    this.img.removeAttribute("src");
    const size = drawnSize(this.sizeKey(src));
    if (size) this.reserve(size.width, size.height);
    else this.unreserve();
    const kind = sourceKind(src);
    if (kind === "unsafe" || kind === "other-scheme") {
      this.failed();
      return;
    }
    if (kind === "remote") {
      this.img.src = src;
      return;
    }
    const id = this.documentId();
    // A picture another view shows (or this one showed before the editor drew it again) is not read twice.
    const kept = drawnPictures.url(pictureKey(id, src));
    if (kept) {
      this.hold = drawnPictures.hold(pictureKey(id, src), kept);
      this.img.src = kept;
      return;
    }
    request<string>({ type: "image", id, src }).then(
      (url) => {
        if (mine !== this.version) return;
        if (typeof url !== "string" || !url.startsWith("data:image/")) {
          this.failed();
          return;
        }
        this.hold = drawnPictures.hold(pictureKey(id, src), url);
        this.img.src = url;
      },
      (refusal: unknown) => mine === this.version && this.failed(refusal),
    );
  }

  private reserve(width: number, height: number): void {
    Object.assign(this.dom.style, { display: "inline-block", width: `${width}px`, maxWidth: "100%", aspectRatio: `${width} / ${height}`, verticalAlign: "top" });
  }

  private unreserve(): void {
    for (const property of ["display", "width", "maxWidth", "aspectRatio", "verticalAlign"] as const) this.dom.style[property] = "";
  }

  private loaded(): void {
    const { naturalWidth, naturalHeight } = this.img;
    if (naturalWidth > 0 && naturalHeight > 0) keepSize(this.sizeKey(this.node.attrs.src as string), naturalWidth, naturalHeight);
    this.unreserve();
  }

  /** Shows the alternative text in the picture's place; the engine's refusal, when there is one, says why on hover. */
  private failed(refusal?: unknown): void {
    if (refusal !== undefined) this.label.title = errorMessage(refusal);
    this.dom.dataset.failed = "";
    this.img.removeAttribute("src");
    this.unreserve();
  }

  private releaseHold(): void {
    if (this.hold) drawnPictures.release(this.hold);
    this.hold = null;
  }

  /** The drawn picture, for copying. */
  get picture(): HTMLImageElement {
    return this.img;
  }

  update(node: ProseNode): boolean {
    if (node.type !== this.node.type) return false;
    const same = sameAttrs(node, this.node);
    this.node = node;
    if (!same) this.load();
    return true;
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    this.version++;
    this.releaseHold();
  }
}

export const soloImagesKey = new PluginKey<DecorationSet>("kavelu-solo-images");

/** The paragraphs holding exactly one child, a picture, found everywhere but in tables (a cell keeps its column's alignment). */
export function soloParagraphs(doc: ProseNode): number[] {
  const found: number[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === "table") return false;
    if (node.type.name === "paragraph") {
      if (holdsOnePicture(node)) found.push(pos);
      return false;
    }
    return !node.isTextblock;
  });
  return found;
}

function holdsOnePicture(node: ProseNode): boolean {
  return node.type.name === "paragraph" && node.childCount === 1 && node.firstChild!.type.name === "image";
}

/** Whether the paragraph at `pos` is one `soloParagraphs` finds. */
function isSolo(doc: ProseNode, pos: number, node: ProseNode): boolean {
  if (!holdsOnePicture(node)) return false;
  const at = doc.resolve(pos);
  for (let depth = at.depth; depth > 0; depth--) if (at.node(depth).type.name === "table") return false;
  return true;
}

/** The solo paragraphs after a transaction, from those before it: only the textblocks a text edit changed are looked at again. */
function soloAfter(tr: Transaction, previous: number[]): number[] {
  const edited = editedTextblocks(tr);
  if (edited === null) return soloParagraphs(tr.doc);
  const at = previous.map((pos) => tr.mapping.map(pos));
  let changed = false;
  for (const { pos, after } of edited) {
    const held = at.indexOf(pos);
    const solo = isSolo(tr.doc, pos, after);
    if (solo === held >= 0) continue;
    changed = true;
    if (solo) at.push(pos);
    else at.splice(held, 1);
  }
  return changed ? at.sort((a, b) => a - b) : at;
}

function soloDecorations(doc: ProseNode, at: number[]): DecorationSet {
  return DecorationSet.create(doc, at.map((pos) => Decoration.node(pos, pos + doc.nodeAt(pos)!.nodeSize, { class: SOLO_IMAGE })));
}

/** Centres a paragraph that holds one picture alone, by a decoration (a class set by hand would be taken back by the editor). */
export function soloImages(): Plugin {
  return new Plugin<{ at: number[]; set: DecorationSet }>({
    key: soloImagesKey as unknown as PluginKey<{ at: number[]; set: DecorationSet }>,
    state: {
      init: (_config, state) => {
        const at = soloParagraphs(state.doc);
        return { at, set: soloDecorations(state.doc, at) };
      },
      apply: (tr, previous) => {
        if (!tr.docChanged) return previous;
        const at = soloAfter(tr, previous.at);
        const unchanged = at.length === previous.at.length && at.every((pos, i) => pos === previous.at[i]);
        return unchanged ? { at, set: previous.set.map(tr.mapping, tr.doc) } : { at, set: soloDecorations(tr.doc, at) };
      },
    },
    props: {
      decorations(state) {
        return (this as Plugin<{ at: number[]; set: DecorationSet }>).getState(state)?.set ?? null;
      },
    },
  });
}
