import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../test/mount";
import { FakeEngine } from "../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../services/bridge", () => ({
  request: (req: never) => engine.current.request(req),
  choosePath: async () => null,
  invoke: async () => null,
  onMac: () => false,
  writeClipboardText: async () => {},
  pasteFromClipboard: async () => {},
  listen: () => () => {},
  windowLabel: () => "main",
}));

import { CHUNK_UNITS, type DocumentSession } from "../session/documentSession";
import { SessionSurface } from "../editor/SessionSurface";
import { placeSourceCaret } from "../files/storeHost";
import * as store from "../stores/workspace";
import { SectionStrip } from "./SectionStrip";
import { t } from "../i18n/translate";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** The tab in front as the window draws it: the strip over its document area. */
function Window() {
  const state = store.useWorkspace();
  const session = state.sessions.find((s) => s.key === state.activeKey);
  if (!session) return null;
  return (
    <>
      {session.info.paged === true && <SectionStrip document={session} onPage={(direction) => void store.page(direction)} />}
      <SessionSurface key={session.key} session={session} mode="source" displayZoom={100} wrap typewriter={false} onOpenDocument={() => {}} onError={(e) => { throw e; }} />
    </>
  );
}

/**
 * A paged text of `count` segments of `CHUNK_UNITS` units whose every segment
 * begins with its own marker line; filler lines are 10 units long.
 */
function sectioned(count: number): string {
  const parts: string[] = [];
  for (let i = 0; i < count; i++) {
    const marker = `Section ${String(i).padStart(3, "0")}\n`;
    const filler = "filler...\n".repeat(Math.floor((CHUNK_UNITS - marker.length) / 10));
    parts.push((marker + filler).padEnd(CHUNK_UNITS, "."));
  }
  return parts.join("");
}

let root: ReturnType<typeof pageRoot>["root"];
let host: HTMLElement;
let fake: FakeEngine;
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
  store.resetWorkspace();
  ({ host, root } = pageRoot());
});
afterEach(() => {
  removeRoot(host, root);
  store.resetWorkspace();
});

async function openPaged(text: string): Promise<DocumentSession> {
  fake.file("/w/large.md", text, true);
  const session = (await store.openPath("/w/large.md"))!;
  await act(async () => root.render(<Window />));
  await settle(vi.waitFor(() => expect(session.sourceView !== null && session.settled).toBe(true)));
  return session;
}

/** Waits for `promise` while letting the window draw, as the page's own loop would. */
async function settle<T>(promise: Promise<T>): Promise<T> {
  let done = false;
  void promise.finally(() => (done = true)).catch(() => undefined);
  while (!done) await act(() => new Promise<void>((go) => setTimeout(go, 5)));
  return promise;
}

const firstLine = (session: DocumentSession) => session.sourceView!.view.state.doc.line(1).text;
const button = (direction: "previous" | "next") => host.querySelector<HTMLButtonElement>(`.section-${direction}`)!;
const place = () => host.querySelector(".section-place")!.textContent;

async function step(session: DocumentSession, direction: "previous" | "next") {
  const before = session.segment;
  act(() => button(direction).click());
  await settle(vi.waitFor(() => expect(session.segment !== before && session.sourceView !== null && session.settled).toBe(true)));
}

