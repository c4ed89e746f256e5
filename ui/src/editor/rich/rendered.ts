/**
 * Blocks drawn from their source: a formula block, a table of contents and a
 * code block in the diagram language show a picture while the caret is
 * elsewhere, and their source above a live preview while it is in them. The
 * engines that draw plug in as `Renderer`s; this file is the one interaction
 * they share, and the views of raw blocks and code blocks.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { EditorView, NodeView } from "@milkdown/kit/prose/view";
import { $view } from "@milkdown/kit/utils";
import { codeBlockSchema } from "@milkdown/kit/preset/commonmark";
import { TextSelection } from "@milkdown/kit/prose/state";
import { GapCursor } from "@milkdown/kit/prose/gapcursor";
import { t } from "../../i18n/translate";
import { onLanguageChanged } from "../../i18n/catalog";
import { RAW_LABELS, rawBlockSchema, type RawKind } from "./raw";
import { revealHeading } from "./jump";
import { paneOf } from "./navigation/jump";

/** How a block's source becomes its picture. */
export interface Renderer {
  /** The block's `data-kind`. */
  name: string;
  /** Brings in the engine that draws; drawing waits for it the first time only. */
  load(): Promise<void>;
  ready(): boolean;
  /** Whether there is nothing to draw yet. */
  blank(source: string): boolean;
  /** The picture as HTML, or "" for nothing to show; a failure's message is one line. */
  render(source: string, view: EditorView): Promise<string> | string;
  /** Where in the source a press on the picture puts the caret. */
  caret(source: string): number;
  /** Message keys said under the source while the engine loads and while there is nothing to draw. */
  loading: string;
  empty: string;
  /** What else the picture depends on: calls `redraw` when that changes; answers a way to stop. */
  watch?(view: EditorView, redraw: () => void): () => void;
  /** Enter leaves the block as Escape does. */
  oneLine?: boolean;
  /** The picture's height follows from its source alone. */
  sizedBySource?: boolean;
}

/** The text has not changed for this long before a block is drawn again. */
export const SETTLE = 80;
const HEIGHTS = 256;

const renderers = new Map<string, Renderer>();

/** Plugs in the renderer of formula blocks ("math"), the table of contents ("toc") or diagrams ("mermaid"). */
export function registerRenderer(renderer: Renderer): () => void {
  renderers.set(renderer.name, renderer);
  return () => {
    if (renderers.get(renderer.name) === renderer) renderers.delete(renderer.name);
  };
}

/** The renderer that draws this node, or none. */
export function rendererFor(node: ProseNode): Renderer | null {
  if (node.type.name === "raw_block") {
    const kind = node.attrs.kind as string;
    return kind === "math" || kind === "toc" ? renderers.get(kind) ?? null : null;
  }
  if (node.type.name === "code_block") {
    const language = String(node.attrs.language ?? "").split(/\s/)[0]!.toLowerCase();
    return language === "mermaid" ? renderers.get("mermaid") ?? null : null;
  }
  return null;
}

/** Whether the node opens in place when the caret enters it: a formula in a line, and every drawn block. */
export function opensInPlace(node: ProseNode): boolean {
  return node.type.name === "math_inline" || rendererFor(node) !== null;
}

// Drawn heights by renderer and source, most recent last, so a block takes its size from the first paint.
const heights = new Map<string, number>();

export function drawnHeight(renderer: string, source: string): number | undefined {
  return heights.get(`${renderer}\n${source}`);
}

export function keepHeight(renderer: string, source: string, height: number): void {
  const key = `${renderer}\n${source}`;
  heights.delete(key);
  heights.set(key, height);
  while (heights.size > HEIGHTS) heights.delete(heights.keys().next().value!);
}

type State = "loading" | "empty" | "ready" | "error";

/**
 * Keeps what the reader sees in place while `change` redraws a block: a block
 * wholly above the top of the pane that grows or shrinks would otherwise move
 * every line on screen, so the pane scrolls by the difference.
 */
function keepingPlace(view: EditorView, block: HTMLElement, change: () => void): void {
  const pane = block.isConnected ? paneOf(view) : null;
  const before = pane ? block.getBoundingClientRect() : null;
  change();
  if (!pane || !before || before.bottom > pane.getBoundingClientRect().top) return;
  const grown = block.getBoundingClientRect().height - before.height;
  if (grown !== 0) pane.scrollTop += grown;
}

