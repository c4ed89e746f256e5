/**
 * The split view's speed: one scroll-following alignment (`SplitSync.track`
 * with the source pane leading) in a 2,000-block document, the real source
 * view, the real writing view and the block map of the projection, against a
 * binary search over the same tops already gathered into a plain array (the
 * peer), same run. An alignment measures both panes' tops lazily (the halving
 * reads only the tops it needs), finds the block on the leader's reading line
 * and sets the follower's scroll. happy-dom lays nothing out, so the panes'
 * scroll figures are given by hand and the source tops are the editor's own
 * height estimates (the writing blocks stand three times as tall). Prints "split-track: ours X ms, peer Y ms, ratio Z".
 */
import { EditorState as SourceState } from "@codemirror/state";
import { EditorView as SourceView } from "@codemirror/view";
import { bench, describe, vi } from "vitest";
import { FakeEngine } from "../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../src/services/bridge", () => ({ request: (req: never) => engine.current.request(req) }));

import { DocumentSession } from "../src/session/documentSession";
import { sourcePort } from "../src/editor/sourcePort";
import { WritingController } from "../src/editor/rich/controller";
import { SplitSync } from "../src/editor/rich/split/SplitSync";
import { controllerOf, sourceTops } from "../src/editor/rich/split/places";
import { RESTING } from "../src/editor/rich/split/tops";

const TARGET_MS = 4;
const BLOCKS = 2000;
const ROUNDS = 400;

/** 2,000 blocks: headings, paragraphs, lists, code and tables. */
function document(): string {
  const blocks: string[] = [];
  for (let b = 0; b < BLOCKS; b++) {
    if (b % 20 === 0) blocks.push(`## Section ${b / 20}`);
    else if (b % 20 === 7) blocks.push(`- item ${b}\n- item ${b + 1}\n  - nested ${b}`);
    else if (b % 20 === 11) blocks.push("```js\nconst a = 1;\nconst b = 2;\n```");
    else if (b % 20 === 15) blocks.push(`| a | b |\n| -- | -- |\n| ${b} | ${b + 1} |`);
    else blocks.push(`Paragraph ${b} with *some* words, a [link](a.md) and enough text to wrap a little.`);
  }
  return blocks.join("\n\n") + "\n";
}

/** Scroll figures for a scroller happy-dom cannot lay out. */
function fakeScroll(element: HTMLElement, height: number): { top: number } {
  const place = { top: 0 };
  Object.defineProperty(element, "scrollTop", { get: () => place.top, set: (v: number) => (place.top = v), configurable: true });
  Object.defineProperty(element, "scrollHeight", { get: () => height, configurable: true });
  Object.defineProperty(element, "clientHeight", { get: () => 800, configurable: true });
  return place;
}

async function panes() {
  const fake = new FakeEngine();
  engine.current = fake;
  const text = document();
  fake.file("/w/a.md", text);
  const info = (await fake.request({ type: "open", path: "/w/a.md" })) as never;
  const session = new DocumentSession(info, "split");
  session.state = SourceState.create({ doc: text });
  const controller = await WritingController.create(session, () => {});
  session.projection = controller;
  const scroll = globalThis.document.createElement("div");
  scroll.className = "writing-scroll";
  scroll.append(controller.root);
  globalThis.document.body.append(scroll);
  const source = new SourceView({ state: session.state, parent: globalThis.document.body });
  session.sourceView = sourcePort(source);
  // A long text is read head first and the rest on later turns: the block map is there
  // once the whole text is in.
  for (let turn = 0; !controllerOf(session) && turn < 6000; turn++) await new Promise((done) => setTimeout(done, 10));
  const read = controllerOf(session);
  if (!read) throw new Error("the writing view did not read the whole document");
  const { blocks } = read;
  const gathered = sourceTops(source, blocks, blocks.length);
  const end = gathered.end;
  const tops = Array.from({ length: blocks.length }, (_, i) => gathered.top(i));
  const leading = fakeScroll(source.scrollDOM, end + 800);
  // The source text moves up as its pane scrolls, as a laid-out window would show it.
  const rect = source.contentDOM.getBoundingClientRect.bind(source.contentDOM);
  source.contentDOM.getBoundingClientRect = () => {
    const box = rect();
    return { ...box.toJSON(), top: -leading.top, y: -leading.top, bottom: -leading.top + end, toJSON: () => ({}) } as DOMRect;
  };
  const following = fakeScroll(scroll, end * 3);
  // The writing blocks stand 3 times as tall as their source, and move up as their pane scrolls.
  [...controller.view.dom.children].forEach((child, i) => {
    const top = () => tops[Math.min(i, tops.length - 1)]! * 3 - following.top;
    child.getBoundingClientRect = () => ({ top: top(), bottom: top() + 40, left: 0, right: 600, width: 600, height: 40, x: 0, y: top(), toJSON: () => ({}) }) as DOMRect;
  });
  return { session, controller, source, tops, end, leading, following };
}

/** The plain peer: the last top at or above `y`, by halving. */
function search(tops: number[], y: number): number {
  let low = 0;
  let high = tops.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (tops[mid]! <= y) low = mid;
    else high = mid - 1;
  }
  return low;
}

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

const printed = new Set<string>();
/** Where the peer's answers go, so no search is left out as unused. */
let sink = 0;

// Prints each case once, however often the bench runner repeats it.
function line(name: string, our: number, peer: number, note = ""): void {
  if (printed.has(name)) return;
  printed.add(name);
  console.log(`${name}: ours ${our.toFixed(4)} ms, peer ${peer.toFixed(4)} ms, ratio ${(our / peer).toFixed(2)}${note}`);
}

describe("split view", () => {
  bench(
    "one alignment in 2,000 blocks",
    async () => {
      const { session, controller, source, tops, end, leading, following } = await panes();
      const sync = new SplitSync(session, { following: true });
      const places = Array.from({ length: ROUNDS }, (_, i) => 1 + ((i * 7919) % ROUNDS) * (end / ROUNDS));
      // The first alignments warm the code paths.
      for (let i = 0; i < 20; i++) {
        leading.top = places[i]!;
        sync.track("source", false);
      }
      const ours: number[] = [];
      const followed = new Set<number>();
      for (const place of places) {
        leading.top = place;
        const start = performance.now();
        sync.track("source", false);
        ours.push(performance.now() - start);
        followed.add(Math.round(following.top));
      }
      if (followed.size < ROUNDS / 2) throw new Error(`the writing pane followed to only ${followed.size} places`);
      // The peer's search is too quick to time alone: it is timed over every place at once.
      const line0 = source.scrollDOM.getBoundingClientRect().top + 800 * RESTING;
      const peers: number[] = [];
      for (let round = 0; round < 20; round++) {
        const start = performance.now();
        for (const place of places) sink += search(tops, place + line0);
        peers.push((performance.now() - start) / places.length);
      }
      const our = median(ours);
      line("split-track", our, Math.max(median(peers), 1e-6), our < TARGET_MS && sink >= 0 ? "" : ` (over the ${TARGET_MS} ms target)`);
      sync.destroy();
      source.destroy();
      controller.destroy();
    },
    { iterations: 1, warmupIterations: 0 },
  );
});
