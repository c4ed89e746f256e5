/**
 * Formulas drawn in the writing view: the formula in a line, whose picture
 * shows while it is closed and whose source shows while the caret is in it,
 * and the formula block's renderer.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView, NodeView } from "@milkdown/kit/prose/view";
import { SETTLE, type Renderer } from "../rendered";
import { blockTex, formula, renderFormula } from "./formula";
import { loadMath, mathEngine } from "./engine";

/** Where a press on a formula's picture puts the caret: just before its closing delimiter, or at the end. */
export function mathCaret(source: string): number {
  const f = formula(source);
  if (!f) return source.length;
  const trimmedEnd = source.replace(/\s+$/, "").length;
  const closer = source.trim().endsWith("$$") || source.trim().endsWith("\\)") || source.trim().endsWith("\\]") ? 2 : 1;
  return Math.max(0, trimmedEnd - closer);
}

/** The view of `math_inline`: the picture (not editable) and the source (the editable text). */
export class MathInlineView implements NodeView {
  readonly dom: HTMLElement;
  readonly contentDOM: HTMLElement;
  private readonly picture: HTMLElement;
  private node: ProseNode;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private turn = 0;

  constructor(node: ProseNode, private readonly view: EditorView, private readonly getPos: () => number | undefined) {
    this.node = node;
    this.dom = document.createElement("span");
    this.dom.className = "math-inline";
    this.dom.dataset.type = "math";
    this.picture = document.createElement("span");
    this.picture.className = "math-render";
    this.picture.contentEditable = "false";
    this.contentDOM = document.createElement("span");
    this.contentDOM.className = "math-source";
    this.dom.append(this.picture, this.contentDOM);
    this.picture.addEventListener("mousedown", (event) => this.press(event));
    this.draw();
  }

  private draw(): void {
    const mine = ++this.turn;
    const source = this.node.textContent;
    const f = formula(source);
    this.dom.removeAttribute("title");
    if (!f) {
      this.picture.textContent = source;
      delete this.dom.dataset.state;
      return;
    }
    if (f.tex.trim() === "") {
      this.picture.replaceChildren();
      this.dom.dataset.state = "empty";
      return;
    }
    const katex = mathEngine();
    if (!katex) {
      this.picture.textContent = source;
      this.dom.dataset.state = "loading";
      loadMath().then(
        () => mine === this.turn && this.draw(),
        () => undefined,
      );
      return;
    }
    try {
      this.picture.innerHTML = renderFormula(katex, f.tex, f.display);
      this.dom.dataset.state = "ready";
    } catch (error) {
      this.picture.textContent = source;
      this.dom.dataset.state = "error";
      this.dom.title = (error as Error).message;
    }
  }

  private press(event: MouseEvent): void {
    if (event.button !== 0) return;
    event.preventDefault();
    const at = this.getPos();
    if (at === undefined) return;
    const inside = Math.min(mathCaret(this.node.textContent), this.node.content.size);
    this.view.dispatch(this.view.state.tr.setSelection(TextSelection.create(this.view.state.doc, at + 1 + inside)));
    this.view.focus();
  }

  update(node: ProseNode): boolean {
    if (node.type !== this.node.type) return false;
    const changed = node.textContent !== this.node.textContent;
    this.node = node;
    if (changed) {
      if (this.timer !== undefined) clearTimeout(this.timer);
      this.timer = setTimeout(() => {
        this.timer = undefined;
        this.draw();
      }, SETTLE);
    }
    return true;
  }

  stopEvent(event: Event): boolean {
    return this.picture.contains(event.target as Node);
  }

  ignoreMutation(mutation: MutationRecord | { type: "selection"; target: Node }): boolean {
    return mutation.type !== "selection" && !this.contentDOM.contains(mutation.target);
  }

  destroy(): void {
    this.turn++;
    if (this.timer !== undefined) clearTimeout(this.timer);
  }
}

/** The formula block's renderer: KaTeX in display mode over the block's TeX. */
export const mathBlock: Renderer = {
  name: "math",
  load: () => loadMath().then(() => undefined),
  ready: () => mathEngine() !== null,
  blank: (source) => blockTex(source).trim() === "",
  render: (source) => renderFormula(mathEngine()!, blockTex(source), true),
  caret: (source) => {
    const last = source.lastIndexOf("\n");
    return last >= 0 ? last : source.length;
  },
  loading: "ui.mathLoading",
  empty: "ui.mathEmpty",
  sizedBySource: true,
};
