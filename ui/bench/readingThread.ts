/**
 * The reading worker as a Node thread, for the writing benchmark: the same
 * reader, writer and answers as the page's `readingWorker`, over the
 * thread's port instead of a worker's global scope.
 */
import { parentPort } from "node:worker_threads";
import type { Root } from "mdast";
import { pieceReader } from "../src/editor/rich/pieceReader";
import { treeWriter, writePiece } from "../src/editor/rich/pieceWriter";

const read = pieceReader();
let write: ((tree: Root) => string) | null = null;

parentPort!.on("message", (data: { id: number; text: string } | { id: number; json: string; last: boolean }) => {
  try {
    if ("json" in data) parentPort!.postMessage({ id: data.id, text: writePiece((write ??= treeWriter()), JSON.parse(data.json) as Root, data.last) });
    else parentPort!.postMessage({ id: data.id, tree: read(data.text) });
  } catch (error) {
    parentPort!.postMessage({ id: data.id, error: String(error) });
  }
});
