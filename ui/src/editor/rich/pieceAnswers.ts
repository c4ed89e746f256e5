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
      if ("open" in data) return { id: data.id, opened: open(data.open, data.containers, data.last) };
      if ("json" in data) return { id: data.id, text: writePiece(write, JSON.parse(data.json) as Root, data.last) };
      return { id: data.id, tree: read(data.text) };
    } catch (error) {
      return { id: data.id, error: String(error) };
    }
  };
}
