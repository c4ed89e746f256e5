import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../test/mount";
import { FakeEngine } from "../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../services/bridge", () => ({
  request: (req: never) => engine.current.request(req),
  onMac: () => false,
  writeClipboardText: async () => {},
  pasteFromClipboard: async () => {},
  listen: () => () => {},
}));

import { DocumentSession } from "../session/documentSession";
import { SessionSurface } from "./SessionSurface";
import { t } from "../i18n/translate";
import { refusalActions, type RefusedPlace } from "./refusalActions";
import { undo } from "@codemirror/commands";
import { selectionCountOf } from "../stores/selectionCount";
import type { WritingController } from "./rich/controller";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;
let fake: FakeEngine;
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
  ({ host: container, root } = pageRoot());
});
afterEach(() => {
  removeRoot(container, root);
});

it("shows the session's text, hands typing to the session, runs the bold key and keeps the state for a remount", async () => {
  fake.file("/w/a.md", "# Title\n\nword");
  const session = new DocumentSession((await fake.request({ type: "open", path: "/w/a.md" })) as never, "writing");
  const surface = () => (
    <SessionSurface session={session} mode="writing" displayZoom={100} wrap typewriter={false} onOpenDocument={() => {}} onError={(e) => { throw e; }} />
  );
  await act(async () => root.render(surface()));
  // In the writing mode the source view is built behind the writing view, once that is drawn.
  await vi.waitFor(() => expect(session.sourceView).not.toBeNull(), { timeout: 15000 });
  const view = session.sourceView!.view;
  expect(view.state.doc.toString()).toBe("# Title\n\nword");

  view.dispatch({ selection: { anchor: 9, head: 13 } });
  const press = new KeyboardEvent("keydown", { key: "b", code: "KeyB", ctrlKey: true, bubbles: true, cancelable: true });
  view.contentDOM.dispatchEvent(press);
  expect(press.defaultPrevented).toBe(true);
  expect(view.state.doc.toString()).toBe("# Title\n\n**word**");
  expect(session.pending).not.toBeNull();
  await session.flush();
  expect(fake.byPath("/w/a.md").text).toBe("# Title\n\n**word**");

  act(() => root.unmount());
  root = createRoot(container);
  await act(async () => root.render(surface()));
  await vi.waitFor(() => expect(session.sourceView).not.toBeNull());
  expect(session.sourceView!.view.state.doc.toString()).toBe("# Title\n\n**word**");
  expect(fake.count("chunk")).toBe(1);
});

it("mounts the writing view over the session, types through it into the file, and falls back to the source with the refused line", async () => {
  fake.file("/w/b.md", "# Title\n\nSome text.\n");
  const session = new DocumentSession((await fake.request({ type: "open", path: "/w/b.md" })) as never, "writing");
  const availability: Array<[string, number | null, RefusedPlace | null | undefined]> = [];
  const surface = (mode: "writing" | "source") => (
    <SessionSurface session={session} mode={mode} displayZoom={100} wrap typewriter={false}
      onAvailability={(reason, line, refusal) => availability.push([reason, line, refusal])} onOpenDocument={() => {}} onError={(e) => { throw e; }} />
  );
  await act(async () => root.render(surface("writing")));
  await vi.waitFor(() => expect(container.querySelector(".writing-container .ProseMirror")).not.toBeNull(), { timeout: 15000 });
  expect(container.querySelector(".source-pane")!.hasAttribute("hidden")).toBe(true);
  const writing = session.projection as unknown as import("./rich/controller").WritingController;
  let at = -1;
  writing.doc.descendants((node, pos) => {
    if (at < 0 && node.isText && node.text === "Some text.") at = pos + 4;
    return at < 0;
  });
  writing.view.dispatch(writing.view.state.tr.insertText(" more", at));
  await session.save();
  expect(fake.byPath("/w/b.md").disk).toBe("# Title\n\nSome more text.\n");

  // A row wider than its header: the source pane comes back with the notice and the line marked.
  await vi.waitFor(() => expect(session.sourceView).not.toBeNull(), { timeout: 15000 });
  const view = session.sourceView!.view;
  await act(async () => view.dispatch({ changes: { from: view.state.doc.length, insert: "\n| a |\n| - |\n| 1 | 2 |\n" } }));
  await vi.waitFor(() => expect(availability.at(-1)?.[1]).toBe(7), { timeout: 10000 });
  expect(availability.at(-1)![0]).not.toBe("");
  expect(container.querySelector(".source-pane")!.hasAttribute("hidden")).toBe(false);
  expect(container.querySelector(".writing-container")!.hasAttribute("hidden")).toBe(true);
  expect(view.dom.querySelector(".cm-refused-line")?.textContent).toBe("| 1 | 2 |");

  // The notice's fix escapes the surplus pipe; the writing view takes the document again.
  const [goTo, escape] = refusalActions(session, availability.at(-1)![2]!);
  expect(goTo!.label).toBe(t("ui.sourceGoTo"));
  await act(async () => escape!.run());
  expect(view.state.doc.line(7).text).toBe("| 1 \\| 2 |");
  await vi.waitFor(() => expect(availability.at(-1)?.[0]).toBe(""), { timeout: 10000 });
  expect(container.querySelector(".writing-container")!.hasAttribute("hidden")).toBe(false);
}, 40_000);

