/**
 * The reading worker as a Node thread, for the writing benchmark: the same
 * reader, writer, opener and answers as the page's `readingWorker`, over the
 * thread's port instead of a worker's global scope.
 */
import { parentPort } from "node:worker_threads";
import { pieceAnswers } from "../src/editor/rich/pieceAnswers";
import type { PieceMessage } from "../src/editor/rich/readingPool";

const answer = pieceAnswers();

parentPort!.on("message", (data: PieceMessage) => parentPort!.postMessage(answer(data)));
