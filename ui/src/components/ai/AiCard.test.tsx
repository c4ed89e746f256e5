import { history } from "@codemirror/commands";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../../test/mount";

/** The fake engine: the provider's answer is handed out piece by piece, as the test releases it. */
const engine = {
  sent: [] as { type: string; [key: string]: unknown }[],
  pieces: [] as string[],
  state: "running" as string,
  async request(req: { type: string; [key: string]: unknown }): Promise<unknown> {
    engine.sent.push(req);
    if (req.type === "startAi") return "task-1";
    if (req.type === "aiUpdate") {
      const delta = engine.pieces.splice(0).join("");
      return { state: engine.state, delta, offset: (req.offset as number) + delta.length, error: null };
    }
    if (req.type === "aiSettings") throw new Error("not here");
    return null;
  },
};
vi.mock("../../services/bridge", () => ({
  request: (req: never) => engine.request(req),
  writeClipboardText: () => Promise.resolve(),
}));

import { resolveActions } from "../../ai/actions";
import { changeLanguage } from "../../i18n/catalog";
import { AiCard } from "./AiCard";

beforeAll(() => changeLanguage("en"));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
const views: EditorView[] = [];
beforeEach(() => {
  engine.sent = [];
  engine.pieces = [];
  engine.state = "running";
  ({ host, root } = pageRoot());
});
afterEach(() => {
  removeRoot(host, root);
  for (const view of views.splice(0)) view.destroy();
});

/** A document session over a real source view, with a file, recording its seals. */
function fakeSession(text: string, from: number, to: number) {
  const seals: (string | undefined)[] = [];
  const session = {
    mode: "source", activeEditor: "source" as const, offset: 0, generation: 0, closed: false, projectionDirty: false, projection: null,
    info: { id: "doc-1", revision: 4, path: "/notes/a.md", language: "en" }, title: "a.md",
    sourceView: null as { view: EditorView } | null,
    text: () => view.state.doc.toString(),
    flush: () => Promise.resolve(),
    sealHistory: (cause?: string) => (seals.push(cause), Promise.resolve()),
  };
  const view = new EditorView({
    parent: document.body,
    state: EditorState.create({
      doc: text, selection: EditorSelection.single(from, to),
      extensions: [history(), EditorView.updateListener.of((u) => u.docChanged && session.generation++)],
    }),
  });
  views.push(view);
  session.sourceView = { view };
  return { session, view, seals };
}

async function until(check: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 400 && !check(); i++) await act(() => new Promise((done) => setTimeout(done, 10)));
  if (!check()) throw new Error(`never: ${what}`);
}

const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === label)!;
const rect = () => ({ left: 10, top: 10, right: 100, bottom: 30 });
const action = (id: string) => resolveActions([]).find((a) => a.id === id)!;

describe("the AI card", () => {
  it("streams the answer as plain text, replaces the selection once done, with the history sealed before and after", async () => {
    const { session, view, seals } = fakeSession("One **two** three.", 4, 11);
    const onClose = vi.fn();
    act(() => root.render(<AiCard session={session} action={action("rewrite")} selectionRect={rect} onClose={onClose} onFocusText={() => undefined} />));
    await until(() => engine.sent.some((r) => r.type === "aiUpdate"), "the first poll");
    const start = engine.sent.find((r) => r.type === "startAi")!.input as Record<string, unknown>;
    expect(start).toEqual({
      id: "doc-1", revision: 4, text: "**two**", action: "rewrite",
      instruction: "Rewrite the text in English so that it reads more clearly and naturally. Keep its meaning, tone, length and Markdown. Return only the rewritten text.",
    });
    engine.pieces.push("*2* ");
    await until(() => host.querySelector(".ai-card-text")?.textContent === "*2* ", "the first piece as plain text");
    expect(button("Replace").disabled).toBe(true);
    engine.pieces.push("and more");
    engine.state = "done";
    await until(() => !button("Replace").disabled, "Replace enabled");
    await act(async () => button("Replace").click());
    await until(() => onClose.mock.calls.length === 1, "the card closed");
    expect(view.state.doc.toString()).toBe("One *2* and more three.");
    expect(seals).toEqual([undefined, "ai:rewrite"]);
    expect(engine.sent.at(-1)).toEqual({ type: "releaseAi", id: "task-1" });
  });

  it("refuses to replace once the writer typed, leaving the document as it is", async () => {
    const { session, view, seals } = fakeSession("Alpha beta.", 0, 5);
    engine.state = "done";
    engine.pieces.push("Gamma");
    act(() => root.render(<AiCard session={session} action={action("proofread")} selectionRect={rect} onClose={() => undefined} onFocusText={() => undefined} />));
    await until(() => !!button("Replace") && !button("Replace").disabled, "the answer");
    view.dispatch({ changes: { from: 11, insert: "!" } });
    await act(async () => button("Replace").click());
    await until(() => host.querySelector("[role=alert]") !== null, "the refusal");
    expect(host.querySelector("[role=alert]")!.textContent).toContain("The original changed and was not overwritten.");
    expect(view.state.doc.toString()).toBe("Alpha beta.!");
    expect(seals).toEqual([undefined]);
  });

  it("asks for an instruction first, does nothing on a blank one, and stops the run when closed while streaming", async () => {
    const { session } = fakeSession("Some text.", 0, 4);
    const onClose = vi.fn();
    act(() => root.render(<AiCard session={session} action={action("ask")} selectionRect={rect} onClose={onClose} onFocusText={() => undefined} />));
    const field = () => host.querySelector<HTMLInputElement>(".ai-card-instruction");
    await until(() => field() !== null, "the instruction field");
    const enter = () => field()!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    const type = (text: string) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field(), text);
      field()!.dispatchEvent(new Event("input", { bubbles: true }));
    };
    act(() => type("   "));
    act(() => enter());
    await act(() => new Promise((done) => setTimeout(done, 20)));
    expect([field() !== null, engine.sent.filter((r) => r.type === "startAi").length]).toEqual([true, 0]);
    act(() => type("Make it {document_title}"));
    act(() => enter());
    await until(() => engine.sent.some((r) => r.type === "aiUpdate"), "the run");
    expect((engine.sent.find((r) => r.type === "startAi")!.input as { instruction: string }).instruction).toBe("Make it {document_title}");
    act(() => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(1);
    const polls = engine.sent.filter((r) => r.type === "aiUpdate").length;
    expect(engine.sent.at(-1)).toEqual({ type: "releaseAi", id: "task-1" });
    await act(() => new Promise((done) => setTimeout(done, 250)));
    expect(engine.sent.filter((r) => r.type === "aiUpdate").length).toBe(polls);
  });
});