it("never mounts the writing view over a document of more than 1 MiB, and says so in every mode but source", async () => {
  fake.file("/w/big.md", "a".repeat(1_048_576) + "\n");
  const session = new DocumentSession((await fake.request({ type: "open", path: "/w/big.md" })) as never, "writing");
  const availability: string[] = [];
  const surface = (mode: "writing" | "split" | "source") => (
    <SessionSurface session={session} mode={mode} displayZoom={100} wrap typewriter={false}
      onAvailability={(reason) => availability.push(reason)} onOpenDocument={() => {}} onError={(e) => { throw e; }} />
  );
  await act(async () => root.render(surface("writing")));
  await vi.waitFor(() => expect(session.sourceView).not.toBeNull());
  await act(async () => root.render(surface("split")));
  expect(availability.at(-1)).toBe(t("ui.largeFileHint"));
  expect(container.querySelector(".source-pane")!.hasAttribute("hidden")).toBe(false);
  expect(container.querySelector(".writing-container")).toBeNull();
  await act(async () => root.render(surface("source")));
  expect(availability.at(-1)).toBe("");
  expect(session.projection).toBeNull();
});

/** Holds the page's frames until `release` runs the callbacks asked for so far. */
function heldFrames() {
  const waiting: FrameRequestCallback[] = [];
  const spy = vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => waiting.push(callback));
  return {
    release: () => {
      for (const callback of waiting.splice(0)) callback(performance.now());
    },
    restore: () => spy.mockRestore(),
  };
}

/** Types `insert` into the writing view `at` characters into the text node `text`, and hands it to the session. */
function typeInWriting(writing: WritingController, text: string, at: number, insert: string): void {
  let pos = -1;
  writing.doc.descendants((node, offset) => {
    if (pos < 0 && node.isText && node.text === text) pos = offset + at;
    return pos < 0;
  });
  writing.view.dispatch(writing.view.state.tr.insertText(insert, pos));
  writing.commit();
}

it("draws the writing view before any source view, keeps its edits in the held text, and builds the source view behind it with them and their undo", async () => {
  const frames = heldFrames();
  try {
    fake.file("/w/c.md", "# Title\n\nSome text.\n");
    const session = new DocumentSession((await fake.request({ type: "open", path: "/w/c.md" })) as never, "writing");
    const surface = (mode: "writing" | "source") => (
      <SessionSurface session={session} mode={mode} displayZoom={100} wrap typewriter={false} onOpenDocument={() => {}} onError={(e) => { throw e; }} />
    );
    await act(async () => root.render(surface("writing")));
    await vi.waitFor(() => expect(container.querySelector(".writing-container .ProseMirror")).not.toBeNull(), { timeout: 15000 });
    expect(session.sourceView).toBeNull();
    expect(container.querySelector(".cm-editor")).toBeNull();

    const writing = session.projection as unknown as WritingController;
    writing.view.focus();
    expect(session.activeEditor).toBe("writing");
    typeInWriting(writing, "Some text.", 4, " more");
    expect(session.text()).toBe("# Title\n\nSome more text.\n");
    await session.flush();
    expect(fake.byPath("/w/c.md").text).toBe("# Title\n\nSome more text.\n");

    // The writing view's frame is out: the source view is built hidden, with the edit, and the writing view stays the one in use.
    await act(async () => frames.release());
    await vi.waitFor(() => expect(session.sourceView).not.toBeNull());
    const view = session.sourceView!.view;
    expect(view.state.doc.toString()).toBe("# Title\n\nSome more text.\n");
    expect(container.querySelector(".source-pane")!.hasAttribute("hidden")).toBe(true);
    expect(session.activeEditor).toBe("writing");
    expect(document.activeElement?.closest(".writing-container")).not.toBeNull();
    expect(container.querySelector(".writing-container .ProseMirror")).toBe(writing.view.dom);

    // Typing goes on through the source view now, into the same text.
    typeInWriting(writing, "Some more text.", 14, "!");
    expect(view.state.doc.toString()).toBe("# Title\n\nSome more text!.\n");

    await act(async () => root.render(surface("source")));
    expect(container.querySelector(".source-pane")!.hasAttribute("hidden")).toBe(false);
    expect(session.activeEditor).toBe("source");
    // Both edits, made before and after the source view was there, are in its undo history.
    await act(async () => void undo(view));
    await act(async () => void undo(view));
    expect(view.state.doc.toString()).toBe("# Title\n\nSome text.\n");
    await session.flush();
    expect(fake.byPath("/w/c.md").text).toBe("# Title\n\nSome text.\n");
  } finally {
    frames.restore();
  }
}, 40_000);

