/**
 * The reading worker as a Node thread, for the writing benchmark: the same
 * reader, writer, opener and answers as the page's `readingWorker`, over the
 * thread's port instead of a worker's global scope.
 */
import { parentPort } from "node:worker_threads";
import type { Root } from "mdast";
import { pieceOpener } from "../src/editor/rich/pieceOpener";
import { pieceReader } from "../src/editor/rich/pieceReader";
import { treeWriter, writePiece } from "../src/editor/rich/pieceWriter";
import type { PieceMessage } from "../src/editor/rich/readingPool";

const read = pieceReader();
let write: ((tree: Root) => string) | null = null;
let open: ReturnType<typeof pieceOpener> | null = null;

parentPort!.on("message", (data: PieceMessage) => {
  try {
    if ("open" in data) parentPort!.postMessage({ id: data.id, opened: (open ??= pieceOpener())(data.open, data.containers, data.last) });
    else if ("json" in data) parentPort!.postMessage({ id: data.id, text: writePiece((write ??= treeWriter()), JSON.parse(data.json) as Root, data.last) });
    else parentPort!.postMessage({ id: data.id, tree: read(data.text) });
  } catch (error) {
    parentPort!.postMessage({ id: data.id, error: String(error) });
  }
});
