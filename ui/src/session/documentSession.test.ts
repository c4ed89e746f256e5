import { ChangeSet, EditorState } from "@codemirror/state";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../services/bridge", () => ({ request: (req: never) => engine.current.request(req) }));

import { CHUNK_UNITS, DocumentSession } from "./documentSession";
import { anchors, atxText, markdownHeadings } from "./headings";
import { nextAfterClose, tabForDigit } from "./tabOrder";

let fake: FakeEngine;
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
});

async function opened(path: string, text: string, paged = false): Promise<DocumentSession> {
  fake.file(path, text, paged);
  const info = (await fake.request({ type: "open", path })) as never;
  return new DocumentSession(info, "source");
}

/** An insertion typed into a text of `length` units. */
const typed = (length: number, at: number, insert: string) => ChangeSet.of([{ from: at, insert }], length);

describe("DocumentSession edits", () => {
  it("composes changes into one edit that carries the revision of the reply before it", async () => {
    const session = await opened("/w/a.md", "hello");
    session.enqueue(typed(5, 5, " world"));
    session.enqueue(typed(11, 0, ">"));
    expect(session.dirty).toBe(true);
    fake.hold("edit");
    const first = session.flush();
    await vi.waitFor(() => expect(fake.count("edit")).toBe(1));
    expect(session.dirty).toBe(true);
    // Typed while the first edit is on its way: waits in `pending`.
    session.enqueue(typed(12, 12, "!"));
    const second = session.flush();
    fake.release("edit");
    await Promise.all([first, second]);
    const edits = fake.sent.filter((r) => r.type === "edit");
    expect(edits).toHaveLength(2);
    expect(edits[0]).toMatchObject({ revision: 0, changes: [{ from: 0, to: 0, insert: ">" }, { from: 5, to: 5, insert: " world" }] });
    expect(edits[1]).toMatchObject({ revision: 1, changes: [{ from: 12, to: 12, insert: "!" }] });
    expect(fake.byPath("/w/a.md").text).toBe(">hello world!");
    expect(session.pending).toBeNull();
    expect(session.info.revision).toBe(2);
  });

  it("sends what the writer typed to the journal at once, ahead of its edit, the writing view's held change with it", async () => {
    const session = await opened("/w/a.md", "hello");
    session.enqueue(typed(5, 5, " world"));
    await vi.waitFor(() => expect(fake.journal).toHaveLength(1));
    expect(fake.journal[0]).toMatchObject({ type: "edit", revision: 0, changes: [{ from: 5, to: 5, insert: " world" }], pending: true });
    expect(fake.count("edit")).toBe(0);
    expect(fake.byPath("/w/a.md").text).toBe("hello");
    // The writing view holds a change made after them, waiting for its commit.
    session.projection = { held: () => ({ from: 0, to: 0, insert: "# " }), commit: () => {}, flush: async () => {}, focus: () => false, destroy: () => {} };
    session.projectionDirty = true;
    await vi.waitFor(() => expect(fake.journal).toHaveLength(2));
    expect(fake.journal[1]).toMatchObject({ revision: 0, changes: [{ from: 0, to: 0, insert: "# " }, { from: 5, to: 5, insert: " world" }] });
    // Once the edit went, only what is still held is journaled, against the new revision.
    session.projection = null;
    await session.flush();
    session.projection = { held: () => ({ from: 0, to: 0, insert: "# " }), commit: () => {}, flush: async () => {}, focus: () => false, destroy: () => {} };
    session.projectionDirty = true;
    await vi.waitFor(() => expect(fake.journal).toHaveLength(3));
    expect(fake.journal[2]).toMatchObject({ revision: 1, changes: [{ from: 0, to: 0, insert: "# " }] });
  });

  it("keeps refused changes ahead of newer ones, stays dirty and sends them all with the next flush", async () => {
    const session = await opened("/w/a.md", "abc");
    const doc = fake.byPath("/w/a.md");
    session.enqueue(typed(3, 3, "d"));
    fake.refuseNext("edit", { code: "Revision" });
    await expect(session.flush()).rejects.toEqual({ code: "Revision" });
    expect(session.error).toEqual({ code: "Revision" });
    expect(session.dirty).toBe(true);
    session.enqueue(typed(4, 0, "_"));
    await session.flush();
    expect(session.error).toBeNull();
    expect(doc.text).toBe("_abcd");
    expect(fake.sent.filter((r) => r.type === "edit").at(-1)).toMatchObject({ changes: [{ from: 0, insert: "_" }, { from: 3, insert: "d" }] });
  });

  it("refuses to save while the retried edit still fails, and saves once it goes through", async () => {
    const session = await opened("/w/a.md", "abc");
    session.enqueue(typed(3, 0, "x"));
    fake.refuseNext("edit", { code: "Revision" });
    fake.refuseNext("edit", { code: "Revision" });
    await expect(session.flush()).rejects.toEqual({ code: "Revision" });
    await expect(session.save()).rejects.toEqual({ code: "Revision" });
    expect(fake.count("save")).toBe(0);
    await session.save();
    expect(fake.byPath("/w/a.md").disk).toBe("xabc");
    expect(session.dirty).toBe(false);
    expect(session.savedAt).not.toBeNull();
  });

  it("moves segment changes to whole-document offsets", async () => {
    const session = await opened("/w/a.md", "0123456789");
    session.offset = 4;
    session.enqueue(ChangeSet.of([{ from: 1, to: 2, insert: "X" }], 6));
    await session.flush();
    expect(fake.sent.at(-1)).toMatchObject({ changes: [{ from: 5, to: 6, insert: "X" }] });
  });
});