/**
 * The shared view of a drawn block: the node's own source (editable) and,
 * under it, the preview with the picture and a note line. Only the latest
 * drawing counts; a failure keeps the last picture that worked, dimmed, with
 * the engine's one-line message.
 */
export function renderedView(node: ProseNode, view: EditorView, getPos: () => number | undefined, renderer: Renderer, source: { dom: HTMLElement; contentDOM: HTMLElement }): NodeView {
  let current = node;
  let turn = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const dom = document.createElement("div");
  dom.className = node.type.name === "raw_block" ? "rendered-block raw-block" : "rendered-block";
  dom.dataset.kind = renderer.name;
  const preview = document.createElement("div");
  preview.className = "rendered-preview";
  preview.contentEditable = "false";
  const output = document.createElement("div");
  output.className = "rendered-output";
  const note = document.createElement("div");
  note.className = "rendered-note";
  preview.append(output, note);
  dom.append(source.dom, preview);
  const kept = renderer.sizedBySource ? drawnHeight(renderer.name, node.textContent) : undefined;
  if (kept !== undefined) dom.style.minHeight = `${kept}px`;

  const state = (next: State, message = "") => {
    dom.dataset.state = next;
    if (next !== "loading") dom.style.minHeight = "";
    note.textContent = message;
    if (output.childNodes.length > 0) dom.dataset.pictured = "";
    else delete dom.dataset.pictured;
  };

  const draw = async () => {
    const mine = ++turn;
    const text = current.textContent;
    if (!renderer.ready()) {
      state("loading", t(renderer.loading));
      try {
        await renderer.load();
      } catch {
        // Asked for again at the next drawing.
        return;
      }
      if (mine !== turn) return;
    }
    if (renderer.blank(text)) {
      output.replaceChildren();
      state("empty", t(renderer.empty));
      return;
    }
    try {
      const html = await renderer.render(text, view);
      if (mine !== turn) return;
      if (!html) {
        output.replaceChildren();
        state("empty", t(renderer.empty));
        return;
      }
      keepingPlace(view, dom, () => {
        output.innerHTML = html;
        state("ready");
      });
      requestAnimationFrame(() => {
        if (mine === turn && dom.isConnected && dom.dataset.open === undefined && dom.dataset.state === "ready" && current.textContent === text) {
          keepHeight(renderer.name, text, dom.getBoundingClientRect().height);
        }
      });
    } catch (error) {
      if (mine !== turn) return;
      const message = error instanceof Error ? error.message : String(error);
      state("error", message.split("\n")[0]!);
    }
  };
  const schedule = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      void draw();
    }, SETTLE);
  };
  const stopLanguage = onLanguageChanged(() => void draw());
  const stopWatch = renderer.watch?.(view, () => void draw()) ?? (() => {});
  void draw();

  preview.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const link = (event.target as Element).closest?.("a[href]");
    if (link && link.getAttribute("href")!.startsWith("#")) return;
    const at = getPos();
    if (at === undefined) return;
    const inside = Math.min(Math.max(0, renderer.caret(current.textContent)), current.content.size);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at + 1 + inside)));
    view.focus();
  });

  // A link in a picture never leaves the page; one to `#` and an anchor goes to that heading.
  preview.addEventListener("click", (event) => {
    const link = (event.target as Element).closest?.("a[href]");
    if (!link) return;
    event.preventDefault();
    const href = link.getAttribute("href")!;
    if (!href.startsWith("#")) return;
    let anchor = href.slice(1);
    try {
      anchor = decodeURIComponent(anchor);
    } catch {
      // An anchor that is no escaped text is looked for as it stands.
    }
    revealHeading(view, anchor);
  });

  return {
    dom,
    contentDOM: source.contentDOM,
    update(next) {
      if (next.type !== current.type || rendererFor(next) !== renderer || JSON.stringify(next.attrs) !== JSON.stringify(current.attrs)) return false;
      const changed = next.textContent !== current.textContent;
      current = next;
      if (changed) schedule();
      return true;
    },
    // The preview and the attributes the view sets are not edits.
    ignoreMutation: (mutation) => mutation.type !== "selection" && !source.contentDOM.contains(mutation.target),
    stopEvent: (event) => preview.contains(event.target as Node),
    destroy() {
      turn++;
      if (timer !== undefined) clearTimeout(timer);
      stopLanguage();
      stopWatch();
    },
  };
}

