import { vi } from "vitest";

/**
 * Test page fidelity: a browser reports a change of the selection after the
 * script that made it has run, and the editors rely on that. happy-dom
 * reports it at once, in the middle of writing a selection (between its
 * collapse and its extension), which an editor that redraws around the
 * selection would read back as a new one. Here the report waits for the
 * script, and several changes make one report, as in a browser.
 */
const page = document;
const dispatch = page.dispatchEvent.bind(page);
const late = new WeakSet<Event>();
let waiting = false;

page.dispatchEvent = (event: Event): boolean => {
  if (event.type !== "selectionchange" || late.has(event)) return dispatch(event);
  if (!waiting) {
    waiting = true;
    queueMicrotask(() => {
      waiting = false;
      const report = new Event("selectionchange");
      late.add(report);
      dispatch(report);
    });
  }
  return true;
};

// The program's page is in standards mode (its index.html opens with a doctype);
// happy-dom does not say so, and KaTeX would warn about quirks mode on every import,
// a line that could reach the runner as the worker closed.
if (!("compatMode" in page)) Object.defineProperty(page, "compatMode", { value: "CSS1Compat" });

/**
 * A wait in a test guards against a hang, as the run's test timeout does, and never
 * measures speed: `vi.waitFor` gives up after one second unless told otherwise, which a
 * loaded machine can take to open a document in the whole window (seen as the
 * notices' test failing in the middle of a full run). Unless a wait names its own
 * timeout, it is the one here.
 */
const waitFor = vi.waitFor.bind(vi);
vi.waitFor = ((callback: Parameters<typeof vi.waitFor>[0], options?: Parameters<typeof vi.waitFor>[1]) =>
  waitFor(callback, typeof options === "number" ? options : { timeout: 30_000, ...options })) as typeof vi.waitFor;
