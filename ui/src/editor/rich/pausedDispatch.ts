/**
 * A plug-in's own transaction sent after a pause: `start` (re)starts a wait
 * of `ms`, after which `meta` goes to the view under `key`, outside the
 * history. While an input method is composing, the wait starts over: the
 * transaction would redraw the text being composed. `attach` is the
 * plug-in's `view`: it holds the view, and its `destroy` drops a wait still
 * running.
 */
import type { PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";

export function pausedDispatch(key: PluginKey, meta: unknown, ms: number) {
  let view: EditorView | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    /** The plug-in's view while it lives. */
    get view(): EditorView | null {
      return view;
    },
    start() {
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(function send() {
        timer = undefined;
        if (!view) return;
        if (view.composing) {
          timer = setTimeout(send, ms);
          return;
        }
        view.dispatch(view.state.tr.setMeta(key, meta).setMeta("addToHistory", false));
      }, ms);
    },
    attach(built: EditorView) {
      view = built;
      return {
        destroy() {
          if (timer !== undefined) clearTimeout(timer);
          timer = undefined;
          view = null;
        },
      };
    },
  };
}
