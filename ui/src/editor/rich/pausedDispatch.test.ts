import { Schema } from "@milkdown/kit/prose/model";
import { EditorState, PluginKey, type Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { pausedDispatch } from "./pausedDispatch";

const schema = new Schema({ nodes: { doc: { content: "text*" }, text: {} } });

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

it("sends once a pause after the last start, waits out a composition, outside the history, and not after destroy", () => {
  const key = new PluginKey("paused-test");
  const sent: Transaction[] = [];
  const view = { composing: false, state: EditorState.create({ schema }), dispatch: (tr: Transaction) => sent.push(tr) };
  const later = pausedDispatch(key, "settle", 100);
  const plugged = later.attach(view as unknown as EditorView);
  expect(later.view).toBe(view);

  later.start();
  vi.advanceTimersByTime(60);
  later.start();
  vi.advanceTimersByTime(99);
  expect(sent).toHaveLength(0);
  view.composing = true;
  vi.advanceTimersByTime(1);
  vi.advanceTimersByTime(150);
  expect(sent).toHaveLength(0);
  view.composing = false;
  vi.advanceTimersByTime(50);
  expect(sent.map((tr) => [tr.getMeta(key), tr.getMeta("addToHistory")])).toEqual([["settle", false]]);

  later.start();
  plugged.destroy();
  vi.advanceTimersByTime(1000);
  expect(sent).toHaveLength(1);
  expect(later.view).toBeNull();
});
