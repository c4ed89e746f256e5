/**
 * What the writing view's typography decorations cost, against the same
 * writing view without them in the same run: both sides are the view the
 * program opens (`WritingController.create` over a document session, with the
 * writing editor's schema and every plug-in it installs), and the only
 * difference is the view's `typography` option, which leaves the seven-member
 * typography family out. Measured: opening a 2,000-paragraph English and a
 * 2,000-paragraph Japanese document (the editor built, the source read into
 * it and its first paint, with every member's decorations drawn), and one
 * keystroke in the middle of each (the transaction applied through the view's
 * dispatch and the view redrawn). The view runs under happy-dom, so the times
 * are those of the plug-ins' work and ProseMirror's DOM updates, not of the
 * browser's layout. The test page's MutationObserver walks the whole tree each
 * time ProseMirror stops and starts watching, around every update (a
 * browser's does not), which would weigh each keystroke by the count of the
 * page's nodes; both views stop watching before their keystrokes, so that
 * walk is measured on neither. Both views are open at once and measured in
 * turns (see `measure`); each time is the median over several opens or 180
 * keystrokes, both documents summed. Prints "typography-open: ours X ms, plain Y ms,
 * ratio Z" and "typography-keystroke: ours X ms, plain Y ms, ratio Z" (the
 * keystroke's target ratio is under 1.5).
 */
import { EditorState as SourceState } from "@codemirror/state";
import { bench, describe, vi } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { FakeEngine } from "../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../src/services/bridge", () => ({ request: (req: never) => engine.current.request(req) }));

import { DocumentSession } from "../src/session/documentSession";
import { WritingController } from "../src/editor/rich/controller";

const PARAGRAPHS = 2000;
const OPENS = 5;
const STROKES = 200;
/** The first keystrokes of each view, left out of its median while the compiler settles. */
const WARM_STROKES = 20;
const KEYSTROKE_TARGET = 1.5;

function english(): string {
  const out: string[] = [];
  for (let i = 0; i < PARAGRAPHS; i++) {
    out.push(`She said "it's paragraph ${i}" -- and the writer's notes... went on, 'quietly', past the 1st and 2nd drafts of the book's *long* middle part.`);
  }
  return out.join("\n\n") + "\n";
}

function japanese(): string {
  const out: string[] = [];
  for (let i = 0; i < PARAGRAPHS; i++) {
    out.push(`｜東京《とうきょう》でHTMLとCSSを学んだ「${i}番目」の段落です。漢字《かんじ》とかなが混ざり、（括弧）」の後にも文が続きます。`);
  }
  return out.join("\n\n") + "\n";
}

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/** The view without its mutation watcher: see the head of this file. */
function unwatched(view: EditorView): void {
  const watcher = (view as unknown as { domObserver: { stop(): void; observer: unknown } }).domObserver;
  watcher.stop();
  watcher.observer = { observe() {}, disconnect() {}, takeRecords: () => [] };
}

/** One side's times: opening the document and a keystroke, each a median. */
interface Measured {
  open: number;
  keystroke: number;
}

// happy-dom's CSS.supports answers yes for every property, so the view would take the
// page for one that spaces CJK text itself; the page answers here as an engine without
// those two properties, so every member that can draw, draws. (Its `CSS` is a fresh
// object on every read: the answer is changed on their prototype.)
const page = Object.getPrototypeOf(CSS) as { supports(property: string, value?: string): boolean };
const supports = page.supports;
page.supports = function (this: unknown, property: string, value?: string): boolean {
  if (property === "text-autospace" || property === "text-spacing-trim") return false;
  return supports.call(this, property, value);
};

let opened = 0;

/** A writing view opened over `text` as the program opens one, its language detected as `language`. */
async function open(text: string, language: string, typography: boolean): Promise<WritingController> {
  const fake = new FakeEngine();
  engine.current = fake;
  const path = `/w/${opened++}.md`;
  fake.file(path, text);
  const info = (await fake.request({ type: "open", path })) as { language?: string | null };
  info.language = language;
  const session = new DocumentSession(info as never, "writing");
  session.state = SourceState.create({ doc: text });
  const failures: unknown[] = [];
  const controller = await WritingController.create(session, (error) => failures.push(error), { typography });
  if (failures.length > 0) throw failures[0];
  session.projection = controller;
  return controller;
}

