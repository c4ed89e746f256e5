import { ChangeSet, EditorState } from "@codemirror/state";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../../test/mount";
import { FakeEngine } from "../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../services/bridge", () => ({ request: (req: never) => engine.current.request(req), onMac: () => false }));

import { t } from "../../i18n/translate";
import { DocumentSession } from "../../session/documentSession";
import { DifferenceDialog, differenceLines, type DifferenceKind } from "./DifferenceDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let fake: FakeEngine;
let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
  fake.extra.reviewConflict = (req) => {
    const doc = fake.documents.get(String(req.id))!;
    return { revision: doc.revision, token: "disk-1", diff: "--- disk\n+++ editor\n-old line\n+new line\n same", truncated: false };
  };
  fake.extra.gitReview = () => ({ available: true, status: "modified", message: null, diff: "", revision: 0, truncated: false });
  fake.extra.keepMine = () => ({ info: fake.info(fake.byPath("/notes/a.md")), backup: null });
  ({ host, root } = pageRoot());
});
afterEach(() => {
  removeRoot(host, root);
});

async function opened(text: string): Promise<DocumentSession> {
  fake.file("/notes/a.md", text);
  const session = new DocumentSession((await fake.request({ type: "open", path: "/notes/a.md" })) as never, "source");
  session.state = EditorState.create({ doc: text });
  return session;
}

/** A keystroke in the editor: the session's generation moves. */
const typed = (session: DocumentSession) => session.enqueue(ChangeSet.of([{ from: 0, insert: "x" }], session.state!.doc.length));

async function show(session: DocumentSession, kind: DifferenceKind = "conflict") {
  await act(async () => root.render(<DifferenceDialog session={session} kind={kind} onClose={() => {}} onSaveCopy={() => {}} />));
  await act(async () => {
    await vi.waitFor(() => expect(host.querySelector("[data-answer=refresh]:disabled")).toBeNull());
  });
}

const click = (answer: string) => act(async () => host.querySelector<HTMLButtonElement>(`[data-answer=${answer}]`)!.click());
const alert = () => host.querySelector("[role=alert]")?.textContent ?? null;

describe("DifferenceDialog", () => {
  it("colours added and removed lines, the headers like the lines they name", async () => {
    await show(await opened("text"));
    const spans = [...host.querySelectorAll(".difference-lines span")].map((s) => [s.className, s.textContent]);
    expect(spans).toEqual([
      ["removed", "--- disk\n"],
      ["added", "+++ editor\n"],
      ["removed", "-old line\n"],
      ["added", "+new line\n"],
      ["", " same\n"],
    ]);
  });

  it.each([
    ["keeps mine", "mine"],
    ["takes the disk text", "disk"],
  ])("sends no choice when the editor moved since the review (%s)", async (_name, answer) => {
    const session = await opened("text");
    await show(session);
    typed(session);
    await click(answer);
    expect(alert()).toBe(t("ui.diffLocalStale"));
    expect(fake.count("keepMine") + fake.count("prepareDisk")).toBe(0);
  });

  it("sends no choice while the writing view holds unconverted changes", async () => {
    const session = await opened("text");
    await show(session);
    session.projectionDirty = true;
    await click("mine");
    expect(alert()).toBe(t("ui.diffLocalStale"));
    expect(fake.count("keepMine")).toBe(0);
  });

  it("keeps the earlier review when the editor moved while it was read", async () => {
    const session = await opened("text");
    await show(session);
    const first = host.querySelector(".difference-lines")!.textContent;
    fake.extra.reviewConflict = () => {
      typed(session);
      return { revision: 9, token: "disk-2", diff: "+other\n", truncated: false };
    };
    await click("refresh");
    expect(alert()).toBe(t("ui.diffStale"));
    expect(host.querySelector(".difference-lines")!.textContent).toBe(first);
    // The choice still carries the earlier review, and is refused as stale: the text moved.
    await click("mine");
    expect(fake.count("keepMine")).toBe(0);
  });

  it("says the new edits are safe when typing arrives while the disk text is read", async () => {
    const session = await opened("text");
    await show(session);
    fake.hold("diskChunk");
    const choice = click("disk");
    await vi.waitFor(() => expect(fake.count("diskChunk")).toBe(1));
    typed(session);
    fake.release("diskChunk");
    await choice;
    expect(alert()).toBe(t("ui.diffInputStale"));
    expect(fake.count("adoptDisk")).toBe(0);
  });

  it("keeps mine with the review's token", async () => {
    const session = await opened("text");
    await show(session);
    await click("mine");
    expect(fake.sent.find((r) => r.type === "keepMine")).toMatchObject({ expected: "disk-1" });
    expect(alert()).toBeNull();
  });

  it("offers only a refresh for git, with the status after the hint, and says when nothing differs", async () => {
    await show(await opened("text"), "git");
    expect([...host.querySelectorAll(".dialog-buttons button")].map((b) => b.getAttribute("data-answer"))).toEqual(["refresh"]);
    expect(host.querySelector(".difference-hint")!.textContent).toBe(`${t("ui.gitHint")} · modified`);
    expect(host.querySelector(".difference-lines")!.textContent).toBe(t("ui.noDiff"));
  });

  it("splits a difference at line feeds", () => {
    expect(differenceLines("")).toEqual([]);
    expect(differenceLines("+a\n-b").map((l) => l.tone)).toEqual(["added", "removed"]);
  });
});