describe("DocumentSession loading", () => {
  it("reads a long document in chunks, and only one segment of a paged one", async () => {
    const text = "a".repeat(600_000);
    const whole = await opened("/w/long.md", text);
    expect(await whole.load()).toBe(text);
    expect(fake.count("chunk")).toBe(3);
    expect(fake.sent.filter((r) => r.type === "chunk").map((r) => r.from)).toEqual([0, CHUNK_UNITS, 2 * CHUNK_UNITS]);
    expect(whole.end).toBe(600_000);

    const paged = await opened("/w/paged.md", "line\n".repeat(120_000), true);
    const segment = await paged.load(5 * 1000);
    expect(segment.length).toBe(CHUNK_UNITS);
    expect(paged.offset).toBe(5000);
    expect(paged.startLine).toBe(1001);
    expect(fake.count("chunk")).toBe(4);
  });

  it("asks for the rest of a long text at once, and reads on piece by piece from where the pieces stop meeting", async () => {
    const text = Array.from({ length: 3 * CHUNK_UNITS + 10 }, (_, i) => String.fromCharCode(97 + (i % 26))).join("");
    const whole = await opened("/w/long.md", text);
    fake.hold("chunk");
    const loading = whole.load();
    await vi.waitFor(() => expect(fake.count("chunk")).toBe(1));
    fake.releaseNewest("chunk");
    // The three pieces after the first are asked for while none has come back.
    await vi.waitFor(() => expect(fake.count("chunk")).toBe(4));
    fake.release("chunk");
    expect(await loading).toBe(text);

    // A piece that no longer starts where the one before it ended (the text changed between
    // them) is not joined on: the rest is read again from the end of the last that met.
    const edited = await opened("/w/edited.md", text);
    const answered = new Set<number>();
    fake.extra.chunk = (req) => {
      const from = req.from as number;
      const shifted = from === 2 * CHUNK_UNITS && !answered.has(from);
      answered.add(from);
      const start = shifted ? from + 1 : from;
      const stop = Math.min(from + CHUNK_UNITS, text.length);
      return { text: text.slice(start, stop), from: start, to: stop, total: text.length, startLine: 1 };
    };
    const before = fake.count("chunk");
    expect(await edited.load()).toBe(text);
    expect(fake.sent.filter((r) => r.type === "chunk").slice(before).map((r) => r.from as number / CHUNK_UNITS)).toEqual([0, 1, 2, 3, 2, 3]);
  });

  it("keeps the bounds of the segment asked for last when an older read of a paged document comes back after it", async () => {
    const session = await opened("/w/paged.md", "line\n".repeat(200_000), true);
    fake.hold("chunk");
    const first = session.load(0);
    await vi.waitFor(() => expect(fake.count("chunk")).toBe(1));
    const moved = session.goTo(2 * CHUNK_UNITS);
    await vi.waitFor(() => expect(session.segment).toBe(1));
    const second = session.load(session.offset);
    await vi.waitFor(() => expect(fake.count("chunk")).toBe(2));
    fake.releaseNewest("chunk");
    await second;
    fake.release("chunk");
    await first;
    expect([session.offset, session.end, session.startLine]).toEqual([2 * CHUNK_UNITS, 3 * CHUNK_UNITS, Math.floor((2 * CHUNK_UNITS) / 5) + 1]);
    session.segmentReady();
    await moved;
  });

  it("opens a restored tab only when activated, and snapshots it unchanged until then", async () => {
    fake.file("/w/b.md", "text");
    const tab = { key: "old", path: "/w/b.md", recoveryId: null, name: "b.md", mode: "split" as const, location: { sourceAnchor: 2, sourceHead: 2, writingAnchor: 1, writingHead: 1, sourceScroll: 0, writingScroll: 0, offset: 0 } };
    const session = DocumentSession.restore(tab);
    expect(session.lazy).toBe(true);
    expect(session.snapshot()).toBe(tab);
    await session.flush();
    expect(fake.sent).toEqual([]);
    expect(await session.load()).toBe("text");
    expect(session.lazy).toBe(false);
    expect(session.key).toBe("old");
    expect(session.snapshot()).toMatchObject({ key: "old", path: "/w/b.md", recoveryId: null, mode: "split" });
  });
});

