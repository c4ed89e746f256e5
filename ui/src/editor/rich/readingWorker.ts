/** A reading worker: reads the pieces it is sent and answers each with its tree. */
import { pieceReader } from "./pieceReader";

const read = pieceReader();

self.onmessage = (event: MessageEvent<{ id: number; text: string }>) => {
  const { id, text } = event.data;
  try {
    self.postMessage({ id, tree: read(text) });
  } catch (error) {
    self.postMessage({ id, error: String(error) });
  }
};
