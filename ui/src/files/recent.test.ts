import { describe, expect, it } from "vitest";
import { mergeRecent, renameRecent } from "./recent";

const e = (path: string, missing = false) => ({ path, kind: "file" as const, missing });

describe("the rail's recent order", () => {
  it("keeps shown entries in place, drops forgotten ones, puts new ones in front in the engine's order", () => {
    const shown = [e("/a"), e("/b"), e("/c")];
    // The engine lists by time: /b was just opened, /n and /m are new, /c was forgotten.
    const answer = [e("/n"), e("/b"), e("/m"), e("/a", true)];
    expect(mergeRecent(shown, answer)).toEqual([e("/n"), e("/m"), e("/a", true), e("/b")]);
  });

  it("a renamed entry keeps its row", () => {
    expect(renameRecent([e("/a"), e("/b")], "/a", "/z").map((x) => x.path)).toEqual(["/z", "/b"]);
  });
});
