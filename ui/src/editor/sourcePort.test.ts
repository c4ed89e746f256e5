import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../services/bridge", () => ({ request: (req: never) => engine.current.request(req) }));

import { DocumentSession } from "../session/documentSession";
import { createSourceView, type SourceView } from "./sourceView";
import { sourcePort } from "./sourcePort";

let fake: FakeEngine;
let mounted: SourceView[] = [];
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
});
afterEach(() => {
  for (const m of mounted) m.destroy();
  mounted = [];
});

/** A session over the file with a source view mounted the way the session surface mounts it. */
async function mountedSession(text: string): Promise<{ session: DocumentSession; source: SourceView; handed: string[] }> {
  fake.file("/w/a.md", text);
  const session = new DocumentSession((await fake.request({ type: "open", path: "/w/a.md" })) as never, "source");
  const parent = document.createElement("div");
  document.body.append(parent);
  const handed: string[] = [];
  const source = createSourceView({
    parent, text: await session.load(), kind: "markdown", name: "a.md", path: "/w/a.md", bytes: text.length,
    readOnly: false, wrap: true, lang: "en", mac: false,
    onChanges: (_list, from, set) => {
      handed.push(from);
      session.enqueue(set, from);
    },
  });
  mounted.push(source);
  session.sourceView = sourcePort(source.view);
  return { session, source, handed };
}

describe("the source view's port", () => {
  it("answers positions of the view's text and clamps lines to it", async () => {
    const { session, source } = await mountedSession("# One\n\ntext\n## Two\nlast");
    const port = session.sourceView!;
    expect(port.length()).toBe(source.view.state.doc.length);
    expect([port.lineStart(0), port.lineStart(3), port.lineStart(99)]).toEqual([0, 7, 19]);
    port.land(9);
    expect(port.caret()).toBe(9);
    port.selectLine(4);
    expect(source.view.state.selection.main).toMatchObject({ anchor: 18, head: 12 });
    expect(port.revealAnchor("two")).toBe(true);
    expect(port.caret()).toBe(12);
    expect(port.revealAnchor("none")).toBe(false);
    expect(session.pending).toBeNull();
  });

  it("reads a stretch of the text as the whole text holds it, also after an edit of the writing view", async () => {
    const { session } = await mountedSession("# One\n\ntext ✓ here\n## Two\nlast");
    session.applyWriting({ from: 7, to: 11, insert: "typed" }, session.generation);
    const text = session.text();
    expect(text).toBe("# One\n\ntyped ✓ here\n## Two\nlast");
    for (const [from, to] of [[0, 0], [0, 5], [8, 13], [13, 16], [10, text.length]] as const) {
      expect(session.textBetween(from, to)).toBe(text.slice(from, to));
    }
  });

  it("takes the disk text into the mounted view without handing it back, and lands a line asked for before", async () => {
    const { session, source, handed } = await mountedSession("mine\nsecond");
    source.view.dispatch({ selection: { anchor: 11 } });
    fake.byPath("/w/a.md").disk = "theirs";
    expect(await session.refreshFromDisk("t")).toBe(true);
    expect(source.view.state.doc.toString()).toBe("theirs");
    expect(source.view.state.selection.main.head).toBe(6);
    expect(handed).toEqual([]);
    expect(session.dirty).toBe(false);

    source.view.dispatch({ changes: { from: 6, insert: "\nmore" } });
    session.pendingLine = 2;
    expect(session.claimLine()).toBe(true);
    // The focus reads the selection back from the document, which keeps no direction here.
    expect(source.view.state.selection.main).toMatchObject({ from: 7, to: 11 });
    expect(handed).toEqual(["source"]);
  });

  it("applies changes of the whole text as one edit that reaches the engine", async () => {
    const { session, source, handed } = await mountedSession("![a](a.png) ![b](b.png)");
    await session.applyEdit([
      { from: 5, to: 10, insert: "<assets/a.png>" },
      { from: 17, to: 22, insert: "<assets/b.png>" },
    ]);
    expect(source.view.state.doc.toString()).toBe("![a](<assets/a.png>) ![b](<assets/b.png>)");
    expect(handed).toEqual(["source"]);
    expect(fake.count("edit")).toBe(1);
    expect(fake.byPath("/w/a.md").text).toBe("![a](<assets/a.png>) ![b](<assets/b.png>)");
  });
});
