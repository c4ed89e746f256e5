import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../test/mount";
import { DocumentSurface } from "./DocumentSurface";
import type { SourceView } from "./sourceView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;
beforeEach(() => {
  ({ host: container, root } = pageRoot());
});
afterEach(() => {
  removeRoot(container, root);
});

it("shows the source view in every mode, says why the writing view is not there, and changes slots in place", () => {
  const availability = vi.fn();
  const changes = vi.fn();
  let source: SourceView | null = null;
  const editor = {
    text: "# Title\n", kind: "markdown" as const, name: "a.md", path: "/w/a.md", bytes: 8,
    readOnly: false, wrap: true, lang: "en", onChanges: changes, onSourceView: (s: SourceView | null) => (source = s),
  };
  act(() => root.render(<DocumentSurface sessionKey="k1" mode="writing" displayZoom={125} editor={editor} onAvailability={availability} />));
  const area = container.querySelector(".document-area") as HTMLElement;
  expect(area.getAttribute("aria-labelledby")).toBe("tab-k1");
  expect(area.style.getPropertyValue("--display-scale")).toBe("1.25");
  expect(container.querySelector(".source-pane .editor-host .cm-editor")).not.toBeNull();
  expect(availability).toHaveBeenLastCalledWith(expect.any(String), null);
  expect(availability.mock.lastCall![0]).not.toBe("");

  const view = source!.view;
  act(() => root.render(<DocumentSurface sessionKey="k1" mode="source" displayZoom={100} editor={{ ...editor, readOnly: true }} onAvailability={availability} />));
  expect(availability).toHaveBeenLastCalledWith("", null);
  expect(source!.view).toBe(view);
  expect(container.querySelector(".editor-host")!.hasAttribute("data-read-only")).toBe(true);
  view.dispatch({ changes: { from: 0, insert: "x" } });
  expect(view.state.doc.toString()).toBe("# Title\n");
  expect(changes).not.toHaveBeenCalled();
});
