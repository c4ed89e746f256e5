/**
 * What a reading worker answers to each message (`PieceMessage`): a piece
 * read into its tree, a tree written into its part of the text, a piece
 * opened into its document. One reader and one writer serve all three; the
 * opener is made at once, so the first piece opened finds it ready. The
 * page's workers and the benchmark's threads answer through it alike.
 */
import type { Root } from "mdast";
import { pieceOpener } from "./pieceOpener";
import { pieceReader } from "./pieceReader";
import { treeWriter, writePiece } from "./pieceWriter";
import type { PieceAnswer, PieceMessage } from "./readingPool";

export function pieceAnswers(): (data: PieceMessage) => PieceAnswer {
  const read = pieceReader();
  const write = treeWriter();
  const open = pieceOpener(read, write);
  return (data) => {
    try {
      if ("open" in data) return { id: data.id, opened: open(data.open, data.containers, data.last, data.definitions) };
      if ("json" in data) return { id: data.id, text: writePiece(write, JSON.parse(data.json) as Root, data.last) };
      return { id: data.id, tree: read(data.text) };
    } catch (error) {
      return { id: data.id, error: String(error) };
    }
  };
}

/** Blocks of every common kind, as a chapter has them: what a worker opens while it waits for its first piece. */
const SAMPLE_BLOCKS = [
  "## A heading with `code`",
  "A paragraph with *emphasis*, **strong** words, `code`, a [link](a.md) and\na hard-wrapped second line, with _more_ emphasis and ~~struck~~ words.\nA third line ends it.",
  "- one item with **strong** words\n- another, with *emphasis*\n  - nested, with `code`\n- the last",
  "1. first\n2. second with [a link](b.md)",
  "> A quotation\n> over two lines.",
  "```js\nconst value = compute(1, 2); // a comment\nreturn value;\n```",
  "| a | b |\n| - | :-: |\n| 1 | 2 |",
  "Words, and more words: the *writing* view keeps **bytes** exact where `code` is.",
];
/** A piece from a chapter's middle: a paragraph follows it, after a blank line. */
export const SAMPLE = Array.from({ length: 6 }, () => SAMPLE_BLOCKS.join("\n\n")).join("\n\n") + "\n\n";
const SAMPLE_ROUNDS = 12;
/** The first round's: each block once. The first reading of the code takes the longest whatever it reads. */
const FIRST_SAMPLE = SAMPLE_BLOCKS.join("\n\n") + "\n\n";

/**
 * Opens a sample piece with `answer`, one round a turn, until the worker's
 * first message comes or the rounds are done (the function answered stops
 * it): a worker starts while the page loads the text, and a piece opened by
 * code still cold takes three times as long as one opened later. Each round
 * is a message the worker sends itself, queued behind whatever has come for
 * it by then; a worker runs a timer of no delay before a message that waits,
 * so rounds on timers kept the first pieces waiting for the whole sample
 * (about 300 ms of a chapter's opening).
 */
export function warmWhileIdle(answer: (data: PieceMessage) => PieceAnswer): () => void {
  let rounds = SAMPLE_ROUNDS;
  let stopped = false;
  const channel = new MessageChannel();
  const stop = () => {
    stopped = true;
    channel.port1.close();
    channel.port2.close();
  };
  channel.port1.onmessage = () => {
    if (stopped) return;
    answer({ id: -1, open: rounds === SAMPLE_ROUNDS ? FIRST_SAMPLE : SAMPLE, containers: ["root", "blockquote", "listItem"], last: false });
    if (--rounds > 0) channel.port2.postMessage(null);
    else stop();
  };
  channel.port2.postMessage(null);
  return stop;
}