/** The caret in a paragraph in the middle of the document. */
function caretInMiddle(view: EditorView): void {
  let at = -1;
  const doc = view.state.doc;
  doc.forEach((node, offset, index) => {
    if (at < 0 && index >= doc.childCount / 2 && node.type.name === "paragraph") at = offset + 10;
  });
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at)));
}

function timed(act: () => void): number {
  const start = performance.now();
  act();
  return performance.now() - start;
}

/**
 * Both views over one document, measured in turns: each open and each keystroke
 * of the plain view is followed or preceded by one of the decorated view (the
 * order swapped every turn), so a collection of garbage or a tier of the
 * compiler arriving mid-run weighs on both alike.
 */
async function measure(text: string, language: string): Promise<{ plain: Measured; ours: Measured; decorations: number }> {
  const sides = [false, true];
  const opens: number[][] = [[], []];
  const views: (WritingController | null)[] = [null, null];
  for (let i = 0; i < OPENS; i++) {
    for (const k of i % 2 === 0 ? [0, 1] : [1, 0]) {
      views[k]?.destroy();
      views[k]?.root.remove();
      const start = performance.now();
      const controller = await open(text, language, sides[k]!);
      document.body.append(controller.root);
      opens[k]!.push(performance.now() - start);
      views[k] = controller;
    }
  }
  const controllers = views as WritingController[];
  const decorations = controllers[1]!.view.dom.querySelectorAll("[class^='pm-']").length;
  for (const controller of controllers) {
    unwatched(controller.view);
    caretInMiddle(controller.view);
  }
  const strokes: number[][] = [[], []];
  for (let i = 0; i < STROKES; i++) {
    for (const k of i % 2 === 0 ? [0, 1] : [1, 0]) {
      const view = controllers[k]!.view;
      strokes[k]!.push(timed(() => view.dispatch(view.state.tr.insertText("x"))));
    }
  }
  for (const controller of controllers) {
    controller.destroy();
    controller.root.remove();
  }
  const side = (k: number): Measured => ({ open: median(opens[k]!), keystroke: median(strokes[k]!.slice(WARM_STROKES)) });
  return { plain: side(0), ours: side(1), decorations };
}

let ran = false;

describe("typography", () => {
  bench(
    "decorating 2,000 English and 2,000 Japanese paragraphs and a keystroke",
    async () => {
      // Measured once: the bench's warm-up call would only print the lines again.
      if (ran) return;
      ran = true;
      try {
        await run();
      } catch (error) {
        // A failing case would otherwise vanish from the bench's summary.
        process.stdout.write(`typography: failed: ${(error as Error).stack ?? String(error)}\n`);
        throw error;
      }
    },
    { iterations: 1, warmupIterations: 0, time: 0 },
  );
});

async function run(): Promise<void> {
  const documents = [
    { language: "en", text: english() },
    { language: "ja", text: japanese() },
  ];
  const ours = { open: 0, keystroke: 0 };
  const plain = { open: 0, keystroke: 0 };
  const drawn: string[] = [];
  for (const { language, text } of documents) {
    const { plain: off, ours: on, decorations } = await measure(text, language);
    plain.open += off.open;
    plain.keystroke += off.keystroke;
    ours.open += on.open;
    ours.keystroke += on.keystroke;
    drawn.push(`${language} ${decorations} decorations`);
  }
  const ratio = ours.keystroke / plain.keystroke;
  process.stdout.write(`typography-open: ours ${ours.open.toFixed(2)} ms, plain ${plain.open.toFixed(2)} ms, ratio ${(ours.open / plain.open).toFixed(2)} (${drawn.join(", ")})\n`);
  process.stdout.write(
    `typography-keystroke: ours ${ours.keystroke.toFixed(3)} ms, plain ${plain.keystroke.toFixed(3)} ms, ratio ${ratio.toFixed(2)} (target under ${KEYSTROKE_TARGET}: ${ratio < KEYSTROKE_TARGET ? "met" : "missed"})\n`,
  );
}
