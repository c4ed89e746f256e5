/**
 * What the writing view's typography decorations cost, against the same
 * writing view without them in the same run: opening a 2,000-paragraph
 * English and a 2,000-paragraph Japanese document (the editor built over
 * the projection's document and its first paint, with every member's
 * decorations drawn), and one keystroke in the middle of each (the
 * transaction applied and the view redrawn). The view runs under jsdom, so
 * the times are those of the plug-ins' work and ProseMirror's DOM updates,
 * not of the browser's layout. The test page's MutationObserver walks the whole
 * tree each time ProseMirror stops and starts watching, around every update (a
 * browser's does not), which would weigh each keystroke by the count of the
 * page's nodes; both views stop watching before their keystrokes, so that
 * walk is measured on neither. Each time is the median over several runs,
 * both documents summed. Prints "typography-open: ours X ms, plain Y ms,
 * ratio Z" and "typography-keystroke: ours X ms, plain Y ms, ratio Z" (the
 * keystroke's target ratio is under 1.5).
 */
import { bench, describe } from "vitest";
import { EditorState, TextSelection, type Plugin } from "@milkdown/kit/prose/state";
import { EditorView } from "@milkdown/kit/prose/view";
import { MarkdownProjection } from "../src/editor/rich/projection";
import { testContext } from "../src/editor/rich/testContext";
import { typographyPlugins } from "../src/editor/rich/typography/plugins";

const PARAGRAPHS = 2000;
const OPENS = 5;
const STROKES = 40;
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

function plugins(language: string, decorated: boolean): Plugin[] {
  if (!decorated) return [];
  return typographyPlugins({
    language: () => language,
    interfaceLanguage: () => "en",
    hyphenate: () => false,
    thaiSegmentation: () => true,
    invertedMarks: () => true,
    // jsdom has no CSS spacing properties: every member that can draw, draws.
    lacks: { autospace: true, trim: true },
  });
}

/** The view without its mutation watcher: see the head of this file. */
function unwatched(view: EditorView): void {
  const watcher = (view as unknown as { domObserver: { stop(): void; observer: unknown } }).domObserver;
  watcher.stop();
  watcher.observer = { observe() {}, disconnect() {}, takeRecords: () => [] };
}

interface Measured {
  open: number;
  keystroke: number;
  decorations: number;
}

function measure(projection: MarkdownProjection, language: string, decorated: boolean): Measured {
  const opens: number[] = [];
  let view: EditorView | null = null;
  let parent: HTMLElement | null = null;
  for (let i = 0; i < OPENS; i++) {
    view?.destroy();
    parent?.remove();
    parent = document.createElement("div");
    document.body.append(parent);
    const start = performance.now();
    view = new EditorView(parent, { state: EditorState.create({ doc: projection.doc, plugins: plugins(language, decorated) }) });
    opens.push(performance.now() - start);
  }
  const decorations = view!.dom.querySelectorAll("[class^='pm-']").length;
  unwatched(view!);
  // The caret in a paragraph in the middle, typing one letter at a time.
  let at = -1;
  projection.doc.forEach((node, offset, index) => {
    if (at < 0 && index >= projection.doc.childCount / 2 && node.type.name === "paragraph") at = offset + 10;
  });
  view!.dispatch(view!.state.tr.setSelection(TextSelection.create(view!.state.doc, at)));
  const strokes: number[] = [];
  for (let i = 0; i < STROKES; i++) {
    const start = performance.now();
    view!.dispatch(view!.state.tr.insertText("x"));
    strokes.push(performance.now() - start);
  }
  view!.destroy();
  parent!.remove();
  return { open: median(opens), keystroke: median(strokes.slice(5)), decorations };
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
  const ctx = await testContext();
      const documents = [
        { language: "en", projection: new MarkdownProjection(english(), ctx) },
        { language: "ja", projection: new MarkdownProjection(japanese(), ctx) },
      ];
      const ours = { open: 0, keystroke: 0 };
      const plain = { open: 0, keystroke: 0 };
      const drawn: string[] = [];
      for (const { language, projection } of documents) {
        // Plain first, so a warming engine favours the decorated view, not the other way.
        measure(projection, language, false);
        const off = measure(projection, language, false);
        const on = measure(projection, language, true);
        plain.open += off.open;
        plain.keystroke += off.keystroke;
        ours.open += on.open;
        ours.keystroke += on.keystroke;
        drawn.push(`${language} ${on.decorations} decorations`);
      }
      const ratio = ours.keystroke / plain.keystroke;
      process.stdout.write(`typography-open: ours ${ours.open.toFixed(2)} ms, plain ${plain.open.toFixed(2)} ms, ratio ${(ours.open / plain.open).toFixed(2)} (${drawn.join(", ")})\n`);
      process.stdout.write(
        `typography-keystroke: ours ${ours.keystroke.toFixed(3)} ms, plain ${plain.keystroke.toFixed(3)} ms, ratio ${ratio.toFixed(2)} (target under ${KEYSTROKE_TARGET}: ${ratio < KEYSTROKE_TARGET ? "met" : "missed"})\n`,
      );
}
