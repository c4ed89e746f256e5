/**
 * A reading worker: reads the pieces it is sent and answers each with its
 * tree, writes the trees it is sent (as JSON, `writePiece`) and answers each
 * with its part of the text, and opens the pieces it is sent to open
 * (`pieceOpener`) and answers each with its document.
 */
import type { Root } from "mdast";
import { pieceOpener } from "./pieceOpener";
import { pieceReader } from "./pieceReader";
import { treeWriter, writePiece } from "./pieceWriter";
import type { PieceMessage } from "./readingPool";

const read = pieceReader();
let write: ((tree: Root) => string) | null = null;
// Made as the worker starts, while the page loads the text: the first piece opened finds it ready.
const open = pieceOpener();

self.onmessage = (event: MessageEvent<PieceMessage>) => {
  const data = event.data;
  try {
    if ("open" in data) self.postMessage({ id: data.id, opened: open(data.open, data.containers, data.last) });
    else if ("json" in data) self.postMessage({ id: data.id, text: writePiece((write ??= treeWriter()), JSON.parse(data.json) as Root, data.last) });
    else self.postMessage({ id: data.id, tree: read(data.text) });
  } catch (error) {
    self.postMessage({ id: data.id, error: String(error) });
  }
};
