import { useMemo } from "react";
import { placeSourceCaret } from "../files/storeHost";
import type { DocumentSession } from "../session/documentSession";
import * as store from "../stores/workspace";
import { Outline } from "./Outline";
import type { OutlineSource } from "./outline";

// Folds live as long as their tab, kept by tab key.
const foldsByTab = new Map<string, ReadonlySet<string>>();

function sourceFor(session: DocumentSession): OutlineSource {
  return {
    key: session.key,
    id: session.info.id,
    kind: session.info.kind,
    revision: () => session.info.revision ?? 0,
    generation: () => session.generation,
    flush: () => session.flush(),
    subscribe: (listener) => session.subscribe(() => listener()),
    caret() {
      const editor = session.sourceView;
      return editor ? session.offset + editor.caret() : null;
    },
    writingHeading(headings) {
      if (session.mode === "source" || session.activeEditor !== "writing" && session.mode === "split") return null;
      const index = session.projection?.headingIndex?.(headings);
      return index === undefined ? null : index;
    },
    goTo(entry, index, headings) {
      // The writing view lands on the row's heading while it is on screen; the source view otherwise.
      if (session.mode !== "source" && index !== undefined && headings && session.projection?.gotoHeading?.(index, headings)) return;
      void placeSourceCaret(session, entry.from).catch(store.report);
    },
    folds: () => foldsByTab.get(session.key) ?? new Set(),
    setFolds: (folds) => void foldsByTab.set(session.key, folds),
  };
}

/** The rail's outline of the tab in front. */
export function OutlinePanel() {
  const state = store.useWorkspace();
  const active = (state.sessions.find((s) => s.key === state.activeKey) ?? null) as unknown as DocumentSession | null;
  const lazy = active?.lazy ?? true;
  // One source per tab and document; a re-render does not ask again.
  const source = useMemo(() => (active && !lazy ? sourceFor(active) : null), [active, lazy, active?.info.id, active?.info.kind]);
  for (const key of foldsByTab.keys()) if (!state.sessions.some((s) => s.key === key)) foldsByTab.delete(key);
  return <Outline source={source} />;
}
