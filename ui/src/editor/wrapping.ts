/**
 * Line wrapping with hanging indents: a wrapped line that begins with white
 * space continues under its own indentation. Only the visible lines are
 * measured, so a paged segment of a quarter of a million characters costs
 * what the screen shows.
 */
import { RangeSetBuilder, type Extension } from "@codemirror/state";
import { Decoration, Direction, EditorView, ViewPlugin, gutters, type DecorationSet } from "@codemirror/view";
import { visibleDecorations } from "./visibleDecorations";

/** Left padding of every line, in pixels. */
export const LINE_PADDING = 14;

/** The leading width of a line in characters: spaces count 1, tabs advance to the next tab stop. */
export function leadingWidth(text: string, tabSize: number): number {
  let width = 0;
  for (const c of text) {
    if (c === " ") width += 1;
    else if (c === "\t") width += tabSize - (width % tabSize);
    else break;
  }
  return width;
}

const cache = new Map<number, Decoration>();
function indentDecoration(width: number): Decoration {
  let deco = cache.get(width);
  if (!deco) {
    deco = Decoration.line({
      attributes: { style: `text-indent: -${width}ch; padding-inline-start: calc(${width}ch + ${LINE_PADDING}px)` },
    });
    cache.set(width, deco);
  }
  return deco;
}

function hangingIndents(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const tabSize = view.state.tabSize;
  let last = -1;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = view.state.doc.lineAt(pos);
      if (line.number > last) {
        last = line.number;
        const head = line.text.slice(0, Math.min(line.length, 200));
        const width = leadingWidth(head, tabSize);
        if (width > 0) builder.add(line.from, line.from, indentDecoration(width));
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

const hanging = visibleDecorations(hangingIndents);

/**
 * Wrapped text never scrolls sideways, so the line numbers need not be pinned
 * against it. Pinned with `position: sticky`, the gutter is a layer of its own
 * as tall as the whole text: every frame of a long segment pays for it, and
 * past some 30,000 pixels the web view draws none of its numbers. In the flow
 * of the text it is drawn with the lines, the same pixels.
 */
const flowingGutter: Extension = [
  gutters({ fixed: false }),
  EditorView.theme({ ".cm-gutters": { zIndex: "auto" } }),
];

/** The line numbers' gutter, before the text; the source view has none after it. */
function gutterOf(view: EditorView): HTMLElement | null {
  return view.scrollDOM.querySelector<HTMLElement>(":scope > .cm-gutters-before");
}

/**
 * Unwrapped text scrolls sideways while its line numbers stay beside it. The
 * gutter stays in the flow of the text, for the reason above, and is shifted
 * back by as far as the text scrolled sideways: vertically it moves with its
 * lines by construction, and the shift is one property that costs no layout.
 */
const sidewaysPin = ViewPlugin.fromClass(
  class {
    constructor(readonly view: EditorView) {
      this.place();
    }
    place() {
      const gutter = gutterOf(this.view);
      if (gutter) {
        const x = this.view.scrollDOM.scrollLeft;
        gutter.style.translate = x === 0 ? "" : `${x}px 0`;
      }
    }
    destroy() {
      const gutter = gutterOf(this.view);
      if (gutter) gutter.style.translate = "";
    }
  },
  {
    eventObservers: {
      scroll() {
        this.place();
      },
    },
    // The text under the shifted gutter is covered, so the caret is never scrolled to behind it.
    provide: () =>
      EditorView.coveredMargins.of((view) => {
        const gutter = gutterOf(view);
        if (!gutter) return null;
        const box = gutter.getBoundingClientRect();
        return view.textDirection === Direction.LTR ? { left: box.right, elt: gutter } : { right: box.left, elt: gutter };
      }),
  },
);

/** What the `wrapping` slot holds when wrapping is on. */
export const wrappingOn: Extension = [EditorView.lineWrapping, hanging, flowingGutter];

/** What the `wrapping` slot holds when wrapping is off, set so or for very long lines. */
export const wrappingOff: Extension = [gutters({ fixed: false }), sidewaysPin];