/** A raw block: drawn from its source when its kind has a renderer, else a quiet box with its kind's label. */
export const rawBlockView = $view(rawBlockSchema.node, () => (node, view, getPos) => {
  const pre = document.createElement("pre");
  pre.dataset.type = "raw";
  pre.dataset.kind = node.attrs.kind as string;
  const code = document.createElement("code");
  pre.append(code);
  const renderer = rendererFor(node);
  if (renderer) return renderedView(node, view, getPos, renderer, { dom: pre, contentDOM: code });
  const box = document.createElement("div");
  box.className = "raw-block";
  box.dataset.kind = node.attrs.kind as string;
  const label = document.createElement("span");
  label.className = "raw-label";
  label.contentEditable = "false";
  const kind = node.attrs.kind as RawKind;
  const relabel = () => {
    label.textContent = t(RAW_LABELS[kind] ?? RAW_LABELS.math);
  };
  relabel();
  const stopLanguage = onLanguageChanged(relabel);
  box.append(label, pre);
  return {
    dom: box,
    contentDOM: code,
    update: (next) => next.type === node.type && next.attrs.kind === node.attrs.kind && rendererFor(next) === null,
    ignoreMutation: (mutation) => mutation.type !== "selection" && !code.contains(mutation.target),
    destroy: stopLanguage,
  };
});

/** Code blocks: one in a diagram's language is drawn from its source; any other as the schema draws it, made again when its attributes change. */
export const codeBlockView = $view(codeBlockSchema.node, () => (node, view, getPos) => {
  const pre = document.createElement("pre");
  const language = String(node.attrs.language ?? "");
  if (language) pre.dataset.language = language;
  const code = document.createElement("code");
  pre.append(code);
  const renderer = rendererFor(node);
  if (renderer) return renderedView(node, view, getPos, renderer, { dom: pre, contentDOM: code });
  return {
    dom: pre,
    contentDOM: code,
    update: (next) => next.type === node.type && JSON.stringify(next.attrs) === JSON.stringify(node.attrs),
  };
});

/** The writing view's node views of drawn blocks. */
export const renderedViews = [rawBlockView, codeBlockView].flat();

/**
 * Keys of drawn blocks, for a text selection. Inside one: Escape, Command+Enter,
 * or Enter with an empty selection in a one-line renderer, put the caret just
 * after the block. Backspace in a block whose source is blank gives back an
 * empty paragraph.
 */
export function renderedKey(view: EditorView, event: KeyboardEvent): boolean {
  const { state } = view;
  const selection = state.selection;
  if (!(selection instanceof TextSelection)) return false;
  const $from = selection.$from;
  const block = $from.parent;
  const renderer = rendererFor(block);
  if (!renderer) return false;
  const command = event.ctrlKey || event.metaKey;
  const leave = (event.key === "Escape" && !command && !event.altKey && !event.shiftKey) ||
    (event.key === "Enter" && command && !event.altKey && !event.shiftKey) ||
    (event.key === "Enter" && !command && !event.altKey && !event.shiftKey && selection.empty && renderer.oneLine === true);
  if (leave) {
    const after = $from.after();
    const next = state.doc.resolve(after).nodeAfter;
    let tr = state.tr;
    if (next && next.isTextblock && !opensInPlace(next)) tr = tr.setSelection(TextSelection.create(tr.doc, after + 1));
    else tr = tr.setSelection(new GapCursor(tr.doc.resolve(after)));
    view.dispatch(tr.scrollIntoView());
    return true;
  }
  if (event.key === "Backspace" && !command && !event.altKey && !event.shiftKey && selection.empty && renderer.blank(block.textContent)) {
    const from = $from.before();
    const tr = state.tr.replaceWith(from, $from.after(), state.schema.nodes.paragraph!.create());
    view.dispatch(tr.setSelection(TextSelection.create(tr.doc, from + 1)));
    return true;
  }
  return false;
}
