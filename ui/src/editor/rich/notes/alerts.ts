/**
 * Alerts drawn and made in the writing view: a quote carrying an alert shows
 * a title row with the kind's icon and title (never part of the text), and
 * Enter after a marker line makes a plain quote an alert. The marker stays in the
 * file exactly as written.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import type { NodeView } from "@milkdown/kit/prose/view";
import { t } from "../../../i18n/translate";
import { onLanguageChanged } from "../../../i18n/catalog";
import icons from "../../../../data/alerts.json";
import { ALERT_KINDS, ALERT_TITLES, alertKind, type AlertKind } from "../noteSyntax";

export { ALERT_KINDS, ALERT_TITLES, alertKind, type AlertKind };

const SVG = "http://www.w3.org/2000/svg";

/** The kind's icon: one path in a 16 by 16 box, stroked in the text colour around it. */
export function alertIcon(kind: AlertKind): SVGSVGElement {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 16 16");
  svg.setAttribute("width", "16");
  svg.setAttribute("height", "16");
  svg.setAttribute("aria-hidden", "true");
  svg.classList.add("alert-icon");
  const path = document.createElementNS(SVG, "path");
  path.setAttribute("d", (icons as Record<AlertKind, string>)[kind]);
  for (const [name, value] of [["fill", "none"], ["stroke", "currentColor"], ["stroke-width", "1.5"], ["stroke-linecap", "round"], ["stroke-linejoin", "round"]]) {
    path.setAttribute(name!, value!);
  }
  svg.append(path);
  return svg;
}

/** The five titles in the interface language. */
export function alertTitles(): Record<AlertKind, string> {
  return Object.fromEntries(ALERT_KINDS.map((kind) => [kind, t(ALERT_TITLES[kind])])) as Record<AlertKind, string>;
}

/** The view of a quote: an ordinary quote, or an alert with its title row above its content. */
export class BlockquoteView implements NodeView {
  readonly dom: HTMLElement;
  readonly contentDOM: HTMLElement;
  private readonly kind: AlertKind | null;
  private stopLanguage: () => void = () => {};

  constructor(private node: ProseNode) {
    this.kind = alertKind(String(node.attrs.alert ?? ""));
    this.dom = document.createElement("blockquote");
    if (!this.kind) {
      this.contentDOM = this.dom;
      return;
    }
    const kind = this.kind;
    this.dom.dataset.alert = kind;
    const title = document.createElement("div");
    title.className = "alert-title";
    title.contentEditable = "false";
    const label = document.createElement("span");
    const retitle = () => {
      label.textContent = t(ALERT_TITLES[kind]);
    };
    retitle();
    this.stopLanguage = onLanguageChanged(retitle);
    title.append(alertIcon(kind), label);
    this.contentDOM = document.createElement("div");
    this.contentDOM.className = "alert-body";
    this.dom.append(title, this.contentDOM);
  }

  update(node: ProseNode): boolean {
    if (node.type !== this.node.type || alertKind(String(node.attrs.alert ?? "")) !== this.kind) return false;
    this.node = node;
    return true;
  }

  ignoreMutation(mutation: MutationRecord | { type: "selection"; target: Node }): boolean {
    return mutation.type !== "selection" && !this.contentDOM.contains(mutation.target) && mutation.target !== this.contentDOM;
  }

  destroy(): void {
    this.stopLanguage();
  }
}

type Dispatch = (tr: Transaction) => void;

/**
 * Enter at the end of the first paragraph of a plain quote whose whole text
 * is a marker line makes the quote that alert, keeping the marker as typed,
 * and leaves the caret on the quote's first line of text.
 */
export function alertOnEnter(state: EditorState, dispatch?: Dispatch): boolean {
  const { $head, empty } = state.selection;
  if (!empty || $head.depth < 2 || $head.parent.type.name !== "paragraph") return false;
  const quote = $head.node(-1);
  if (quote.type.name !== "blockquote" || quote.attrs.alert || $head.index(-1) !== 0) return false;
  const text = $head.parent.textContent;
  if ($head.parentOffset !== $head.parent.content.size || !alertKind(text) || text !== text.trim() || /[\\]$/.test(text)) return false;
  if (dispatch) {
    const quotePos = $head.before(-1);
    const tr = state.tr.setNodeMarkup(quotePos, undefined, { ...quote.attrs, alert: text });
    tr.delete($head.start(), $head.end());
    tr.setSelection(TextSelection.create(tr.doc, $head.start()));
    dispatch(tr.scrollIntoView());
  }
  return true;
}
