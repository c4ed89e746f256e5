import { describe, expect, it, vi } from "vitest";
import { pieceAnswers, SAMPLE, warmWhileIdle } from "./pieceAnswers";
import type { PieceAnswer, PieceMessage } from "./readingPool";

describe("a reading worker's warm-up", () => {
  it("opens its sample through every stage, as a piece from a chapter's middle", () => {
    const answer = pieceAnswers()({ id: 1, open: SAMPLE, containers: ["root", "blockquote", "listItem"], last: false });
    expect(answer.error).toBeUndefined();
    expect(answer.opened?.spans.length).toBeGreaterThan(40);
  });

  it("opens the sample a round a turn, never on a timer, and stops when the first piece comes", async () => {
    // A worker runs its timers before a message that waits: rounds on timers would keep the first piece waiting.
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "setImmediate"] });
    try {
      const answer = pieceAnswers();
      const seen: PieceMessage[] = [];
      let stop = () => {};
      const counting = (data: PieceMessage): PieceAnswer => {
        seen.push(data);
        if (seen.length === 2) stop();
        return answer(data);
      };
      const turns = async (count: number) => {
        for (let i = 0; i < count; i++) {
          await new Promise((resolve) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => (channel.port1.close(), resolve(undefined));
            channel.port2.postMessage(null);
          });
        }
      };
      stop = warmWhileIdle(counting);
      expect(seen).toHaveLength(0);
      await turns(40);
      expect(seen).toHaveLength(2);
      // Left alone, it ends after its rounds.
      const all: PieceMessage[] = [];
      warmWhileIdle((data) => (all.push(data), answer(data)));
      await turns(60);
      expect(all.length).toBeGreaterThan(2);
      expect(all.length).toBeLessThan(40);
    } finally {
      vi.useRealTimers();
    }
  });
});
