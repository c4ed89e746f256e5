/**
 * A reading worker: reads the pieces it is sent and answers each with its
 * tree, and writes the trees it is sent (as JSON, `writePiece`) and answers
 * each with its part of the text.
 */
import type { Root } from "mdast";
import { pieceReader } from "./pieceReader";
import { treeWriter, writePiece } from "./pieceWriter";

const read = pieceReader();
let write: ((tree: Root) => string) | null = null;

self.onmessage = (event: MessageEvent<{ id: number; text: string } | { id: number; json: string; last: boolean }>) => {
  const data = event.data;
  try {
    if ("json" in data) self.postMessage({ id: data.id, text: writePiece((write ??= treeWriter()), JSON.parse(data.json) as Root, data.last) });
    else self.postMessage({ id: data.id, tree: read(data.text) });
  } catch (error) {
    self.postMessage({ id: data.id, error: String(error) });
  }
};
