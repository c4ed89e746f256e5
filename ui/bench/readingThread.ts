/**
 * The reading worker as a Node thread, for the writing benchmark: the same
 * reader and the same answers as the page's `readingWorker`, over the
 * thread's port instead of a worker's global scope.
 */
import { parentPort } from "node:worker_threads";
import { pieceReader } from "../src/editor/rich/pieceReader";

const read = pieceReader();

parentPort!.on("message", ({ id, text }: { id: number; text: string }) => {
  try {
    parentPort!.postMessage({ id, tree: read(text) });
  } catch (error) {
    parentPort!.postMessage({ id, error: String(error) });
  }
});
