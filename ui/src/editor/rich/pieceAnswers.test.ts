import { describe, expect, it, vi } from "vitest";
import { pieceAnswers, SAMPLE, warmWhileIdle } from "./pieceAnswers";
import type { PieceAnswer, PieceMessage } from "./readingPool";

describe("a reading worker's warm-up", () => {
  it("opens its sample through every stage, as a piece from a chapter's middle", () => {
    const answer = pieceAnswers()({ id: 1, open: SAMPLE, containers: ["root", "blockquote", "listItem"], last: false });
    expect(answer.error).toBeUndefined();
    expect(answer.opened?.spans.length).toBeGreaterThan(40);
  });

  it("opens the sample a round a turn and stops when the first piece comes", () => {
    vi.useFakeTimers();
    try {
      const answer = pieceAnswers();
      const seen: PieceMessage[] = [];
      const counting = (data: PieceMessage): PieceAnswer => (seen.push(data), answer(data));
      const stop = warmWhileIdle(counting);
      expect(seen).toHaveLength(0);
      vi.advanceTimersToNextTimer();
      vi.advanceTimersToNextTimer();
      expect(seen).toHaveLength(2);
      stop();
      vi.runAllTimers();
      expect(seen).toHaveLength(2);
      warmWhileIdle(counting);
      vi.runAllTimers();
      expect(seen.length).toBeGreaterThan(2);
      expect(seen.length).toBeLessThan(40);
    } finally {
      vi.useRealTimers();
    }
  });
});
