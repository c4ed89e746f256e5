/**
 * The source view's speed: a keystroke in a 100,000-line document (main-thread
 * time of one dispatched insertion with every extension of the view: the
 * long-line count, hanging indents, right-to-left marks, colouring, the
 * update listener handing the change on) and opening a 10 MiB document up to
 * the first line in the DOM (state, view and first measure as happy-dom runs
 * them; no real painting happens here). The peer is the same editor component
 * with no extensions on the same text in the same run; one case also hands
 * every stroke to a document session, which composes it onto its pending set. Each case prints
 * "name: ours X, peer Y, ratio Z".
 */
import { bench, describe } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { createSourceView } from "../src/editor/sourceView";
import { DocumentSession } from "../src/session/documentSession";

const KEYSTROKE_TARGET_MS = 16;
const LINES = 100_000;
const TEN_MIB = 10 * 1024 * 1024;

function document100k(): string {
  const rows = ["# Heading", "Some *emphasis* and a [link](a.md) in a sentence.", "- a list item", "", "```js", "const x = 1;", "```"];
  return Array.from({ length: LINES }, (_, i) => rows[i % rows.length]).join("\n");
}

function document10MiB(): string {
  const paragraph = "Lorem ipsum dolor sit amet, **consectetur** adipiscing elit. 写作需要安静的空间。\n\n";
  return paragraph.repeat(Math.ceil(TEN_MIB / paragraph.length));
}

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function host(): HTMLElement {
  const element = document.createElement("div");
  element.style.height = "800px";
  document.body.append(element);
  return element;
}

function ours(text: string, parent: HTMLElement) {
  return createSourceView({
    parent, text, kind: "markdown", name: "a.md", path: "/w/a.md", bytes: text.length,
    readOnly: false, wrap: true, lang: "en", mac: false, onChanges: () => {},
  });
}

function keystrokes(view: EditorView, rounds: number): number {
  const samples: number[] = [];
  const middle = view.state.doc.line(Math.floor(view.state.doc.lines / 2)).to;
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    view.dispatch({ changes: { from: middle + i, insert: "x" }, selection: { anchor: middle + i + 1 }, userEvent: "input.type" });
    samples.push(performance.now() - start);
  }
  return median(samples);
}

const printed = new Set<string>();

// Prints each case once, however often the bench runner repeats it.
function line(name: string, our: number, peer: number, note = ""): void {
  if (printed.has(name)) return;
  printed.add(name);
  console.log(`${name}: ours ${our.toFixed(2)} ms, peer ${peer.toFixed(2)} ms, ratio ${(our / peer).toFixed(2)}${note}`);
}

describe("source view", () => {
  bench(
    "keystroke in 100,000 lines",
    () => {
      const text = document100k();
      const mine = ours(text, host());
      const bare = new EditorView({ state: EditorState.create({ doc: text }), parent: host() });
      // The first strokes finish the initial parse of the visible part.
      keystrokes(mine.view, 20);
      keystrokes(bare, 20);
      const a = keystrokes(mine.view, 200);
      const b = keystrokes(bare, 200);
      line("keystroke-100k-lines", a, b, ` (target under ${KEYSTROKE_TARGET_MS} ms: ${a < KEYSTROKE_TARGET_MS ? "met" : "missed"})`);
      mine.destroy();
      bare.destroy();
    },
    { iterations: 1, warmupIterations: 0 },
  );

  bench(
    "keystroke in 100,000 lines through the document session",
    () => {
      const text = document100k();
      // Every stroke is composed onto the session's pending set, as while the writer types before a flush.
      const session = new DocumentSession({ id: "bench", path: "/w/a.md", kind: "markdown", chars: text.length }, "source");
      const mine = createSourceView({
        parent: host(), text, kind: "markdown", name: "a.md", path: "/w/a.md", bytes: text.length,
        readOnly: false, wrap: true, lang: "en", mac: false, onChanges: (_list, source, set) => session.enqueue(set, source),
      });
      const bare = new EditorView({ state: EditorState.create({ doc: text }), parent: host() });
      keystrokes(mine.view, 20);
      keystrokes(bare, 20);
      const a = keystrokes(mine.view, 200);
      const b = keystrokes(bare, 200);
      line("keystroke-100k-lines-session", a, b, ` (target under ${KEYSTROKE_TARGET_MS} ms: ${a < KEYSTROKE_TARGET_MS ? "met" : "missed"})`);
      mine.destroy();
      bare.destroy();
    },
    { iterations: 1, warmupIterations: 0 },
  );

  bench(
    "open 10 MiB to the first line",
    () => {
      const text = document10MiB();
      const open = (make: (parent: HTMLElement) => { view: EditorView; destroy(): void }) => {
        const samples: number[] = [];
        for (let i = 0; i < 3; i++) {
          const parent = host();
          const start = performance.now();
          const made = make(parent);
          if (!made.view.contentDOM.querySelector(".cm-line")) throw new Error("no line drawn");
          samples.push(performance.now() - start);
          made.destroy();
          parent.remove();
        }
        return median(samples);
      };
      const a = open((parent) => ours(text, parent));
      const b = open((parent) => {
        const view = new EditorView({ state: EditorState.create({ doc: text }), parent });
        return { view, destroy: () => view.destroy() };
      });
      line("open-10MiB-first-line", a, b);
    },
    { iterations: 1, warmupIterations: 0 },
  );
});
