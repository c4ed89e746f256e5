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
