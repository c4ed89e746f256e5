import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { FakeEngine } from "../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../services/bridge", () => ({
  request: (req: never) => engine.current.request(req),
  onMac: () => false,
  writeClipboardText: async () => {},
  pasteFromClipboard: async () => {},
}));

import { DocumentSession } from "../session/documentSession";
import { SessionSurface } from "./SessionSurface";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;
let fake: FakeEngine;
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

it("shows the session's text, hands typing to the session, runs the bold key and keeps the state for a remount", async () => {
  fake.file("/w/a.md", "# Title\n\nword");
  const session = new DocumentSession((await fake.request({ type: "open", path: "/w/a.md" })) as never, "writing");
  const surface = () => (
    <SessionSurface session={session} mode="writing" displayZoom={100} wrap typewriter={false} onOpenDocument={() => {}} onError={(e) => { throw e; }} />
  );
  await act(async () => root.render(surface()));
  await vi.waitFor(() => expect(session.sourceView).not.toBeNull());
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
