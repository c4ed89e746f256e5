/**
 * The reading worker as a Node thread, for the writing benchmark: the same
 * reader, writer, opener, answers and warm-up as the page's `readingWorker`,
 * over the thread's port instead of a worker's global scope.
 */
import { parentPort } from "node:worker_threads";
import { pieceAnswers, warmWhileIdle } from "../src/editor/rich/pieceAnswers";
import type { PieceMessage } from "../src/editor/rich/readingPool";

const answer = pieceAnswers();
const stopWarming = warmWhileIdle(answer);

parentPort!.on("message", (data: PieceMessage) => {
  stopWarming();
  parentPort!.postMessage(answer(data));
});
