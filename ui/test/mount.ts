/**
 * A component drawn for a test: a React root over a fresh element at the end
 * of the page's body, drawn again with `rerender` and taken down with
 * `unmount`. The element stays in the page until the test's clean-up empties
 * the body.
 */
import { act, type ReactElement } from "react";
import { createRoot } from "react-dom/client";

export function mount(element: ReactElement) {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(element));
  return { host, rerender: (next: ReactElement) => act(() => root.render(next)), unmount: () => act(() => root.unmount()) };
}
