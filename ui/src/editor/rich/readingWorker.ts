/**
 * A reading worker: reads the pieces it is sent and answers each with its
 * tree, writes the trees it is sent (as JSON, `writePiece`) and answers each
 * with its part of the text, and opens the pieces it is sent to open
 * (`pieceOpener`) and answers each with its document.
 */
import { pieceAnswers, warmWhileIdle } from "./pieceAnswers";
import type { PieceMessage } from "./readingPool";

// Made as the worker starts, while the page loads the text, and warmed on a sample until the first piece comes.
const answer = pieceAnswers();
const stopWarming = warmWhileIdle(answer);

self.onmessage = (event: MessageEvent<PieceMessage>) => {
  stopWarming();
  self.postMessage(answer(event.data));
};
