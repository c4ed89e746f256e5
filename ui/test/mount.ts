/**
 * Components drawn for a test. `pageRoot` gives a fresh element at the end
 * of the page's body and a React root over it; `removeRoot` takes the root
 * down and the element out of the page. `mount` draws one component in a
 * root of its own, drawn again with `rerender` and taken down with
 * `unmount`; its element stays until the test's clean-up empties the body.
 */
import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";

export function pageRoot(): { host: HTMLDivElement; root: Root } {
  const host = document.createElement("div");
  document.body.append(host);
  return { host, root: createRoot(host) };
}

export function removeRoot(host: HTMLElement, root: Root) {
  act(() => root.unmount());
  host.remove();
}

export function mount(element: ReactElement) {
  const { host, root } = pageRoot();
  act(() => root.render(element));
  return { host, rerender: (next: ReactElement) => act(() => root.render(next)), unmount: () => act(() => root.unmount()) };
}