describe("the section strip of a paged document", () => {
  it("steps to the last section and back, caret at each start, ends closed, and types into the whole text", async () => {
    const text = sectioned(3) + "The very end.\n";
    const session = await openPaged(text);
    expect(firstLine(session)).toBe("Section 000");
    expect(button("previous").disabled).toBe(true);
    expect(button("next").disabled).toBe(false);
    expect(place()).toContain("1");

    const lines: number[] = [];
    for (const marker of ["Section 001", "Section 002", "The very end."]) {
      await step(session, "next");
      expect(firstLine(session)).toContain(marker.slice(0, 7));
      expect(session.sourceView!.view.state.doc.toString().startsWith(marker)).toBe(true);
      expect(session.sourceView!.view.state.selection.main.head).toBe(0);
      lines.push(session.startLine);
    }
    // Line numbers and the strip count in the whole document.
    expect(lines).toEqual([1, 2, 3].map((k) => text.slice(0, k * CHUNK_UNITS).split("\n").length));
    expect(place()).toContain(lines[2]!.toLocaleString("en"));
    expect(button("next").disabled).toBe(true);

    const view = session.sourceView!.view;
    view.dispatch({ changes: { from: 4, insert: "X" }, userEvent: "input.type" });
    await step(session, "previous");
    expect(firstLine(session)).toBe("Section 002");
    expect(fake.byPath("/w/large.md").text).toBe(text.slice(0, 3 * CHUNK_UNITS + 4) + "X" + text.slice(3 * CHUNK_UNITS + 4));
    // The section before the last ends where the last began, edit or not.
    expect(session.end).toBe(3 * CHUNK_UNITS);
    expect(button("next").disabled).toBe(false);
  });

  it("lands a jump into another section after sending what was typed in the one left, even while its first send is on the way", async () => {
    const text = sectioned(4);
    const session = await openPaged(text);
    const view = session.sourceView!.view;
    view.dispatch({ changes: { from: 0, insert: "A" }, userEvent: "input.type" });
    fake.hold("edit");
    const target = 2 * CHUNK_UNITS + 25;
    const landed = placeSourceCaret(session, target);
    await vi.waitFor(() => expect(fake.count("edit")).toBe(1));
    // Typed while the first change is on its way: it belongs to the section being left.
    view.dispatch({ changes: { from: 5, insert: "B" }, userEvent: "input.type" });
    fake.release("edit");
    await settle(landed);
    expect(fake.byPath("/w/large.md").text).toBe("A" + text.slice(0, 4) + "B" + text.slice(4));
    expect(session.offset).toBe(2 * CHUNK_UNITS);
    expect(session.offset + session.sourceView!.view.state.selection.main.head).toBe(target);
    // Undo belongs to the section it was made in: the new one starts without any.
    expect(session.sourceView!.view.state.doc.toString()).toBe(fake.byPath("/w/large.md").text.slice(2 * CHUNK_UNITS, 3 * CHUNK_UNITS));
  });

  it("puts a workspace search hit's line on screen in the section that holds it", async () => {
    const text = sectioned(4);
    fake.file("/w/large.md", text, true);
    const line = text.slice(0, 3 * CHUNK_UNITS).split("\n").length + 3;
    await act(async () => root.render(<Window />));
    await settle(store.showInSource("/w/large.md", line));
    const session = store.activeSession()!;
    await settle(vi.waitFor(() => expect(session.pendingLine).toBeNull()));
    expect(session.offset).toBe(3 * CHUNK_UNITS);
    const view = session.sourceView!.view;
    const caret = view.state.selection.main.head;
    expect(session.startLine + view.state.doc.lineAt(caret).number - 1).toBe(line);
    expect(view.state.doc.lineAt(caret).text).toBe("filler...");
    expect(fake.sent.filter((r) => r.type === "locate")).toEqual([{ type: "locate", id: session.info.id, line }]);
  });

  it("lands a link to a heading in the section that holds it, naming headings over the whole document", async () => {
    // Ten-unit lines stand in for filler lines, so every section keeps its length.
    const replaceLine = (text: string, at: number, lines: string[]) => text.slice(0, at) + lines.join("") + text.slice(at + lines.join("").length);
    let text = sectioned(4);
    text = replaceLine(text, 12 + 10 * 5, ["# Intro  \n"]);
    text = replaceLine(text, CHUNK_UNITS + 12 + 10 * 5, ["```       \n", "# Intro  \n", "```       \n"]);
    text = replaceLine(text, 2 * CHUNK_UNITS + 12 + 10 * 7, ["# Intro  \n"]);
    const session = await openPaged(text);
    expect(session.revealAnchor("intro-1")).toBe(true);
    await settle(vi.waitFor(() => expect(session.offset === 2 * CHUNK_UNITS && session.pendingCaret === null && session.sourceView !== null).toBe(true)));
    const view = session.sourceView!.view;
    expect(view.state.doc.lineAt(view.state.selection.main.head).text).toBe("# Intro  ");
    expect(session.offset + view.state.selection.main.head).toBe(2 * CHUNK_UNITS + 12 + 10 * 7);

    session.revealAnchor("intro-2");
    await settle(vi.waitFor(() => expect(session.notices).toEqual([t("ui.anchorMissing", { anchor: "intro-2" })])));
    expect(session.offset).toBe(2 * CHUNK_UNITS);
  });

  it("keeps the section shown on its own text when a change of the whole text lands before it", async () => {
    const text = sectioned(4);
    const session = await openPaged(text);
    await settle(session.landAt(2 * CHUNK_UNITS + 30));
    session.sourceView!.view.dispatch({ changes: { from: 0, insert: "typed " }, userEvent: "input.type" });
    await settle(session.editWhole([{ from: 0, to: 0, insert: "far " }, { from: 3 * CHUNK_UNITS, to: 3 * CHUNK_UNITS + 7, insert: "" }]));
    // The whole-text changes are offsets of the text after what was typed, which is sent first.
    const typed = text.slice(0, 2 * CHUNK_UNITS) + "typed " + text.slice(2 * CHUNK_UNITS);
    const expected = "far " + typed.slice(0, 3 * CHUNK_UNITS) + typed.slice(3 * CHUNK_UNITS + 7);
    expect(fake.byPath("/w/large.md").text).toBe(expected);
    expect(session.offset).toBe(2 * CHUNK_UNITS + 4);
    expect(firstLine(session)).toBe("typed Section 002");
    expect(session.dirty).toBe(true);
  });
});