describe("DocumentSession disk text", () => {
  it("adopts the disk text in place of the editor's", async () => {
    const session = await opened("/w/a.md", "mine");
    session.state = EditorState.create({ doc: "mine" });
    fake.byPath("/w/a.md").disk = "theirs";
    expect(await session.refreshFromDisk("t")).toBe(true);
    expect(session.state.doc.toString()).toBe("theirs");
    expect(fake.count("adoptDisk")).toBe(1);
    expect(session.dirty).toBe(false);
  });

  it("adopts nothing when the writer types while the disk text is read", async () => {
    const session = await opened("/w/a.md", "mine");
    session.state = EditorState.create({ doc: "mine" });
    fake.byPath("/w/a.md").disk = "theirs";
    fake.hold("diskChunk");
    const refreshed = session.refreshFromDisk("t");
    await vi.waitFor(() => expect(fake.count("diskChunk")).toBe(1));
    session.enqueue(typed(4, 4, "!"));
    fake.release("diskChunk");
    expect(await refreshed).toBe(false);
    expect(fake.count("adoptDisk")).toBe(0);
    expect(session.state.doc.toString()).toBe("mine");
    expect(session.pending).not.toBeNull();
  });
});

describe("document utilities", () => {
  it("chooses the tab shown after a close", () => {
    const cases: [string[], string, string | null][] = [
      [["a", "b", "c"], "a", "b"],
      [["a", "b", "c"], "c", "b"],
      [["a", "b", "c"], "b", "c"],
      [["a"], "a", null],
      [["a", "b"], "x", "b"],
    ];
    for (const [strip, closed, shown] of cases) expect(nextAfterClose(strip, closed)).toBe(shown);
  });

  it("gives a pending caret to the editor unless a dialog, the palette or a caret-keeping bar holds the focus", async () => {
    const holders = [null, '<div class="dialog"><input></div>', '<div role="dialog" aria-modal="true"><input></div>', "<div data-keeps-caret><input></div>"];
    for (const holder of holders) {
      document.body.innerHTML = holder ?? "";
      document.querySelector("input")?.focus();
      const session = await opened("/w/focus.md", "text");
      const focus = vi.fn(() => true);
      session.sourceView = { focus } as never;
      session.pendingFocus = true;
      expect(session.claimFocus(), String(holder)).toBe(holder === null);
      expect(focus).toHaveBeenCalledTimes(holder === null ? 1 : 0);
      expect(session.pendingFocus).toBe(holder !== null);
    }
    document.body.innerHTML = "";
  });

  it("keeps the caret asked for while only a hidden source view is there, for the writing view that comes next", async () => {
    const session = await opened("/w/focus.md", "text");
    session.mode = "writing";
    session.sourceView = { focus: () => false } as never;
    session.pendingFocus = true;
    expect(session.claimFocus()).toBe(false);
    expect(session.pendingFocus).toBe(true);
    const writing = vi.fn(() => true);
    session.projection = { focus: writing } as never;
    expect(session.claimFocus()).toBe(true);
    expect(writing).toHaveBeenCalledOnce();
    expect(session.pendingFocus).toBe(false);
  });

  it("picks the tab a digit names: by place up to 8, 9 the last", () => {
    expect(tabForDigit(12, 9)).toBe(11);
    expect(tabForDigit(3, 5)).toBeNull();
    expect(tabForDigit(3, 2)).toBe(1);
    expect(tabForDigit(0, 9)).toBeNull();
  });

  it("gives repeated headings distinct anchors and reads ATX and setext headings outside code", () => {
    expect(anchors(["Intro", "Intro", "Intro-1"])).toEqual(["intro", "intro-1", "intro-1-1"]);
    expect(atxText("### Title ###")).toBe("Title");
    expect(atxText("#hashtag")).toBeNull();
    expect(atxText("## C#")).toBe("C#");
    const headings = markdownHeadings("# One\n\n```\n# not\n```\nTwo [link](x.md)\n---\n- item\n---\n## Straße & Co\n");
    expect(headings.map((h) => [h.line, h.anchor])).toEqual([[0, "one"], [5, "two-link"], [9, "straße--co"]]);
  });
});