it("builds the source view at once over the held text when the source view is shown before the writing view's first frame", async () => {
  const frames = heldFrames();
  try {
    fake.file("/w/d.md", "# Title\n\nOne two three.\n");
    const session = new DocumentSession((await fake.request({ type: "open", path: "/w/d.md" })) as never, "writing");
    const surface = (mode: "writing" | "source" | "split") => (
      <SessionSurface session={session} mode={mode} displayZoom={100} wrap typewriter={false} onOpenDocument={() => {}} onError={(e) => { throw e; }} />
    );
    await act(async () => root.render(surface("writing")));
    await vi.waitFor(() => expect(container.querySelector(".writing-container .ProseMirror")).not.toBeNull(), { timeout: 15000 });
    const writing = session.projection as unknown as WritingController;
    typeInWriting(writing, "One two three.", 3, ",");
    expect(session.sourceView).toBeNull();

    await act(async () => root.render(surface("split")));
    await vi.waitFor(() => expect(session.sourceView).not.toBeNull());
    const view = session.sourceView!.view;
    expect(view.state.doc.toString()).toBe("# Title\n\nOne, two three.\n");
    // Beside the writing view in use the source view waits for the writer's focus to be the editor in use.
    expect(container.querySelector(".source-pane")!.hasAttribute("hidden")).toBe(false);
    expect(container.querySelector(".writing-container")!.hasAttribute("hidden")).toBe(false);
    expect(session.activeEditor).toBe("writing");
    expect(document.activeElement?.closest(".writing-container")).not.toBeNull();
    expect(selectionCountOf(session.key)).toBe(0);
    view.dispatch({ selection: { anchor: 9, head: 13 } });
    expect(selectionCountOf(session.key)).toBe(0);
  } finally {
    frames.restore();
  }
}, 40_000);

it("draws the writing view's text before its bars, which come on the frame after with their keys", async () => {
  const frames = heldFrames();
  try {
    fake.file("/w/e.md", "# Title\n\nSome text.\n");
    const session = new DocumentSession((await fake.request({ type: "open", path: "/w/e.md" })) as never, "writing");
    await act(async () =>
      root.render(<SessionSurface session={session} mode="writing" displayZoom={100} wrap typewriter={false} onOpenDocument={() => {}} onError={(e) => { throw e; }} />),
    );
    await vi.waitFor(() => expect(container.querySelector(".writing-container .ProseMirror h1")?.textContent).toBe("Title"), { timeout: 15000 });
    // The turns after the text's arrival are done, and the frame is still held.
    await act(async () => new Promise((done) => setTimeout(done, 100)));
    const writing = session.projection as unknown as WritingController;
    expect(container.querySelector(".writing-container .format-bar")).toBeNull();
    expect(writing.onShortcut).toBeNull();

    await act(async () => frames.release());
    await vi.waitFor(() => expect(container.querySelector(".writing-container .format-bar")).not.toBeNull());
    expect(writing.onShortcut).not.toBeNull();
    expect(container.querySelector(".writing-container .ProseMirror")).toBe(writing.view.dom);
  } finally {
    frames.restore();
  }
}, 40_000);
